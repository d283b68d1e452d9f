#include "AlsoMiningFrame.h"

#include "AlsoMiningItem.h"

#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "gui/models/CoinModel.h"
#include "gui/models/SmartMiningModel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

namespace Orvanta {

AlsoMiningFrame::AlsoMiningFrame(QWidget* parent)
    : QFrame(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("AlsoMiningFrame"));
    resize(738, 262);
    setFrameShape(QFrame::StyledPanel);
    setFrameShadow(QFrame::Raised);
    setWindowTitle(QCoreApplication::translate("AlsoMiningFrame", "Frame"));
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 5);
    layout->addItem(new QSpacerItem(20, 184, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_currencyFrame = new QFrame(this);
    m_currencyFrame->setObjectName(QStringLiteral("m_currency_frame"));
    m_currencyFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_currencyFrame->setMinimumSize(0, 68);
    m_currencyFrame->setMaximumSize(16777215, 68);
    m_currencyFrame->setFrameShape(QFrame::NoFrame);
    m_currencyFrame->setFrameShadow(QFrame::Raised);
    auto* inner = new QVBoxLayout(m_currencyFrame);
    inner->setObjectName(QStringLiteral("verticalLayout_2"));
    inner->setSpacing(5);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel(QCoreApplication::translate("AlsoMiningFrame", "ALSO MINING"), m_currencyFrame);
    heading->setObjectName(QStringLiteral("m_also_mining_text_label"));
    heading->setIndent(10);
    inner->addWidget(heading);
    auto* line = new QFrame(m_currencyFrame);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    inner->addWidget(line);
    m_itemsLayout = new QHBoxLayout;
    m_itemsLayout->setObjectName(QStringLiteral("m_items_layout"));
    const QMargins m = m_itemsLayout->contentsMargins();
    m_itemsLayout->setContentsMargins(0, m.top(), m.right(), m.bottom());
    m_itemsLayout->addItem(new QSpacerItem(40, 50, QSizePolicy::Expanding, QSizePolicy::Minimum));
    inner->addLayout(m_itemsLayout);
    layout->addWidget(m_currencyFrame);

    connect(ServerApi::instance(), &ServerApi::loggedInSignal, this, &AlsoMiningFrame::createItems);
    connect(ServerApi::instance(), &ServerApi::loggedOutSignal, this, &AlsoMiningFrame::clearItems);
}

AlsoMiningFrame::~AlsoMiningFrame() = default;

QList<AlsoMiningItem*> AlsoMiningFrame::items() const
{
    QList<AlsoMiningItem*> found;
    for (int i = 0; i < m_itemsLayout->count(); ++i) {
        if (auto* item = qobject_cast<AlsoMiningItem*>(m_itemsLayout->itemAt(i)->widget()))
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
            connect(coin.data(), started, m_currencyFrame, &QWidget::show);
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
        m_itemsLayout->insertWidget(m_itemsLayout->count() - 1, item);
        const bool mining = (coin->isCpuRunning() || coin->isGpuRunning()) && !coin->isMergedActive()
            && coin->info().id != smartMinedCoin();
        item->setVisible(mining);
    }
    updateStrip();
}

void AlsoMiningFrame::clearItems()
{
    for (int i = m_itemsLayout->count() - 1; i >= 0; --i) {
        if (QWidget* widget = m_itemsLayout->itemAt(i)->widget()) {
            m_itemsLayout->removeWidget(widget);
            if (auto* item = qobject_cast<AlsoMiningItem*>(widget))
                item->retire();
            widget->hide();
            widget->deleteLater();
        }
    }
}

void AlsoMiningFrame::showStrip()
{
    m_currencyFrame->show();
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
    m_currencyFrame->hide();
}

} // namespace Orvanta
