#pragma once

#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVector>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/Amount.h"
#include "core/CoinTypes.h"
#include "core/Error.h"

class PoolClient;
struct GpuDeviceInfo;

namespace spdlog {
class logger;
}

namespace Orvanta {

// Static description of a coin, copied into each coin at construction.
struct CoinInfo
{
    HashFamily family = HashFamily::None;
    bool isCustom = false;
    QString id;
    QString ticker;
    QString name;
    Amount withdrawalFee;
    Amount withdrawalMin;
    WithdrawType withdrawType = WithdrawType::Simple;
    bool tbOnly = false;
    quint16 precision = 0;
    quint16 orderNumber = 0;
    Amount minBalanceTransfer;
};

// Entry 0 is the coin's own pool; later entries are merged-mining pools
// crediting the coin whose id is `name`.
struct PoolEntry
{
    QString name;
    QString host;
    quint16 port = 0;
};

struct PreparingProgress
{
    // Nothing sets LoadingDag; the coin table still shows it as "Loading DAG...".
    enum Stage : quint8 { None = 0, LoadingDag = 1, Preparing = 2, Calibrating = 3 };
    enum : quint8 { NoPercent = 255 };

    quint8 stage = None;
    quint8 percent = NoPercent;
};

inline bool operator==(const PreparingProgress& a, const PreparingProgress& b)
{
    return a.stage == b.stage && a.percent == b.percent;
}

// What the coin asks of the engine when it needs a pool client; tests replace
// the engine's factories with their own through Coin::setPoolClientFactory.
struct PoolClientRequest
{
    std::string coinId;
    HashFamily family = HashFamily::None;
    std::string host;
    unsigned short port = 0;
    std::string login;
    std::string version;
    int kind = 0; // 0 processor, 1 graphics
    std::shared_ptr<spdlog::logger> logger;
};

using PoolClientFactory = std::function<std::unique_ptr<PoolClient>(const PoolClientRequest&)>;
using GpuDeviceListSource = std::function<std::vector<GpuDeviceInfo>()>;

class CoinPrivate;
struct LateGpuTask;

class Coin : public QObject
{
    Q_OBJECT

public:
    explicit Coin(CoinInfo info);
    ~Coin() override;

    // Record and statistics.
    const CoinInfo& info() const;
    CoinInfo& mutableInfo();
    bool hasMergedPools() const;
    QStringList mergedPoolNames() const;
    quint8 poolIndex() const;
    QUrl currentPoolUrl() const;
    QString currentPoolName() const;
    QString login() const;
    quint16 cpuCores() const;
    quint16 gpuCount() const;
    QString gpuName(quint16 device) const;
    bool isVisible() const;
    bool isMergedActive() const;
    Amount withdrawalFee() const;
    Amount withdrawalMin() const;
    WithdrawType withdrawType() const;
    // In the coin's smallest units at its decimals now (0 past 64 bits).
    quint64 balance() const;
    qint64 unconfirmedBalance() const;
    // As the service stated them, exactly.
    Amount balanceAmount() const;
    Amount unconfirmedAmount() const;
    QPair<double, double> cpuHashrate() const;
    QPair<double, double> gpuHashrate() const;
    quint64 gpuDeviceHashrate(quint16 device) const;
    quint64 goodShares() const;
    quint64 badShares() const;
    double goodSharesEq() const;
    double badSharesEq() const;
    qint64 secondsSinceLastShare() const;
    QString difficulty() const;
    Error lastErrorCode() const;
    QString lastError() const;
    QString rewardMethod() const;
    int workersCount() const;
    PreparingProgress preparingProgress(bool cpu) const;
    bool isCpuStarting() const;
    bool isGpuStarting() const;
    bool isCpuRunning() const;
    bool isGpuRunning() const;
    // A side that could not start, or whose workers failed, reads as an error until the user
    // stops it (or its workers hash again), never idle or "Network error".
    MinerState cpuState() const;
    MinerState gpuState() const;
    // Why that side could not start; empty when it is not held so.
    QString cpuStartFailure() const;
    QString gpuStartFailure() const;
    // The start failure, else the last worker failure of the side ("Worker failed: " and its
    // cause), else the pool's refusal of the login, else why its client could not connect; empty
    // while none holds.
    QString cpuFailure() const;
    QString gpuFailure() const;
    // The user's choice as recorded: the processor side is to mine, or the graphics side has
    // devices chosen. A side that is on is started again at the next sign-in, failed or not.
    bool isCpuSwitchedOn() const;
    bool isGpuSwitchedOn() const;
    // A side that failed or lost its connection and that the coin starts again by itself, at its
    // pace, until it hashes again or is stopped.
    bool isCpuRetrying() const;
    bool isGpuRetrying() const;
    bool isGpuDeviceRunning(quint16 device) const;
    MinerState gpuDeviceState(quint16 device) const;
    static bool isGpuBusy(quint16 device);
    QVector<quint64> supportedGpus() const;
    bool allGpusBusy() const;
    quint16 runningGpuCount() const;
    static QPair<double, QString> formatHashrate(double rate);

