#pragma once

#include "core/Coin.h"
#include "core/CoinTypes.h"
#include "core/Error.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QColor>
#include <QHash>

namespace Orvanta {

class Coin;

// One row per coin of CoinManager, twelve columns named by ColumnIdRole. Holds no data: every
// read asks the row's coin, and edits are the user's commands to that coin.
class CoinModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum ColumnId {
        CurrencyColumn = 0,
        CpuMiningColumn = 1,
        CpuCoresColumn = 2,
        GpuMiningColumn = 3,
        FarmSettingsColumn = 4,
        SharesColumn = 5,
        DifficultyColumn = 6,
        UnconfirmedBalanceColumn = 7,
        RewardMethodColumn = 8,
        MergedMiningColumn = 9,
        DeleteColumn = 10,
        VisibilityColumn = 11,
        ColumnCount = 12
    };
    Q_ENUM(ColumnId)

    enum Role {
        TickerRole = Qt::UserRole,
        BalanceRole,
        CpuStateRole,
        CpuCoresRole,
        CpuHashrateRole,
        CpuAverageHashrateRole,
        AllGpusBusyRole,
        ActiveRole,
        GpuRunningRole,
        GpuHashrateRole,
        GpuAverageHashrateRole,
        GoodSharesRole,
        BadSharesRole,
        LastShareAgeRole,
        DifficultyRole,
        UnconfirmedBalanceRole,
        RewardMethodRole,
        PoolNameRole,
        VisibleRole,
        PrecisionRole,
        CoinIdRole,
        MergedPoolNamesRole,
        CpuAvailableRole,
        GpuAvailableRole,
        HashFamilyRole,
        BigIconRole,
        WithdrawalFeeRole,
        WithdrawalMinRole,
        WorkersCountRole,
        CpuPreparingStateRole,
        GpuPreparingStateRole,
        CpuProgressRole,
        GpuProgressRole,
        GpuCountRole,
        TextColorRole,
        SelectedTextColorRole,
        HoverTextColorRole,
        SelectedHoverTextColorRole,
        CellBrushRole,
        SelectedCellBrushRole,
        HoverCellBrushRole,
        SelectedHoverCellBrushRole,
        OnlineTextRole,
        HashrateCaptionRole,
        PartnerWalletOnlyRole,
        AverageCaptionRole,
        LastErrorTextRole,
        LastErrorCodeRole,
        GpuErrorRole,
        CustomMinerRole,
        NameRole,
        RowRole,
        ColumnIdRole,
        RunningGpuCountRole,
        NewInvoiceCountRole,
        MergedTickersRole,
        WithdrawTypeRole,
        OrderNumberRole,
        MergedActiveRole,
        PoolIndexRole,
        MinBalanceTransferRole,
        CpuStartingRole,
        GpuStartingRole,
        // Of a mining cell: whether a click stops the side (the pause icon) or starts it.
        ClickStopsRole,
        // Of a mining cell: the side failed or lost its connection, and is started again by itself.
        RetryingRole
    };
    Q_ENUM(Role)

    static CoinModel* instance();
    ~CoinModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Linear gradient across a cell, left to right; the second stop sits at 1/devicePixelRatio
    // when `scaled`, which is how the coin cells are drawn.
    static QBrush horizontalGradient(const QColor& from, const QColor& to, bool scaled = true);

    // Typed reads of a row's codes, from this model or from a proxy or plain model over it.
    static MinerState cpuStateOf(const QModelIndex& index);
    static HashFamily hashFamilyOf(const QModelIndex& index);
    static Error lastErrorCodeOf(const QModelIndex& index);
    static PreparingProgress::Stage preparingStageOf(const QModelIndex& index, bool cpu);

public slots:
    void coinsAdded(int first, int last);
    void coinRemoved(int row);

private:
    CoinModel();

    Coin* coinAt(const QModelIndex& index) const;
    int rowOf(const Coin* coin) const;
    // A coin's change reaches the views at once, or, during a change of many coins, merged into
    // runs of rows when it ends: a status tick or a statistics event changes every coin, and
    // each change a view hears costs it a walk over all its editors.
    void announce(const Coin* coin, int firstColumn, int lastColumn);
    void flushAnnouncements();
    void watch(Coin* coin);
    QVariant coinData(const Coin& coin, const QModelIndex& index, int role) const;

    // Rows announced so far. CoinManager places a whole configuration's coins before it signals
    // them one by one, so the row count follows the announcements, not the list.
    int m_rows = 0;
    // Columns changed during the change of many coins, a bit per column, by coin. The coin is only
    // a key: its row is looked up at the flush, so a coin gone meanwhile is skipped.
    QHash<const Coin*, quint16> m_pending;
};

} // namespace Orvanta
