#include "gui/models/CoinModel.h"

#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinMark.h"
#include "gui/models/ItemCodes.h"
#include "gui/models/TransactionModel.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPixmap>
#include <QSize>
#include <QVector>
#include <QtDebug>

#include <algorithm>
#include <utility>

namespace Orvanta {

namespace {

constexpr int HeaderHeight = 50;
constexpr int RowHeight = 73;
constexpr int HeaderWidths[CoinModel::ColumnCount] = {0, 132, 69, 132, 69, 127, 85, 180, 66, 70, 45, 45};

const char* const HeaderTitles[CoinModel::ColumnCount] = {
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "CURRENCY BALANCE"),
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "CPU MINING"),
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "CPU\nCORES"),
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "GPU MINING"),
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "FARM\nSETTINGS"),
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "SHARES: GOOD\nBAD / LAST"),
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "SHARES\nDIFFICULTY"),
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "UNCONFIRMED BALANCE"),
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "REWARD\nMETHOD"),
    QT_TRANSLATE_NOOP("Orvanta::CoinModel", "MERGED\nMINING"),
    nullptr,
    nullptr,
};

QColor color(const char* name)
{
    return QColor(QLatin1String(name));
}

// Progress byte of the coin read as a signed byte: 255 (none) becomes -1.
int progressOf(const PreparingProgress& progress)
{
    return int(qint8(progress.percent));
}

bool sideBusy(const Coin& coin)
{
    return coin.cpuState() == MinerState::Running || coin.isMergedActive() || coin.gpuState() == MinerState::Running;
}

// The control a side's cell shows and a click performs: a side that mines, or that failed while
// the user has it on (retrying, or to be tried at the next sign-in), stops; any other starts.
bool clickStops(const Coin& coin, bool cpu)
{
    const MinerState state = cpu ? coin.cpuState() : coin.gpuState();
    if (state == MinerState::Error)
        return cpu ? coin.isCpuSwitchedOn() : coin.isGpuSwitchedOn();
    return state == MinerState::Running;
}

QBrush rowBrush(const Coin& coin)
{
    return QBrush(color(sideBusy(coin) ? "#f4f9ec" : "#ffffff"));
}

} // namespace

CoinModel* CoinModel::instance()
{
    static CoinModel model;
    return &model;
}

CoinModel::CoinModel()
{
    auto* manager = CoinManager::instance();
    connect(manager, &CoinManager::minersAddedSignal, this, &CoinModel::coinsAdded);
    connect(manager, &CoinManager::minerRemovedSignal, this, &CoinModel::coinRemoved);
    connect(manager, &CoinManager::changeBatchEndedSignal, this, &CoinModel::flushAnnouncements);
    // Coins listed before the model exists are rows from the start, with their change handlers.
    m_rows = manager->coins().size();
    for (const auto& coin : manager->coins())
        watch(coin.data());
}

CoinModel::~CoinModel() = default;

QBrush CoinModel::horizontalGradient(const QColor& from, const QColor& to, bool scaled)
{
    QLinearGradient gradient(0, 0, 1, 0);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, from);
    qreal ratio = scaled ? qGuiApp->devicePixelRatio() : 1.0;
    gradient.setColorAt(1.0 / (ratio > 0 ? ratio : 1.0), to);
    return QBrush(gradient);
}

MinerState CoinModel::cpuStateOf(const QModelIndex& index)
{
    return itemCode<MinerState>(index.data(CpuStateRole)).value_or(MinerState::Unavailable);
}

HashFamily CoinModel::hashFamilyOf(const QModelIndex& index)
{
    return itemCode<HashFamily>(index.data(HashFamilyRole)).value_or(HashFamily::None);
}

Error CoinModel::lastErrorCodeOf(const QModelIndex& index)
{
    return itemCode<Error>(index.data(LastErrorCodeRole)).value_or(Error::Success);
}

PreparingProgress::Stage CoinModel::preparingStageOf(const QModelIndex& index, bool cpu)
{
    return itemCode<PreparingProgress::Stage>(index.data(cpu ? CpuPreparingStateRole : GpuPreparingStateRole))
        .value_or(PreparingProgress::None);
}