    // In smallest units at the coin's decimals now.
    void setBalance(quint64 balance, qint64 unconfirmed);
    void setBalanceAmounts(const Amount& balance, const Amount& unconfirmed);
    void setShares(quint64 good, quint64 bad, double goodEq, double badEq);
    void setGoodShares(quint64 good);
    void setBadShares(quint64 bad);
    void setCpuCores(quint16 n);
    void setLastErrorCode(Error code);
    void setRewardMethod(const QString& method);
    void setWorkersCount(int count);
    void setLogin(const QString& login);
    void setVisible(bool visible);
    void setMergedActive(bool active);
    void setSecondsSinceLastShare(qint64 seconds);
    void setLastError(const QString& text);
    void addPool(const QString& host, quint16 port, const QString& name);
    void clearPools();
    quint8 poolIndexOf(const QString& name) const;
    void notifyMergedCoin(bool active);
    void forwardLastShare(qint64 seconds);

    // Mining control.
    void setPoolIndex(quint8 index);
    void startCpu();
    void startGpu(const std::vector<quint64>& devices);
    void stopCpu();
    void stopGpu(bool keepSelection);
    void resetStatistics();
    void shutdown();
    // True while a stop or start handed to the engine's tasks still runs.
    bool engineStopping() const;
    // True while the engine's tasks of coins already gone (a miner deleted, a coin the service
    // dropped) still end their graphics clients.
    static bool goneCoinsStopping();
    void deleteClients();
    void restoreState();

    // While held (a required update), no coin starts mining: starts, restores and reconnects
    // are refused with a log line.
    static void setStartsHeld(bool held);

    // One status tick; the 500 ms timer calls it, tests drive it by hand.
    void pollClients();

    // Test seams: an empty function restores the engine's own.
    static void setPoolClientFactory(PoolClientFactory factory);
    static void setGpuDeviceListSource(GpuDeviceListSource source);
    // Reads the graphics devices again for every coin (the drivers' checks have settled).
    static void reloadGpuDevices();
    // How long restarts of a side that keeps failing wait: the second restart waits `firstMs`,
    // each next one twice as long, up to `longestMs`. Tests shorten it.
    static void setRestartPace(int firstMs, int longestMs);
    // The clock restarts are paced by, in milliseconds; tests set the time themselves. An empty
    // function restores the monotonic clock.
    using RestartClock = std::function<qint64()>;
    static void setRestartClock(RestartClock clock);
    // The next `count` threads of the engine's graphics tasks cannot be made, as under a process
    // limit.
    static void setTaskThreadsRefused(int count);
    // How often a graphics task without a thread tries again to have one.
    static constexpr int LateTaskRetryMs = 200;
    static constexpr int DefaultRestartFirstWaitMs = 5000;
    static constexpr int DefaultRestartLongestWaitMs = 60000;

    // Label of the analytics bucket a processor rate falls into.
    static QString hashrateBucket(quint64 rate);

signals:
    void mergedMiningChangedSignal();
    void balanceChangedSignal();
    void sharesChangedSignal();
    void jobDifficultyChangedSignal();
    void stateChangedSignal();
    void cpuCoresChangedSignal();
    void gpuStateChangedSignal();
    void lastErrorChangedSignal();
    void rewardMethodChangedSignal();
    void workersCountChangedSignal();
    void cpuRunningSignal();
    void gpuRunningSignal();
    void cpuStoppedSignal();
    void gpuStoppedSignal();
    void preparingProgressChangedSignal();
    void preparingErrorChangedSignal();
    void poolChangedSignal();
    void shareAcceptedChanged();

public slots:
    void stopAll();

private:
    std::unique_ptr<PoolClient> createClient(const CoinInfo& info, const QUrl& pool, int kind);
    std::unique_ptr<PoolClient> createCpuClient();
    std::unique_ptr<PoolClient> createGpuClient();
    std::string currentLogin() const;
    QSharedPointer<Coin> creditedCoin() const;
    std::vector<quint64> storedGpuSelection() const;
    bool startCpuClient();
    bool startGpuClient(const std::vector<quint64>& selection);
    bool cpuRecordedRunning() const;
    // The side's client as far as the side shows it: none while a stop asked of the side has not
    // run yet (behind a graphics start, or on its task at a shutdown), since until then the client
    // still reports the run being stopped: its refusals, failures, workers and rates.
    PoolClient* cpuClientShown() const;
    PoolClient* gpuClientShown() const;
    // The device works for this coin, a stop asked of it not run yet: not free for another coin.
    bool isGpuDeviceHeld(quint16 device) const;
    // Keeps the reason when the settings record the side as mining; empty clears it.
    void setCpuStartFailure(const QString& reason);
    void setGpuStartFailure(const QString& reason);
    // Stops the graphics client, after the task in progress (a start) when there is one.
    void stopGpuClient();
    // Stops and drops the graphics client; while a task of it still runs (a device preparation),
    // behind that task with the promises the client may still hold.
    void retireGpuClient();
    // Runs `work` after the graphics task before it, never waiting on the window's thread.
    void chainGpuTask(std::function<QString()> work);
    void retryLateGpuTask(std::shared_ptr<LateGpuTask> task);
    void runLateGpuTasks();
    void settleGpuStart();
    void waitGpuStart();
    void waitCpuStop();
    void pollAgain();
    void scheduleHashrateReport();
    void reportCpuHashrate();
    void pollCpu(quint64& difficulty, qint64& age, quint64& accepted, quint64& rejected);
    void noteWorkerStatus(size_t device, const std::string& text);
    void pollGpu(quint64& difficulty, qint64& age, quint64& accepted, quint64& rejected);

    std::unique_ptr<CoinPrivate> d;
};

} // namespace Orvanta
