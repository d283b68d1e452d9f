#include "AlsoMiningItemForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>

void Ui_AlsoMiningItem::setupUi(QFrame* frame)
{
    frame->setObjectName(QStringLiteral("AlsoMiningItem"));
    frame->resize(199, 49);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    frame->setWindowTitle(QCoreApplication::translate("AlsoMiningItem", "Frame"));
    auto* layout = new QHBoxLayout(frame);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(10);
    layout->setContentsMargins(10, 10, 10, 10);
    m_ticker_label = new QLabel(QCoreApplication::translate("AlsoMiningItem", "TICKER"), frame);
    m_ticker_label->setObjectName(QStringLiteral("m_ticker_label"));
    m_ticker_label->setTextFormat(Qt::PlainText);
    m_hr_label = new QLabel(QCoreApplication::translate("AlsoMiningItem", "HASHRATE"), frame);
    m_hr_label->setObjectName(QStringLiteral("m_hr_label"));
    layout->addWidget(m_ticker_label);
    layout->addWidget(m_hr_label);
}