QModelIndex CoinModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0)
        return {};
    return createIndex(row, column, CoinManager::instance()->coins().at(row).data());
}

QModelIndex CoinModel::parent(const QModelIndex&) const
{
    return {};
}

int CoinModel::rowCount(const QModelIndex& parent) const
{
    // Flat: nothing below a valid parent, or generic views would see an endless tree.
    if (parent.isValid())
        return 0;
    return qMin(m_rows, CoinManager::instance()->coins().size());
}

int CoinModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Coin* CoinModel::coinAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.model() != this)
        return nullptr;
    return static_cast<Coin*>(index.internalPointer());
}

int CoinModel::rowOf(const Coin* coin) const
{
    return CoinManager::instance()->rowOf(coin);
}

QVariant CoinModel::data(const QModelIndex& index, int role) const
{
    const Coin* coin = coinAt(index);
    if (!coin)
        return {};
    return coinData(*coin, index, role);
}

QVariant CoinModel::coinData(const Coin& coin, const QModelIndex& index, int role) const
{
    const CoinInfo& info = coin.info();
    const int column = index.column();
    // Each state asks the coin's pool clients: read only for the roles that need it, since
    // views ask for sizes and colours far more often than for states.
    const auto cpu = [&coin] { return coin.cpuState(); };
    const auto gpu = [&coin] { return coin.gpuState(); };
    const auto cpuPrep = [&coin] { return coin.preparingProgress(true); };
    const auto gpuPrep = [&coin] { return coin.preparingProgress(false); };
    const auto startFailure = [&coin, column] {
        if (column == CpuMiningColumn)
            return coin.cpuFailure();
        return column == GpuMiningColumn ? coin.gpuFailure() : QString();
    };

    switch (role) {
    case Qt::DisplayRole:
        if (column == DifficultyColumn)
            return coin.difficulty();
        if (column == DeleteColumn)
            return tr("Delete");
        return {};
    case Qt::ToolTipRole: {
        const bool minimal = Settings::instance().value(SettingsKey::Minimal, SettingsDefault::Minimal).toBool();
        if (column == CurrencyColumn) {
            return ServerApi::instance()->userSession()->state() == UserSession::Rejected ? tr("Please log in again")
                                                                                          : tr("Miners online");
        }
        // The whole reason of a failed side: the cell has room for two lines of it.
        if ((column == CpuMiningColumn || column == GpuMiningColumn) && !startFailure().isEmpty())
            return startFailure();
        if (column == CpuMiningColumn) {
            if (cpu() != MinerState::Running)
                return QString();
            if (progressOf(cpuPrep()) != -1)
                return tr("DAG\ngenerating in progress");
            return minimal ? tr("10 seconds average") : tr("Instant hashrate\n10 seconds average");
        }
        if (column == GpuMiningColumn) {
            if (gpu() != MinerState::Running)
                return QString();
            if (progressOf(gpuPrep()) != -1)
                return tr("Calibrating");
            return minimal ? tr("1 minute average") : tr("Instant hashrate\n1 minute average");
        }
        return QString();
    }
    case Qt::BackgroundRole:
        if (column <= FarmSettingsColumn)
            return QBrush(QColor(0, 0, 0, 0));
        return rowBrush(coin);
    case Qt::ForegroundRole: return QBrush(color(column <= FarmSettingsColumn ? "#ffffff" : "#000000"));
    case Qt::SizeHintRole:
        return QSize(headerData(column, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), RowHeight);

    case TickerRole: return info.ticker;
    case BalanceRole: return QVariant::fromValue<quint64>(coin.balance());
    case CpuStateRole: return QVariant::fromValue(coin.cpuState());
    case CpuCoresRole: return QVariant::fromValue<quint32>(coin.cpuCores());
    case CpuHashrateRole: return coin.cpuHashrate().first;
    case CpuAverageHashrateRole: return coin.cpuHashrate().second;
    case AllGpusBusyRole: return coin.allGpusBusy();
    case ActiveRole: {
        const QStringList ranking = ServerApi::instance()->profitData();
        if (!ranking.isEmpty() && ranking.first() == info.id)
            return true;
        return coin.isCpuRunning() || coin.isGpuRunning();
    }
    case GpuRunningRole: return gpu() == MinerState::Running;
    case GpuHashrateRole: return coin.gpuHashrate().first;
    case GpuAverageHashrateRole: return coin.gpuHashrate().second;
    case GoodSharesRole: return QVariant::fromValue<quint64>(coin.goodShares());
    case BadSharesRole: return QVariant::fromValue<quint64>(coin.badShares());
    case LastShareAgeRole: return QVariant::fromValue<quint64>(quint64(coin.secondsSinceLastShare()));
    case DifficultyRole: return coin.difficulty();
    case UnconfirmedBalanceRole: return QVariant::fromValue<qint64>(coin.unconfirmedBalance());
    case RewardMethodRole: return coin.rewardMethod();
    case PoolNameRole: return coin.currentPoolName();
    case VisibleRole: return coin.isVisible();
    case PrecisionRole: return int(info.precision);
    case CoinIdRole: return info.id;
    case MergedPoolNamesRole: return coin.mergedPoolNames();
    case CpuAvailableRole: return cpu() != MinerState::Unavailable;
    case GpuAvailableRole: return !coin.supportedGpus().isEmpty();
    case HashFamilyRole: return QVariant::fromValue(info.family);
    case BigIconRole: return coinMark(info.id, info.ticker, true);
    // Amounts as their exact decimal texts: a double would change them.
    case WithdrawalFeeRole: return coin.withdrawalFee().shortText();
    case WithdrawalMinRole: return coin.withdrawalMin().shortText();
    case WorkersCountRole: return QVariant::fromValue<quint32>(quint32(coin.workersCount()));
    case CpuPreparingStateRole: return int(cpuPrep().stage);
    case GpuPreparingStateRole: return int(gpuPrep().stage);
    case CpuProgressRole: return progressOf(cpuPrep());
    case GpuProgressRole: return progressOf(gpuPrep());
    case GpuCountRole: return coin.supportedGpus().size();
    case TextColorRole:
    case SelectedTextColorRole:
    case SelectedHoverTextColorRole:
    case HoverTextColorRole: {
        const bool custom = info.isCustom;
        if (role == HoverTextColorRole) {
            const bool idleOrError =
                (column == CpuMiningColumn && (cpu() == MinerState::Idle || cpu() == MinerState::Error))
                || (column == GpuMiningColumn && (gpu() == MinerState::Idle || gpu() == MinerState::Error));
            if (idleOrError)
                return color(custom ? "#000000" : "#ffffff");
            if (column == DeleteColumn)
                return color("#000000");
        }
        switch (column) {
        case CurrencyColumn:
        case CpuCoresColumn:
        case FarmSettingsColumn: return color(custom ? "#000000" : "#ffffff");
        case CpuMiningColumn:
        case GpuMiningColumn: {
            const bool cpuSide = column == CpuMiningColumn;
            const MinerState state = cpuSide ? cpu() : gpu();
            const int preparing = cpuSide ? cpuPrep().stage : gpuPrep().stage;
            if (state == MinerState::Running && !coin.isMergedActive())
                return color(custom && preparing == PreparingProgress::Calibrating ? "#898989" : "#ffffff");
            return color(custom ? "#898989" : "#808284");
        }
        case DeleteColumn: return color("#898989");
        default: return color("#000000");
        }
    }
    case CellBrushRole:
    case HoverCellBrushRole:
    case SelectedCellBrushRole:
    case SelectedHoverCellBrushRole: {
        if ((role == SelectedCellBrushRole || role == SelectedHoverCellBrushRole) && column == CurrencyColumn)
            return QBrush(color("#1a2938"));
        const int id = headerData(column, Qt::Horizontal, ColumnIdRole).toInt();
        const bool custom = info.isCustom;
        if (id == CurrencyColumn) {
            return custom ? horizontalGradient(color("#ffffff"), color("#E6E7E8"))
                          : horizontalGradient(color("#464f64"), color("#293c46"));
        }
        if (id >= CpuMiningColumn && id <= FarmSettingsColumn) {
            const bool cpuSide = id <= CpuCoresColumn;
            const bool wide = id == CpuMiningColumn || id == GpuMiningColumn;
            const bool starting = cpuSide ? coin.isCpuStarting() : coin.isGpuStarting();
            const MinerState state = cpuSide ? cpu() : gpu();
            const PreparingProgress prep = cpuSide ? cpuPrep() : gpuPrep();
            enum { Normal, Green, Red } kind = Normal;
            if (starting)
                kind = Red;
            else if (state == MinerState::Running)
                kind = progressOf(prep) == -1 ? Green : Normal;
            else if (state == MinerState::Error)
                kind = prep.stage == PreparingProgress::None ? Red : Normal;
            switch (kind) {
            case Green:
                return wide ? horizontalGradient(color("#9dd733"), color("#7dbb2c"))
                            : horizontalGradient(color("#7dbb2c"), color("#6eaf29"));
            case Red:
                return wide ? horizontalGradient(color("#f46767"), color("#eb424b"))
                            : horizontalGradient(color("#eb424b"), color("#ea3d3d"));
            case Normal: break;
            }
            if (custom) {
                return wide ? horizontalGradient(color("#ffffff"), color("#FBFBFB"))
                            : horizontalGradient(color("#FBFBFB"), color("#E6E7E8"));
            }
            return wide ? horizontalGradient(color("#4c5669"), color("#3a4955"))
                        : horizontalGradient(color("#3a4955"), color("#31444d"));
        }
        return rowBrush(coin);
    }
    case OnlineTextRole: return column == CurrencyColumn ? QVariant(tr("Miners online")) : QVariant();
    case HashrateCaptionRole:
        return column == CpuMiningColumn || column == GpuMiningColumn ? QVariant(tr("Instant hashrate")) : QVariant();
    case PartnerWalletOnlyRole: return info.tbOnly;
    case AverageCaptionRole:
        if (column == CpuMiningColumn)
            return tr("10 seconds average");
        if (column == GpuMiningColumn)
            return tr("1 minute average");
        return {};
    case LastErrorTextRole:
        if (!startFailure().isEmpty())
            return startFailure();
        if (!coin.lastError().isEmpty())
            return coin.lastError();
        if (coin.lastErrorCode() == Error::GpuError)
            return tr("Low memory");
        return tr("Error");
    case LastErrorCodeRole:
        // A side that could not start shows its reason alone, with no "Retrying...".
        if (!startFailure().isEmpty())
            return QVariant::fromValue(Error::MinerError);
        return QVariant::fromValue(coin.lastErrorCode());
    case GpuErrorRole: return gpu() == MinerState::Error;
    case CustomMinerRole: return info.isCustom;
    case NameRole: return info.name;
    case RowRole: return index.row();
    case ColumnIdRole: return headerData(column, Qt::Horizontal, ColumnIdRole);
    case RunningGpuCountRole: return int(coin.runningGpuCount());
    case NewInvoiceCountRole:
        return QVariant::fromValue<quint32>(quint32(TransactionModel::instance()->newInvoiceCount(info.id)));
    case MergedTickersRole: {
        QStringList tickers{tr("None")};
        for (const QString& name : coin.mergedPoolNames()) {
            // A merged pool that names no coin of ours has no ticker to show; it keeps its place.
            const auto merged = CoinManager::instance()->coinById(name);
            tickers << (merged ? merged->info().ticker.toUpper() : name.toUpper());
        }
        return tickers;
    }
    case WithdrawTypeRole: return QVariant::fromValue(coin.withdrawType());
    case OrderNumberRole: return int(info.orderNumber);
    case MergedActiveRole: return coin.isMergedActive();
    case PoolIndexRole: return int(coin.poolIndex());
    case MinBalanceTransferRole: return info.minBalanceTransfer.shortText();
    // A restart after a failed worker is no network error: the failure shows instead.
    case CpuStartingRole: return coin.isCpuStarting() && coin.cpuFailure().isEmpty();
    case GpuStartingRole: return coin.isGpuStarting() && coin.gpuFailure().isEmpty();
    case ClickStopsRole:
        if (column != CpuMiningColumn && column != GpuMiningColumn)
            return {};
        return clickStops(coin, column == CpuMiningColumn);
    case RetryingRole:
        if (column == CpuMiningColumn)
            return coin.isCpuRetrying();
        return column == GpuMiningColumn ? QVariant(coin.isGpuRetrying()) : QVariant();
    default: return {};
    }
}

