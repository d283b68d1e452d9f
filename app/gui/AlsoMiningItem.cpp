#include "AlsoMiningItem.h"
#include "AlsoMiningItemForm.h"

#include "core/Coin.h"
#include "gui/models/CoinModel.h"
#include "gui/models/SmartMiningModel.h"

#include <QLabel>
#include <QLayout>
#include <QTimer>

namespace Orvanta {

QString smartMinedCoin()
{
    const QModelIndex first = SmartMiningModel::instance().index(0, 0);
    return first.isValid() ? first.data(CoinModel::CoinIdRole).toString() : QString();
}

QTimer& AlsoMiningItem::sharedTimer()
{
    static QTimer* timer = new QTimer; // lives for the whole process
    return *timer;
}

AlsoMiningItem::AlsoMiningItem(const QModelIndex& coinIndex, QWidget* parent)
    : QFrame(parent)
    , m_index(coinIndex)
    , ui(std::make_unique<Ui_AlsoMiningItem>())
{
    ui->setupUi(this);

    ui->m_ticker_label->setText(m_index.data(CoinModel::TickerRole).toString());
    ui->m_hr_label->setText(hashrateText());
}

AlsoMiningItem::~AlsoMiningItem() = default;

QString AlsoMiningItem::coinId() const
{
    return m_index.data(CoinModel::CoinIdRole).toString();
}

QString AlsoMiningItem::formatRate(double hashesPerSecond)
{
    const QPair<double, QString> scaled = Coin::formatHashrate(hashesPerSecond);
    return QStringLiteral("%1 %2").arg(scaled.first, 0, 'f', 2).arg(scaled.second);
}

QString AlsoMiningItem::hashrateText() const
{
    return formatRate(m_index.data(CoinModel::CpuAverageHashrateRole).toDouble()
                      + m_index.data(CoinModel::GpuAverageHashrateRole).toDouble());
}

void AlsoMiningItem::checkSmartCoin()
{
    if (smartMinedCoin() == coinId())
        hide();
}

void AlsoMiningItem::updateHashrate()
{
    ui->m_hr_label->setText(hashrateText());
    fitRate();
}

void AlsoMiningItem::fitRate()
{
    // A longer text ("1.50 kH/s" after "0.00 H/s") widens the item only after a layout pass per
    // level, one event-loop turn each; until then it is drawn cut.
    QLabel* rate = ui->m_hr_label;
    if (!isVisible() || rate->width() >= rate->sizeHint().width())
        return;
    for (QWidget* widget = this; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (QLayout* layout = widget->layout())
            layout->activate();
    }
}

void AlsoMiningItem::retire()
{
    m_retired = true;
    hide();
}

void AlsoMiningItem::setVisible(bool visible)
{
    if (m_retired && visible)
        return;
    QFrame::setVisible(visible);
}

void AlsoMiningItem::showEvent(QShowEvent* event)
{
    emit visibleSignal();
    QFrame::showEvent(event);
}

void AlsoMiningItem::hideEvent(QHideEvent* event)
{
    emit hiddenSignal();
    QFrame::hideEvent(event);
}

} // namespace Orvanta
