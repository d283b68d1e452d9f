#pragma once

#include "core/Coin.h"

#include <PoolClient.h>
#include <gpu/GpuDevices.h>

#include <QList>

#include <atomic>
#include <functional>
#include <future>
#include <memory>

namespace Orvanta {

// A promise handed to PoolClient::start with its future, kept and never read.
// The client's network thread fulfils the promise when it ends, so a promise
// stays alive until a later start of the same client has succeeded (that start
// joins the earlier thread) or the client is gone.
struct StartPromise
{
    StartPromise()
        : future(promise.get_future())
    {
    }

    std::promise<void> promise;
    std::future<void> future;
};

// When a side whose connection keeps ending is started again: the first restart at once, each
// next one twice as far from the last, up to the longest wait, until the side hashes again.
class RestartPace
{
public:
    static int& firstWaitMs();
    static int& longestWaitMs();
    static Coin::RestartClock& clock();

    bool due() const;
    void restarted();
    void reset() { m_restarts = 0; }

private:
    static qint64 now();

    int m_restarts = 0;
    qint64 m_restartedAt = 0;
};

// A graphics task of the engine: `body` waits for the task before it, then works; `done` answers
// why a start was refused (empty when taken).
struct LateGpuTask
{
    std::function<QString()> body;
    std::promise<QString> done;
    // Handed to a thread, or run: only the window's thread reads or sets it.
    bool taken = false;
    void run();
};

class CoinPrivate
{
public:
    explicit CoinPrivate(CoinInfo i)
        : info(std::move(i))
    {
    }

    QList<PoolEntry> pools;
    QString customLogin;
    quint16 cpuCores = 1;
    quint8 poolIndex = 255;
    CoinInfo info;
    // Exact, whatever the coin's decimals were when they came: a change of decimals shows them right.
    Amount balance;
    Amount unconfirmedBalance;
    quint64 cpuHashrate = 0;
    quint64 cpuHashrateAverage = 0;
    quint64 gpuHashrate = 0;
    quint64 gpuHashrateAverage = 0;
    std::vector<quint64> gpuDeviceHashrates;
    quint64 goodShares = 0;
    quint64 badShares = 0;
    double goodSharesEq = 0.0;
    double badSharesEq = 0.0;
    Error lastErrorCode = Error(0);
    qint64 secondsSinceLastShare = -1;
    QString difficultyText;
    QString rewardMethod;
    int workersCount = 0;
    PreparingProgress cpuPreparing;
    PreparingProgress gpuPreparing;
    QString lastErrorText;
    bool visible = true;
    bool mergedActive = false;
    QList<quint64> cpuSamples;
    QList<quint64> gpuSamples;
    std::unique_ptr<PoolClient> cpuClient;
    std::unique_ptr<PoolClient> gpuClient;
    bool polled = false; // by the shared poll timer, until shutdown

    // The graphics start runs PoolClient::start on its own task; the task
    // answers why the client refused the start, empty when it took it.
    // A start asked while the task before it still runs (a stop deferred behind a slow start)
    // runs after it on a task of its own, so the window's thread never waits for either.
    std::future<QString> gpuStartTask;
    // The processor side's stop at a shutdown, on a task of its own: it may wait for the engine.
    std::future<void> cpuStopTask;
    // Set by the graphics stop deferred behind a start once it has run; null when no such stop
    // was asked. Until then the client still reports the run being stopped.
    std::shared_ptr<const std::atomic<bool>> gpuStopRan;
    std::unique_ptr<StartPromise> cpuStart;
    std::shared_ptr<StartPromise> gpuStart;
    std::shared_ptr<StartPromise> gpuStartPending;
    // Promises of starts that a later start was chained behind: kept until a start is taken.
    std::vector<std::shared_ptr<StartPromise>> gpuEarlierStarts;
    // Graphics tasks still waiting for a thread, in the order asked.
    std::vector<std::shared_ptr<LateGpuTask>> gpuLateTasks;

    bool cpuStarting = false;
    bool gpuStarting = false;
    // Why a side could not start; empty while nothing failed so.
    QString cpuStartFailure;
    QString gpuStartFailure;
    // A worker failure that ended the side's connection; kept across the restarts it causes,
    // until the side hashes again or is stopped.
    QString cpuWorkerFailure;
    QString gpuWorkerFailure;
    // The pool's reason for refusing the login, as its client keeps it; empty once a login
    // is accepted or the side is stopped.
    QString cpuLoginRefusal;
    QString gpuLoginRefusal;
    RestartPace cpuPace;
    RestartPace gpuPace;
    // Shared by the coins listed together: every listing asks each graphics platform.
    std::shared_ptr<const std::vector<GpuDeviceInfo>> gpuDevices;
    std::string lastLogin;
    // The last status of each graphics worker that went to the coin's log.
    std::vector<std::string> gpuWorkerTexts;
};

} // namespace Orvanta