bool CoinModel::setData(const QModelIndex& index, const QVariant& value, int)
{
    Coin* coin = coinAt(index);
    // An index kept across a removal points at a coin that left the list: nothing to command.
    if (!coin || rowOf(coin) != index.row())
        return true;

    switch (index.column()) {
    case CpuMiningColumn:
        if (clickStops(*coin, true))
            coin->stopCpu();
        else
            coin->startCpu();
        break;
    case CpuCoresColumn:
        if (coin->cpuState() != MinerState::Unavailable) {
            bool ok = false;
            const uint cores = value.toUInt(&ok);
            coin->setCpuCores(ok ? quint16(cores) : 0);
        }
        break;
    case GpuMiningColumn: {
        if (clickStops(*coin, false)) {
            coin->stopGpu(false);
            break;
        }
        std::vector<quint64> devices;
        QStringList listed;
        for (quint64 device : coin->supportedGpus()) {
            if (!Coin::isGpuBusy(quint16(device))) {
                devices.push_back(device);
                listed << QString::number(device);
            }
        }
        qWarning().noquote() << "GPU to start: " << coin->info().ticker << listed.join(QLatin1Char(' '));
        if (!devices.empty())
            coin->startGpu(devices);
        break;
    }
    case MergedMiningColumn: {
        bool ok = false;
        const uint pool = value.toUInt(&ok);
        coin->setPoolIndex(ok && pool <= 255 ? quint8(pool) : 0);
        break;
    }
    case DeleteColumn: {
        const int row = index.row();
        const QString id = coin->info().id;
        beginRemoveRows(QModelIndex(), row, row);
        CoinManager::instance()->removeCustomMiner(id);
        m_rows = qMax(0, m_rows - 1);
        endRemoveRows();
        return true;
    }
    case VisibilityColumn: coin->setVisible(value.isNull() ? !coin->isVisible() : value.toBool()); break;
    default: break;
    }
    emit dataChanged(index, index);
    return true;
}

