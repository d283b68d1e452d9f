#include "AlsoMiningFrame.h"
#include "AlsoMiningFrameForm.h"

#include "AlsoMiningItem.h"

#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "gui/models/CoinModel.h"
#include "gui/models/SmartMiningModel.h"

#include <QTimer>

namespace Orvanta {

AlsoMiningFrame::AlsoMiningFrame(QWidget* parent)
    : QFrame(parent)
    , ui(std::make_unique<Ui_AlsoMiningFrame>())
{
    ui->setupUi(this);

    connect(ServerApi::instance(), &ServerApi::loggedInSignal, this, &AlsoMiningFrame::createItems);
    connect(ServerApi::instance(), &ServerApi::loggedOutSignal, this, &AlsoMiningFrame::clearItems);
}

AlsoMiningFrame::~AlsoMiningFrame() = default;

QFrame* AlsoMiningFrame::strip() const
{
    return ui->m_currency_frame;
}

QList<AlsoMiningItem*> AlsoMiningFrame::items() const
{
    QList<AlsoMiningItem*> found;
    for (int i = 0; i < ui->m_items_layout->count(); ++i) {
        if (auto* item = qobject_cast<AlsoMiningItem*>(ui->m_items_layout->itemAt(i)->widget()))
            found << item;
    }
    return found;
}

void AlsoMiningFrame::createItems()
{
    // A repeated sign-in without a sign-out must not list every coin twice.
    clearItems();
    CoinModel* model = CoinModel::instance();
    SmartMiningModel& smart = SmartMiningModel::instance();
    QTimer& timer = AlsoMiningItem::sharedTimer();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const QString id = index.data(CoinModel::CoinIdRole).toString();
        // Miners of other pools are filed under their id in lower case.
        QSharedPointer<Coin> coin = CoinManager::instance()->coinById(id);
        if (!coin)
            coin = CoinManager::instance()->coinById(id.toLower());
        if (!coin)
            continue;
        auto* item = new AlsoMiningItem(index, this);
        connect(&smart, &QAbstractItemModel::rowsInserted, item, &AlsoMiningItem::checkSmartCoin);
        connect(&smart, &QAbstractItemModel::dataChanged, item, &AlsoMiningItem::checkSmartCoin);
        connect(&timer, &QTimer::timeout, item, &AlsoMiningItem::updateHashrate);
        if (!timer.isActive()) {
            timer.setInterval(AlsoMiningItem::UpdateInterval);
            timer.start();
        }
        connect(item, &AlsoMiningItem::visibleSignal, this, &AlsoMiningFrame::showStrip);
        connect(item, &AlsoMiningItem::hiddenSignal, this, &AlsoMiningFrame::updateStrip);
        for (auto started : {&Coin::cpuRunningSignal, &Coin::gpuRunningSignal}) {
            connect(coin.data(), started, ui->m_currency_frame, &QWidget::show);
            connect(coin.data(), started, item, &QWidget::show);
        }
        connect(coin.data(), &Coin::cpuStoppedSignal, item, [item, coin] {
            if (!coin->isGpuRunning())
                item->hide();
        });
        connect(coin.data(), &Coin::gpuStoppedSignal, item, [item, coin] {
            if (!coin->isCpuRunning())
                item->hide();
        });
        ui->m_items_layout->insertWidget(ui->m_items_layout->count() - 1, item);
        const bool mining = (coin->isCpuRunning() || coin->isGpuRunning()) && !coin->isMergedActive()
            && coin->info().id != smartMinedCoin();
        item->setVisible(mining);
    }
    updateStrip();
}

void AlsoMiningFrame::clearItems()
{
    for (int i = ui->m_items_layout->count() - 1; i >= 0; --i) {
        if (QWidget* widget = ui->m_items_layout->itemAt(i)->widget()) {
            ui->m_items_layout->removeWidget(widget);
            if (auto* item = qobject_cast<AlsoMiningItem*>(widget))
                item->retire();
            widget->hide();
            widget->deleteLater();
        }
    }
}

void AlsoMiningFrame::showStrip()
{
    ui->m_currency_frame->show();
}

void AlsoMiningFrame::updateStrip()
{
    const QString smart = smartMinedCoin();
    for (AlsoMiningItem* item : items()) {
        const QModelIndex index = item->coinIndex();
        if (item->coinId() == smart)
            continue;
        if (CoinModel::cpuStateOf(index) == MinerState::Idle && index.data(CoinModel::RunningGpuCountRole).toInt() == 0)
            continue;
        if (!index.data(CoinModel::MergedActiveRole).toBool())
            return;
    }
    ui->m_currency_frame->hide();
}

} // namespace Orvanta
