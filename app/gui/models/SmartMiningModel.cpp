#include "gui/models/SmartMiningModel.h"

#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinModel.h"
#include "gui/models/ColumnIds.h"
#include "gui/models/NativeMinersModel.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QSize>
#include <QThread>

namespace Orvanta {

namespace {

SmartMiningModel* g_model = nullptr;

QBrush gradient(const char* from, const char* to)
{
    return CoinModel::horizontalGradient(QColor(QLatin1String(from)), QColor(QLatin1String(to)));
}

} // namespace

SmartMiningModel& SmartMiningModel::instance()
{
    static SmartMiningModel model;
    return model;
}

SmartMiningModel::SmartMiningModel()
{
    setSourceModel(NativeMinersModel::instance());
    m_coin = mostProfitableCoin();
    g_model = this;

    auto* api = ServerApi::instance();
    connect(api, &ServerApi::profitDataUpdatedSignal, this, &SmartMiningModel::profitDataUpdated);
    connect(api, &ServerApi::loggedInSignal, this, &SmartMiningModel::applySmartMining);
    m_watchdog.setInterval(100);
    connect(&m_watchdog, &QTimer::timeout, this, &SmartMiningModel::watchdogTimeout);
}

SmartMiningModel::~SmartMiningModel()
{
    g_model = nullptr;
}

bool SmartMiningModel::isSmartMiningEnabled()
{
    return Settings::instance().value(SettingsKey::SmartMiningEnabled, SettingsDefault::SmartMiningEnabled).toBool();
}

QString SmartMiningModel::chosenCoin()
{
    return g_model ? g_model->m_coin : QString();
}

QString SmartMiningModel::mostProfitableCoin()
{
    // Rankings repeat: what was passed over is logged when it changes, not with each of them.
    static QString lastPassedOver;
    QStringList passedOver;
    QString chosen;
    for (const QString& id : ServerApi::instance()->profitData()) {
        const auto coin = CoinManager::instance()->coinById(id);
        if (coin && !coin->info().isCustom) {
            chosen = id;
            break;
        }
        passedOver << QStringLiteral("%1 (%2)").arg(
            id, coin ? QStringLiteral("a custom miner") : QStringLiteral("not a coin this client mines"));
    }
    const QString passed = passedOver.join(QStringLiteral(", "));
    if (passed != lastPassedOver && !passed.isEmpty()) {
        Logger::info(
            QString(),
            chosen.isEmpty()
                ? QStringLiteral("Smart mining: no coin of the ranking can be mined here; passed over %1").arg(passed)
                : QStringLiteral("Smart mining takes %1, passed over %2").arg(chosen, passed));
    }
    lastPassedOver = passed;
    return chosen;
}

quint16 SmartMiningModel::cpuSpeed()
{
    const int ideal = QThread::idealThreadCount();
    const int fallback = ideal == 1 || ideal == -1 ? 1 : ideal - 1;
    return quint16(Settings::instance().value(SettingsKey::SmartMiningCpuSpeed, fallback).toUInt());
}

void SmartMiningModel::setCpuSpeed(int speed)
{
    Settings::instance().setValue(SettingsKey::SmartMiningCpuSpeed, speed);
}

int SmartMiningModel::gpuSpeed()
{
    return Settings::instance().value(SettingsKey::SmartMiningGpuSpeed, SettingsDefault::SmartMiningGpuSpeed).toInt();
}

void SmartMiningModel::setGpuSpeed(int speed)
{
    Settings::instance().setValue(SettingsKey::SmartMiningGpuSpeed, speed);
}

bool SmartMiningModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_coin.isEmpty() || !isSmartMiningEnabled())
        return false;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.isValid() && index.data(CoinModel::CoinIdRole).toString() == m_coin;
}

bool SmartMiningModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const
{
    return columnIdOf(sourceModel(), sourceColumn) != CoinModel::VisibilityColumn;
}