QVariant CoinModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    const bool known = section >= 0 && section < ColumnCount;
    switch (role) {
    case Qt::DisplayRole:
        if (known && HeaderTitles[section])
            return tr(HeaderTitles[section]);
        return {};
    case Qt::FontRole: {
        QFont font = QApplication::font();
        font.setPointSize(10);
        font.setWeight(QFont::Normal);
        return font;
    }
    case Qt::TextAlignmentRole:
        if (section == CpuCoresColumn || section == FarmSettingsColumn)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    case Qt::BackgroundRole:
        switch (section) {
        case CurrencyColumn: return horizontalGradient(color("#464f64"), color("#293c46"));
        case CpuCoresColumn:
        case FarmSettingsColumn: return horizontalGradient(color("#3a4955"), color("#31444d"));
        case CpuMiningColumn:
        case GpuMiningColumn: return horizontalGradient(color("#4c5669"), color("#3a4955"));
        default: return QBrush(color("#ffffff"));
        }
    case Qt::ForegroundRole:
        return color(section == CpuMiningColumn || section == GpuMiningColumn ? "#ffffff" : "#808284");
    case Qt::SizeHintRole: return QSize(known ? HeaderWidths[section] : 0, HeaderHeight);
    case ColumnIdRole: return section;
    default: return {};
    }
}

