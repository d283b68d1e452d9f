#include "WalletFrameFactory.h"

#include "WalletFrame.h"

namespace Orvanta {

QFrame* createWalletFrame(QWidget* parent)
{
    return new WalletFrame(parent);
}

void setWalletCurrency(QFrame* wallet, const QModelIndex& index, const QRect& rect)
{
    if (auto* page = qobject_cast<WalletFrame*>(wallet))
        page->setCurrency(index, rect);
}

void updateWalletBalance(QFrame* wallet)
{
    if (auto* page = qobject_cast<WalletFrame*>(wallet))
        page->updateBalance();
}

QString walletCoinId(QFrame* wallet)
{
    auto* page = qobject_cast<WalletFrame*>(wallet);
    return page ? page->coinId() : QString();
}

void setWalletArrangement(QFrame* wallet, bool compact, bool beside)
{
    if (auto* page = qobject_cast<WalletFrame*>(wallet))
        page->setArrangement(compact, beside);
}

} // namespace Orvanta