QBrush SmartMiningModel::cellBrush(const QModelIndex& index) const
{
    const int id = index.data(CoinModel::ColumnIdRole).toInt();
    const MinerState cpu = CoinModel::cpuStateOf(index);
    const bool gpu = index.data(CoinModel::GpuRunningRole).toBool();
    switch (id) {
    case CoinModel::CpuMiningColumn:
        if (cpu == MinerState::Running)
            return gradient("#9dd733", "#7dbb2c");
        if (cpu == MinerState::Error)
            return gradient("#f46767", "#eb424b");
        break;
    case CoinModel::CpuCoresColumn:
        if (cpu == MinerState::Running)
            return gradient("#7dbb2c", "#6eaf29");
        if (cpu == MinerState::Error)
            return gradient("#eb424b", "#ea3d3d");
        break;
    case CoinModel::GpuMiningColumn:
        if (gpu)
            return gradient("#9dd733", "#7dbb2c");
        break;
    case CoinModel::FarmSettingsColumn:
        if (gpu)
            return gradient("#7dbb2c", "#6eaf29");
        break;
    default: break;
    }
    return QBrush(Qt::transparent);
}

QVariant SmartMiningModel::data(const QModelIndex& index, int role) const
{
    if (role >= CoinModel::TextColorRole && role <= CoinModel::SelectedHoverTextColorRole)
        return QColor(Qt::white);
    if (role >= CoinModel::CellBrushRole && role <= CoinModel::SelectedHoverCellBrushRole)
        return cellBrush(index);
    if (role == Qt::DisplayRole && index.data(CoinModel::ColumnIdRole).toInt() == CoinModel::MergedMiningColumn) {
        const QString pool = index.data(CoinModel::PoolNameRole).toString();
        if (pool.isEmpty())
            return tr("none");
        const auto coin = CoinManager::instance()->coinById(pool);
        return coin ? coin->info().ticker.toUpper() : pool.toUpper();
    }
    return QSortFilterProxyModel::data(index, role);
}

bool SmartMiningModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    switch (index.data(CoinModel::ColumnIdRole).toInt()) {
    case CoinModel::CpuCoresColumn: setCpuSpeed(value.toInt()); break;
    case CoinModel::FarmSettingsColumn: setGpuSpeed(value.toInt()); break;
    case CoinModel::MergedMiningColumn: return false;
    default: break;
    }
    return QSortFilterProxyModel::setData(index, value, role);
}

