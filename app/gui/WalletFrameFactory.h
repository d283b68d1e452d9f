#pragma once

#include <QFrame>
#include <QModelIndex>
#include <QRect>
#include <QString>

namespace Orvanta {

// The wallet page of the main window, behind the calls the window makes.
QFrame* createWalletFrame(QWidget* parent);
void setWalletCurrency(QFrame* wallet, const QModelIndex& index, const QRect& rect);
void updateWalletBalance(QFrame* wallet);
// The coin the wallet shows, whatever row it has now.
QString walletCoinId(QFrame* wallet);
void setWalletArrangement(QFrame* wallet, bool compact, bool beside);

} // namespace Orvanta
