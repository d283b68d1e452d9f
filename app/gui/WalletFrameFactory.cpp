#include "WalletFrameFactory.h"

namespace Orvanta {

// The wallet page comes with its own change; until then the frame stays empty.
QFrame* createWalletFrame(QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setMinimumHeight(400);
    return frame;
}

void setWalletCurrency(QFrame*, const QModelIndex&, const QRect&)
{
}

void updateWalletBalance(QFrame*)
{
}

} // namespace Orvanta