QVariant SmartMiningModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::BackgroundRole)
        return QBrush(Qt::transparent);
    if (role == Qt::SizeHintRole && orientation == Qt::Horizontal) {
        QSize size = QSortFilterProxyModel::headerData(section, orientation, role).toSize();
        const int id = QSortFilterProxyModel::headerData(section, orientation, CoinModel::ColumnIdRole).toInt();
        if (id == CoinModel::MergedMiningColumn)
            size.rwidth() += 20;
        else if (id == CoinModel::SharesColumn)
            size.rwidth() += 25;
        return size;
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

void SmartMiningModel::profitDataUpdated(const QStringList& ranking)
{
    if (!ranking.isEmpty()) {
        const QString first = mostProfitableCoin();
        if (!first.isEmpty()) {
            m_coin = first;
            invalidateFilter();
            applySmartMining();
        }
        return;
    }
    if (m_coin.isEmpty()) {
        setSmartMiningIsEnabled(false);
        emit smartMiningIsEnabledSignal(false);
        invalidateFilter();
    }
}

void SmartMiningModel::applySmartMining()
{
    // Once exiting (quit or a required update) nothing starts and no stop handler is connected again.
    if (m_exiting || !isSmartMiningEnabled() || rowCount() <= 0 || m_coin.isEmpty()
        || !ServerApi::instance()->isSignedIn())
        return;
    Settings& settings = Settings::instance();
    const QList<quint16> selection = settings.enabledGpus(m_coin);
    if (!index(0, 0).isValid())
        return;
    bool running = settings.minerValue(m_coin, SettingsKey::Running, false, SettingsDefault::Running).toBool();
    const auto coin = CoinManager::instance()->coinById(m_coin);
    if (!coin)
        return;

    // A new head of the ranking: the coin mined before stops (its device selection kept) and no
    // longer switches smart mining off when it does.
    if (!m_appliedCoin.isEmpty() && m_appliedCoin != m_coin) {
        if (const auto previous = CoinManager::instance()->coinById(m_appliedCoin)) {
            disconnect(previous.data(), &Coin::cpuStoppedSignal, this, &SmartMiningModel::cpuStopped);
            disconnect(previous.data(), &Coin::gpuStoppedSignal, this, &SmartMiningModel::gpuStopped);
            running = previous->isCpuRunning();
            if (previous->isCpuRunning())
                previous->stopCpu();
            if (previous->isGpuRunning())
                previous->stopGpu(true);
        }
    }
    m_appliedCoin = m_coin;

    coin->setVisible(true);
    coin->setPoolIndex(0);
    coin->setCpuCores(cpuSpeed());

    const QVector<quint64> supported = coin->supportedGpus();
    bool started = false;
    auto startCpu = [&] {
        if (!coin->isCpuRunning()) {
            coin->startCpu();
            started = true;
        }
    };
    auto startGpu = [&](const std::vector<quint64>& devices) {
        if (!coin->isGpuRunning()) {
            coin->startGpu(devices);
            started = true;
        }
    };
    if (supported.isEmpty() || (running && selection.isEmpty())) {
        startCpu();
    } else if (!running && selection.isEmpty()) {
        startCpu();
        startGpu(std::vector<quint64>(supported.begin(), supported.end()));
    } else if (!running) {
        startGpu(std::vector<quint64>(selection.begin(), selection.end()));
    }

    // Unique: sign-ins and rankings repeat this, and each extra connection would repeat the stop.
    if (!supported.isEmpty()) {
        connect(coin.data(), &Coin::gpuStoppedSignal, this, &SmartMiningModel::gpuStopped,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    connect(coin.data(), &Coin::cpuStoppedSignal, this, &SmartMiningModel::cpuStopped, Qt::UniqueConnection);

    if (started)
        settings.setValue(SettingsKey::SmartMiningEnabled, true);
}

void SmartMiningModel::setSmartMiningIsEnabled(bool enabled)
{
    Logger::debug(QString(), QStringLiteral("setSmartMiningIsEnabled %1").arg(enabled ? 1 : 0));
    Settings::instance().setValue(SettingsKey::SmartMiningEnabled, enabled);
    if (enabled) {
        profitDataUpdated(ServerApi::instance()->profitData());
        if (!m_coin.isEmpty()) {
            emit smartMiningIsEnabledSignal(true);
            m_watchdog.start();
        } else {
            setSmartMiningIsEnabled(false);
            emit smartMiningIsEnabledSignal(false);
            invalidateFilter();
        }
        return;
    }
    emit smartMiningIsEnabledSignal(false);
    m_watchdog.stop();
    // "Off" shows no row, whichever path switched it off.
    invalidateFilter();
}

void SmartMiningModel::watchdogTimeout()
{
    const auto coin = CoinManager::instance()->coinById(m_coin);
    if (m_exiting || !coin) {
        m_watchdog.stop();
        return;
    }
    if (isSmartMiningEnabled() && !coin->isCpuRunning() && !coin->isGpuRunning())
        setSmartMiningIsEnabled(false);
}

void SmartMiningModel::cpuStopped()
{
    Logger::debug(QString(), QStringLiteral("SmartMiningModel::cpuStopped"));
    const auto coin = CoinManager::instance()->coinById(m_coin);
    if (coin && !coin->isGpuRunning()) {
        setSmartMiningIsEnabled(false);
        invalidateFilter();
    }
}

void SmartMiningModel::gpuStopped()
{
    Logger::debug(QString(), QStringLiteral("SmartMiningModel::gpuStopped"));
    const auto coin = CoinManager::instance()->coinById(m_coin);
    if (coin && !coin->isCpuRunning() && coin->runningGpuCount() == 0) {
        setSmartMiningIsEnabled(false);
        emit smartMiningIsEnabledSignal(false);
        invalidateFilter();
    }
}

void SmartMiningModel::prepareExit()
{
    m_exiting = true;
    const QModelIndex first = index(0, 0);
    const QStringList ids{first.isValid() ? first.data(CoinModel::CoinIdRole).toString() : QString(), m_appliedCoin};
    for (const QString& id : ids) {
        if (const auto coin = CoinManager::instance()->coinById(id)) {
            disconnect(coin.data(), &Coin::cpuStoppedSignal, this, &SmartMiningModel::cpuStopped);
            disconnect(coin.data(), &Coin::gpuStoppedSignal, this, &SmartMiningModel::gpuStopped);
        }
    }
}

} // namespace Orvanta
