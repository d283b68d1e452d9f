#pragma once

#include <QBrush>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace Orvanta {

// Follows the service's profit ranking: shows the row of the coin that heads it, mines that coin,
// and switches itself off when the coin stops mining.
class SmartMiningModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    static SmartMiningModel& instance();
    ~SmartMiningModel() override;

    // Settings-based, so the proxy below this model can ask without constructing it.
    static bool isSmartMiningEnabled();
    // The chosen coin of the model when it exists, else empty; never constructs the model.
    static QString chosenCoin();

    void setSmartMiningIsEnabled(bool enabled);
    QString currentCoin() const { return m_coin; }
    static QString mostProfitableCoin();

    static quint16 cpuSpeed();
    static void setCpuSpeed(int speed);
    static int gpuSpeed();
    static void setGpuSpeed(int speed);

    QBrush cellBrush(const QModelIndex& index) const;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    bool isWatchdogActive() const { return m_watchdog.isActive(); }

signals:
    void smartMiningIsEnabledSignal(bool enabled);

public slots:
    void applySmartMining();
    void profitDataUpdated(const QStringList& ranking);
    void cpuStopped();
    void gpuStopped();
    void prepareExit();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private slots:
    void watchdogTimeout();

private:
    SmartMiningModel();

    QString m_coin;
    // The coin whose stop signals this model listens to; differs from m_coin after a ranking change.
    QString m_appliedCoin;
    bool m_exiting = false;
    QTimer m_watchdog;
};

} // namespace Orvanta