Qt::ItemFlags CoinModel::flags(const QModelIndex& index) const
{
    if (!coinAt(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    const int column = index.column();
    if ((column == CpuMiningColumn && data(index, CpuAvailableRole).toBool())
        || (column == GpuMiningColumn && data(index, GpuAvailableRole).toBool()) || column == VisibilityColumn) {
        result |= Qt::ItemIsEditable;
    }
    return result;
}

void CoinModel::announce(const Coin* coin, int firstColumn, int lastColumn)
{
    if (!CoinManager::instance()->inChangeBatch()) {
        const int row = rowOf(coin);
        if (row >= 0)
            emit dataChanged(index(row, firstColumn), index(row, lastColumn));
        return;
    }
    quint16& columns = m_pending[coin];
    for (int column = firstColumn; column <= lastColumn; ++column)
        columns |= quint16(1u << column);
}

void CoinModel::flushAnnouncements()
{
    const QHash<const Coin*, quint16> pending = std::exchange(m_pending, {});
    const int rows = rowCount();
    QHash<quint16, QVector<int>> rowsByColumns;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const int row = rowOf(it.key());
        if (row >= 0 && row < rows)
            rowsByColumns[it.value()].append(row);
    }
    for (auto it = rowsByColumns.begin(); it != rowsByColumns.end(); ++it) {
        const quint16 columns = it.key();
        QVector<int>& changed = it.value();
        std::sort(changed.begin(), changed.end());
        for (int first = 0; first < ColumnCount; ++first) {
            if (!(columns & (1u << first)))
                continue;
            int last = first;
            while (last + 1 < ColumnCount && (columns & (1u << (last + 1))))
                ++last;
            for (int i = 0; i < changed.size();) {
                int j = i;
                while (j + 1 < changed.size() && changed.at(j + 1) == changed.at(j) + 1)
                    ++j;
                emit dataChanged(index(changed.at(i), first), index(changed.at(j), last));
                i = j + 1;
            }
            first = last;
        }
    }
}

void CoinModel::coinsAdded(int first, int last)
{
    const auto& coins = CoinManager::instance()->coins();
    if (first < 0 || first > last || last >= coins.size())
        return;
    if (first > m_rows)
        return;
    beginInsertRows(QModelIndex(), first, last);
    m_rows += last - first + 1;
    endInsertRows();
    for (int row = first; row <= last; ++row)
        watch(coins.at(row).data());
}

void CoinModel::watch(Coin* coin)
{
    const auto columns = [this, coin](int first, int last) {
        return [this, coin, first, last] { announce(coin, first, last); };
    };
    connect(coin, &Coin::balanceChangedSignal, this, [this, coin] {
        announce(coin, CurrencyColumn, CurrencyColumn);
        announce(coin, UnconfirmedBalanceColumn, UnconfirmedBalanceColumn);
    });
    connect(coin, &Coin::workersCountChangedSignal, this, columns(CurrencyColumn, CurrencyColumn));
    connect(coin, &Coin::stateChangedSignal, this, columns(CpuMiningColumn, CpuCoresColumn));
    connect(coin, &Coin::cpuCoresChangedSignal, this, columns(CpuCoresColumn, CpuCoresColumn));
    connect(coin, &Coin::gpuStateChangedSignal, this, columns(GpuMiningColumn, FarmSettingsColumn));
    connect(coin, &Coin::preparingProgressChangedSignal, this, columns(CpuMiningColumn, FarmSettingsColumn));
    connect(coin, &Coin::preparingErrorChangedSignal, this, columns(CpuMiningColumn, FarmSettingsColumn));
    connect(coin, &Coin::sharesChangedSignal, this, columns(SharesColumn, SharesColumn));
    connect(coin, &Coin::shareAcceptedChanged, this, columns(SharesColumn, SharesColumn));
    connect(coin, &Coin::jobDifficultyChangedSignal, this, columns(DifficultyColumn, DifficultyColumn));
    connect(coin, &Coin::rewardMethodChangedSignal, this, columns(RewardMethodColumn, RewardMethodColumn));
    connect(coin, &Coin::mergedMiningChangedSignal, this, columns(MergedMiningColumn, MergedMiningColumn));
}

void CoinModel::coinRemoved(int row)
{
    const auto& coins = CoinManager::instance()->coins();
    // CoinManager signals -1 for a coin it cannot place; announcing that would corrupt every proxy.
    if (row < 0 || row >= coins.size() || row >= m_rows)
        return;
    const QSharedPointer<Coin> coin = coins.at(row);
    beginRemoveRows(QModelIndex(), row, row);
    // The service left the coin out for now: it stops but keeps the user's stored choice.
    coin->shutdown();
    CoinManager::instance()->removeMinerAt(row);
    m_rows = qMax(0, m_rows - 1);
    endRemoveRows();
}

} // namespace Orvanta
