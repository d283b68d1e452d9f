#pragma once

#include <QFrame>
#include <QModelIndex>
#include <QRect>

namespace Orvanta {

// The wallet page of the main window, behind the two calls the window makes.
QFrame* createWalletFrame(QWidget* parent);
void setWalletCurrency(QFrame* wallet, const QModelIndex& index, const QRect& rect);
void updateWalletBalance(QFrame* wallet);
void setWalletArrangement(QFrame* wallet, bool compact, bool beside);

} // namespace Orvanta
