#include "core/Coin.h"

#include "api/ServerApi.h"
#include "api/Tracker.h"
#include "core/AppInfo.h"
#include "core/CoinManager.h"
#include "core/CoinPrivate.h"
#include "core/EngineLog.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/UserErrorText.h"

#include <ErrorTexts.h>
#include <miner/ClientFactories.h>

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

namespace Orvanta {

namespace {

std::unique_ptr<PoolClient> engineClient(const PoolClientRequest& r)
{
    return createPoolClient(quint8(r.family), r.host, r.port, r.login, r.version, "gui", r.logger);
}

PoolClientFactory& clientFactory()
{
    static PoolClientFactory factory;
    return factory;
}

bool& heldStarts()
{
    static bool held = false;
    return held;
}

GpuDeviceListSource& deviceListSource()
{
    static GpuDeviceListSource source;
    return source;
}

std::vector<GpuDeviceInfo> readGpuDevices(const QString& category)
{
    try {
        if (deviceListSource())
            return deviceListSource()();
        return getGpuDeviceList();
    } catch (const std::exception& e) {
        Logger::error(category,
                      QStringLiteral("Graphics devices could not be listed: %1").arg(QString::fromUtf8(e.what())));
    }
    return {};
}

// A listing asks every graphics platform, which costs milliseconds: coins made together share one
// list. It is read again after a while, since the ethereum DAG a device must hold grows.
constexpr qint64 GpuDeviceListAgeMs = 10 * 60 * 1000;

std::shared_ptr<const std::vector<GpuDeviceInfo>>& cachedGpuDevices()
{
    static std::shared_ptr<const std::vector<GpuDeviceInfo>> list;
    return list;
}

std::shared_ptr<const std::vector<GpuDeviceInfo>> sharedGpuDevices(const QString& category)
{
    static QElapsedTimer age;
    auto& list = cachedGpuDevices();
    if (!list || !age.isValid() || age.hasExpired(GpuDeviceListAgeMs)) {
        list = std::make_shared<const std::vector<GpuDeviceInfo>>(readGpuDevices(category));
        age.start();
    }
    return list;
}

// Every coin polls its clients twice a second. One timer drives them all: with a timer for each of
// thousands of coins, every re-arm walked the event loop's sorted list of timers.
class CoinPoller
{
public:
    static CoinPoller& instance()
    {
        // Never destroyed: coins held by other statics leave it at exit.
        static CoinPoller* poller = new CoinPoller;
        return *poller;
    }

    void add(Coin* coin)
    {
        if (m_slots.contains(coin))
            return;
        m_slots.insert(coin, m_coins.size());
        m_coins.append(coin);
        if (!m_timer) {
            m_timer = new QTimer(QCoreApplication::instance());
            m_timer->setTimerType(Qt::CoarseTimer);
            m_timer->setInterval(PollIntervalMs);
            QObject::connect(m_timer, &QTimer::timeout, [this] { poll(); });
        }
        if (!m_timer->isActive())
            m_timer->start();
    }

    void remove(Coin* coin)
    {
        const auto slot = m_slots.constFind(coin);
        if (slot == m_slots.constEnd())
            return;
        m_coins[*slot] = nullptr;
        m_slots.erase(slot);
        if (m_slots.isEmpty()) {
            m_coins.clear();
            m_next = 0;
            if (m_timer)
                m_timer->stop();
        }
    }

private:
    static constexpr int PollIntervalMs = 500;
    // A round polls this many coins per turn of the event loop, so that thousands of coins
    // never hold the window for a whole round.
    static constexpr int CoinsPerTurn = 1000;

    void poll()
    {
        if (m_inRound)
            return; // the last round is still going
        m_inRound = true;
        m_next = 0;
        pollSome();
    }

    void pollSome()
    {
        // By index: a poll may add coins (polled in this round) or remove some (left as holes).
        const int end = qMin(m_next + CoinsPerTurn, m_coins.size());
        const CoinManager::ChangeBatch batch;
        // The list is read again each time: the last coin removed empties it.
        for (; m_next < end && m_next < m_coins.size(); ++m_next) {
            if (Coin* coin = m_coins.at(m_next))
                coin->pollClients();
        }
        if (m_next < m_coins.size()) {
            QTimer::singleShot(0, m_timer.data(), [this] { pollSome(); });
            return;
        }
        m_inRound = false;
        if (m_coins.size() == m_slots.size())
            return;
        // Removed coins leave holes; close them once a round.
        m_coins.removeAll(nullptr);
        for (int i = 0; i < m_coins.size(); ++i)
            m_slots[m_coins.at(i)] = i;
    }

    QVector<Coin*> m_coins;
    QHash<const Coin*, int> m_slots;
    int m_next = 0; // the next coin of the round
    bool m_inRound = false;
    QPointer<QTimer> m_timer; // owned by the application, gone with it
};

// What the coin table shows on a side the settings record as mining that could not start.
const QString UpdateRequiredText = QStringLiteral("Cannot start: update required");
const QString NoClientText = QStringLiteral("Cannot start: no pool client");

// A client whose miner refused the start (a worker thread or a device it could not have) returns
// from the start "stopped", with the miner's error as its status.
QString minerRefusal(PoolClient& client)
{
    static const std::string lead = "ERROR: ";
    if (client.state() != "stopped")
        return QString();
    const std::string status = client.minerStatus().second;
    if (status.compare(0, lead.size(), lead) != 0)
        return QString();
    return QString::fromStdString(status.substr(lead.size())).trimmed();
}

QString exceptionText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromStdString(englishWhat(e)).trimmed();
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

bool taskRuns(const std::future<QString>& task)
{
    using namespace std::chrono_literals;
    return task.valid() && task.wait_for(0s) != std::future_status::ready;
}

// The last tasks of coins that went during a graphics preparation, until they end.
struct GoneCoinsTasks
{
    std::mutex lock;
    std::vector<std::future<QString>> tasks;
};

GoneCoinsTasks& goneCoinsTasks()
{
    static GoneCoinsTasks* gone = new GoneCoinsTasks; // never destroyed: tasks may end during exit
    return *gone;
}

int& refusedTaskThreads()
{
    static int count = 0;
    return count;
}

// A thread for an engine task, or an exception when none can be made.
void startTaskThread(const std::shared_ptr<LateGpuTask>& task)
{
    if (refusedTaskThreads() > 0) {
        --refusedTaskThreads();
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    std::thread([task] { task->run(); }).detach();
}

} // namespace

void LateGpuTask::run()
{
    try {
        done.set_value(body());
    } catch (...) {
        done.set_exception(std::current_exception());
    }
}

// Runs `work` on a thread of its own once the graphics task before it has ended, so that the
// tasks run in the order asked. Where no thread can be made (a process or thread limit), the task
// waits for one on the event loop's turns, keeping its place: the window's thread never waits.
void Coin::chainGpuTask(std::function<QString()> work)
{
    auto earlier = std::make_shared<std::future<QString>>(std::move(d->gpuStartTask));
    auto task = std::make_shared<LateGpuTask>();
    task->body = [earlier, work = std::move(work)] {
        if (earlier->valid())
            earlier->wait();
        return work();
    };
    d->gpuStartTask = task->done.get_future();
    try {
        startTaskThread(task);
        return;
    } catch (...) {
    }
    Logger::warning(d->info.id, QStringLiteral("GPU: no thread for the engine's task; trying again"));
    d->gpuLateTasks.push_back(task);
    retryLateGpuTask(task);
}

void Coin::retryLateGpuTask(std::shared_ptr<LateGpuTask> task)
{
    QTimer::singleShot(LateTaskRetryMs, Qt::CoarseTimer, this, [this, task] {
        if (task->taken)
            return;
        try {
            startTaskThread(task);
        } catch (...) {
            retryLateGpuTask(task);
            return;
        }
        task->taken = true;
        d->gpuLateTasks.erase(std::remove(d->gpuLateTasks.begin(), d->gpuLateTasks.end(), task), d->gpuLateTasks.end());
    });
}

void Coin::runLateGpuTasks()
{
    // Only where the window's thread waits for the task anyway (the coin goes): in order, here.
    for (const std::shared_ptr<LateGpuTask>& task : d->gpuLateTasks) {
        task->taken = true;
        task->run();
    }
    d->gpuLateTasks.clear();
}

void Coin::setTaskThreadsRefused(int count)
{
    refusedTaskThreads() = count;
}

int& RestartPace::firstWaitMs()
{
    static int wait = Coin::DefaultRestartFirstWaitMs;
    return wait;
}

int& RestartPace::longestWaitMs()
{
    static int wait = Coin::DefaultRestartLongestWaitMs;
    return wait;
}

Coin::RestartClock& RestartPace::clock()
{
    static Coin::RestartClock clock;
    return clock;
}

qint64 RestartPace::now()
{
    if (clock())
        return clock()();
    static const QElapsedTimer monotonic = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return monotonic.elapsed();
}

bool RestartPace::due() const
{
    if (m_restarts == 0)
        return true;
    qint64 wait = firstWaitMs();
    for (int i = 1; i < m_restarts && wait < longestWaitMs(); ++i)
        wait *= 2;
    return now() - m_restartedAt > qMin(wait, qint64(longestWaitMs()));
}

void RestartPace::restarted()
{
    ++m_restarts;
    m_restartedAt = now();
}

void Coin::setRestartPace(int firstMs, int longestMs)
{
    RestartPace::firstWaitMs() = firstMs;
    RestartPace::longestWaitMs() = longestMs;
}

void Coin::setRestartClock(RestartClock clock)
{
    RestartPace::clock() = std::move(clock);
}

void Coin::setPoolClientFactory(PoolClientFactory factory)
{
    clientFactory() = std::move(factory);
}

void Coin::setStartsHeld(bool held)
{
    heldStarts() = held;
}

void Coin::setGpuDeviceListSource(GpuDeviceListSource source)
{
    deviceListSource() = std::move(source);
    cachedGpuDevices().reset();
}

void Coin::reloadGpuDevices()
{
    cachedGpuDevices().reset();
    for (const QSharedPointer<Coin>& coin : CoinManager::instance()->coins()) {
        if (!coin)
            continue;
        coin->d->gpuDevices = sharedGpuDevices(coin->d->info.id);
        emit coin->gpuStateChangedSignal();
    }
}

Coin::Coin(CoinInfo info)
    : d(std::make_unique<CoinPrivate>(std::move(info)))
{
    d->gpuDevices = sharedGpuDevices(d->info.id);
    CoinPoller::instance().add(this);
    d->polled = true;
    connect(ServerApi::instance(), &ServerApi::loggedOutSignal, this, &Coin::stopAll);
}

Coin::~Coin()
{
    if (d->polled)
        CoinPoller::instance().remove(this);
    waitCpuStop();
    d->cpuClient.reset();
    // A preparation under way ends on the engine's task, the graphics client's end behind it;
    // the window's thread does not wait for the device, and the quit waits for what is left.
    if (d->gpuLateTasks.empty() && taskRuns(d->gpuStartTask))
        retireGpuClient();
    if (d->gpuLateTasks.empty() && taskRuns(d->gpuStartTask)) {
        GoneCoinsTasks& gone = goneCoinsTasks();
        const std::lock_guard<std::mutex> hold(gone.lock);
        gone.tasks.push_back(std::move(d->gpuStartTask));
        return;
    }
    waitGpuStart();
    d->gpuClient.reset();
}

bool Coin::goneCoinsStopping()
{
    GoneCoinsTasks& gone = goneCoinsTasks();
    const std::lock_guard<std::mutex> hold(gone.lock);
    gone.tasks.erase(std::remove_if(gone.tasks.begin(), gone.tasks.end(),
                                    [](const std::future<QString>& task) { return !taskRuns(task); }),
                     gone.tasks.end());
    return !gone.tasks.empty();
}

std::string Coin::currentLogin() const
{
    const QVariant login = d->info.isCustom
        ? Settings::instance().minerValue(d->info.id, SettingsKey::Login, true, QVariant())
        : Settings::instance().value(SettingsKey::Email);
    return login.toString().toStdString();
}

std::unique_ptr<PoolClient> Coin::createClient(const CoinInfo& info, const QUrl& pool, int kind)
{
    if (pool.isEmpty())
        return nullptr;
    // No client until the account's e-mail address (or the custom login) is known.
    const std::string login = currentLogin();
    if (login.empty())
        return nullptr;

    PoolClientRequest request;
    request.coinId = info.id.toStdString();
    request.family = info.family;
    request.host = pool.host(QUrl::FullyDecoded).toStdString();
    request.port = quint16(pool.port(-1));
    request.login = login;
    request.version = appVersion().toStdString();
    request.kind = kind;
    qWarning().noquote() << QStringLiteral("\"%1\" \"%2\" %3 %4")
                                .arg(info.id, QString::fromStdString(request.host))
                                .arg(request.port)
                                .arg(QString::fromStdString(login));
    request.logger = getOrCreateLogger(info.id.toStdString(), kind);
    return clientFactory() ? clientFactory()(request) : engineClient(request);
}

std::unique_ptr<PoolClient> Coin::createCpuClient()
{
    return createClient(d->info, currentPoolUrl(), 0);
}

std::unique_ptr<PoolClient> Coin::createGpuClient()
{
    return createClient(d->info, currentPoolUrl(), 1);
}

std::vector<quint64> Coin::storedGpuSelection() const
{
    std::vector<quint64> devices;
    for (quint64 device : supportedGpus()) {
        if (Settings::instance().gpuState(d->info.id, quint16(device)))
            devices.push_back(device);
    }
    return devices;
}

void Coin::setPoolIndex(quint8 index)
{
    if (index >= d->pools.size())
        index = 0;

    const bool wasMining = isCpuRunning() || isGpuRunning();
    if (wasMining && d->poolIndex >= 1 && d->poolIndex <= 254)
        notifyMergedCoin(false);

    const std::string login = currentLogin();
    if (d->lastLogin.empty())
        d->lastLogin = login;

    const bool sameSelection = login == d->lastLogin && index == d->poolIndex;
    // The first selection of a coin only makes the clients; sign-in restores the state.
    const bool rebuild = login != d->lastLogin || (!sameSelection && d->poolIndex != 255);

    const bool replaced = !d->cpuClient || rebuild;
    if (!sameSelection) {
        waitCpuStop();
        if (d->cpuClient && isCpuRunning())
            d->cpuClient->stop();
        // A client that is replaced is stopped as it goes.
        if (d->gpuClient && !replaced && (isGpuRunning() || taskRuns(d->gpuStartTask)))
            stopGpuClient();
    }

    d->lastLogin = login;
    d->poolIndex = index;

    if (replaced) {
        waitCpuStop();
        d->cpuClient = createCpuClient();
        // A device preparation of the old client holds neither the window nor the new client's
        // making; the new client's start runs after the old one's stop.
        retireGpuClient();
        d->gpuClient = createGpuClient();
        // Fresh clients are not restarting after a lost connection.
        d->cpuStarting = false;
        d->gpuStarting = false;
        if (!d->cpuClient && !d->gpuClient)
            return;
        if (rebuild)
            restoreState();
    }

    Settings::instance().setMinerValue(d->info.id, SettingsKey::PoolIndex, d->info.isCustom, int(d->poolIndex));
    emit poolChangedSignal();
    if (d->poolIndex != 0 && wasMining)
        notifyMergedCoin(true);
    emit stateChangedSignal();
}

bool Coin::cpuRecordedRunning() const
{
    return Settings::instance().minerValue(d->info.id, SettingsKey::Running, d->info.isCustom, false).toBool();
}

void Coin::setCpuStartFailure(const QString& reason)
{
    if (reason == d->cpuStartFailure)
        return;
    d->cpuStartFailure = reason;
    emit stateChangedSignal();
}

void Coin::setGpuStartFailure(const QString& reason)
{
    if (reason == d->gpuStartFailure)
        return;
    d->gpuStartFailure = reason;
    emit gpuStateChangedSignal();
}

bool Coin::startCpuClient()
{
    if (heldStarts()) {
        Logger::warning(d->info.id, QStringLiteral("CPU: not started: this version needs to be updated"));
        d->cpuStarting = false;
        setCpuStartFailure(UpdateRequiredText);
        return false;
    }
    if (!d->cpuClient) {
        Logger::warning(d->info.id, QStringLiteral("CPU: no pool client to start"));
        d->cpuStarting = false;
        setCpuStartFailure(NoClientText);
        return false;
    }
    waitCpuStop();
    // The fresh promise replaces the kept one only once the client took the start:
    // a refused start never reached the client's thread, an accepted one joined the
    // thread that held the old promise.
    auto fresh = std::make_unique<StartPromise>();
    try {
        d->cpuClient->start(d->cpuCores, std::vector<unsigned long>(), false, fresh->promise);
    } catch (...) {
        // In the user's words in the log too: a refused thread names the thread limit there.
        const QString why = userErrorText(exceptionText(std::current_exception()));
        Logger::error(d->info.id, QStringLiteral("CPU: pool client refused to start: %1").arg(why));
        d->cpuStarting = false;
        setCpuStartFailure(why);
        return false;
    }
    d->cpuStart = std::move(fresh);
    const QString refused = userErrorText(minerRefusal(*d->cpuClient));
    if (!refused.isEmpty()) {
        Logger::error(d->info.id, QStringLiteral("CPU: pool client refused to start: %1").arg(refused));
        setCpuStartFailure(refused);
        return false;
    }
    setCpuStartFailure(QString());
    return true;
}

bool Coin::startGpuClient(const std::vector<quint64>& selection)
{
    if (heldStarts()) {
        Logger::warning(d->info.id, QStringLiteral("GPU: not started: this version needs to be updated"));
        d->gpuStarting = false;
        setGpuStartFailure(UpdateRequiredText);
        return false;
    }
    // The engine takes the device list as unsigned long; converted here, once.
    const std::vector<unsigned long> devices(selection.begin(), selection.end());
    // A task still running (a start, or a stop deferred behind one) is not waited for here: the
    // new start runs after it, and its promise lives until a later start is taken.
    if (taskRuns(d->gpuStartTask)) {
        if (d->gpuStartPending)
            d->gpuEarlierStarts.push_back(std::move(d->gpuStartPending));
    } else {
        settleGpuStart();
    }
    auto pending = std::make_shared<StartPromise>();
    d->gpuStartPending = pending;
    PoolClient* client = d->gpuClient.get();
    const QString category = d->info.id;
    chainGpuTask([client, devices, pending, category]() {
        try {
            client->start(0, devices, false, pending->promise);
            const QString refused = minerRefusal(*client);
            if (!refused.isEmpty())
                Logger::error(category,
                              QStringLiteral("GPU: pool client refused to start: %1").arg(userErrorText(refused)));
            return refused;
        } catch (...) {
            const QString why = exceptionText(std::current_exception());
            Logger::error(category, QStringLiteral("GPU: pool client refused to start: %1").arg(userErrorText(why)));
            return why;
        }
    });
    return true;
}

void Coin::settleGpuStart()
{
    if (!d->gpuStartTask.valid())
        return;
    runLateGpuTasks();
    const QString refusal = d->gpuStartTask.get();
    if (refusal.isEmpty()) {
        d->gpuStart = std::move(d->gpuStartPending);
        // The start taken joined the threads of the earlier ones.
        d->gpuEarlierStarts.clear();
    } else {
        d->gpuStartPending.reset();
        d->gpuStarting = false;
    }
    setGpuStartFailure(userErrorText(refusal));
}

void Coin::waitGpuStart()
{
    settleGpuStart();
}

void Coin::waitCpuStop()
{
    if (d->cpuStopTask.valid())
        d->cpuStopTask.get();
}

bool Coin::engineStopping() const
{
    using namespace std::chrono_literals;
    return taskRuns(d->gpuStartTask)
        || (d->cpuStopTask.valid() && d->cpuStopTask.wait_for(0s) != std::future_status::ready);
}

void Coin::startCpu()
{
    d->cpuPace.reset();
    d->cpuHashrate = 0;
    d->cpuHashrateAverage = 0;
    if (!startCpuClient())
        return;
    pollAgain();
    if (d->poolIndex != 0)
        notifyMergedCoin(true);
    Settings::instance().setMinerValue(d->info.id, SettingsKey::Running, d->info.isCustom, true);
    emit cpuRunningSignal();
}

void Coin::startGpu(const std::vector<quint64>& devices)
{
    if (!d->gpuClient) {
        Logger::warning(d->info.id, QStringLiteral("GPU: no pool client to start"));
        setGpuStartFailure(NoClientText);
        return;
    }
    // Refused before the device selection is stored.
    if (heldStarts()) {
        Logger::warning(d->info.id, QStringLiteral("GPU: not started: this version needs to be updated"));
        setGpuStartFailure(UpdateRequiredText);
        return;
    }
    d->gpuHashrate = 0;
    d->gpuHashrateAverage = 0;
    d->gpuPace.reset();

    std::vector<quint64> freeDevices;
    for (quint64 device : devices) {
        if (isGpuBusy(quint16(device)))
            continue;
        freeDevices.push_back(device);
        Settings::instance().setGpuState(d->info.id, qint16(device), true);
    }
    if (freeDevices.empty())
        return;

    qInfo().nospace() << "START: " << devices;
    if (!startGpuClient(freeDevices))
        return;
    pollAgain();
    if (isCpuRunning())
        scheduleHashrateReport();
    if (d->poolIndex != 0)
        notifyMergedCoin(true);
    emit gpuRunningSignal();
}

void Coin::stopCpu()
{
    Settings::instance().setMinerValue(d->info.id, SettingsKey::Running, d->info.isCustom, false);
    d->cpuStarting = false;
    d->cpuStartFailure.clear();
    d->cpuWorkerFailure.clear();
    d->cpuLoginRefusal.clear();
    d->cpuPace.reset();
    waitCpuStop();
    if (d->cpuClient)
        d->cpuClient->stop();
    d->cpuSamples.clear();
    d->cpuHashrate = 0;
    d->cpuHashrateAverage = 0;
    emit cpuStoppedSignal();
}

void Coin::stopGpu(bool keepSelection)
{
    d->gpuStarting = false;
    d->gpuStartFailure.clear();
    d->gpuWorkerFailure.clear();
    d->gpuLoginRefusal.clear();
    d->gpuPace.reset();
    if (!keepSelection) {
        for (quint16 i = 0; i < gpuCount(); ++i)
            Settings::instance().setGpuState(d->info.id, qint16(i), false);
    }
    if (d->gpuClient)
        stopGpuClient();
    d->gpuSamples.clear();
    d->gpuHashrate = 0;
    d->gpuHashrateAverage = 0;
    emit gpuStoppedSignal();
}

void Coin::stopGpuClient()
{
    // A start still readying its devices makes a stop wait for it: that wait happens on the
    // engine's side, after the start, never on the window's thread.
    if (!taskRuns(d->gpuStartTask)) {
        d->gpuClient->stop();
        return;
    }
    PoolClient* client = d->gpuClient.get();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    d->gpuStopRan = ran;
    chainGpuTask([client, ran] {
        client->stop();
        ran->store(true);
        return QString();
    });
}

void Coin::stopAll()
{
    stopCpu();
    stopGpu(false);
    resetStatistics();
}

void Coin::resetStatistics()
{
    d->cpuHashrate = 0;
    d->cpuHashrateAverage = 0;
    d->gpuHashrate = 0;
    d->gpuHashrateAverage = 0;
    d->goodShares = 0;
    d->badShares = 0;
    d->goodSharesEq = 0.0;
    d->badSharesEq = 0.0;
    d->secondsSinceLastShare = -1;
    d->difficultyText.clear();
    d->lastErrorText.clear();
    d->cpuPreparing = PreparingProgress();
    d->gpuPreparing = PreparingProgress();
}

void Coin::shutdown()
{
    // Writes no setting: the stored state restarts mining at the next sign-in. The engine stops
    // on tasks of its own (a device preparation may hold a stop for many seconds), so the
    // window's thread never waits for it; engineStopping() tells when they are done.
    if (d->polled)
        CoinPoller::instance().remove(this);
    d->polled = false;

    if (d->cpuClient && isCpuRunning()) {
        PoolClient* client = d->cpuClient.get();
        try {
            d->cpuStopTask = std::async(std::launch::async, [client] { client->stop(); });
        } catch (...) {
            // No thread for it: the stop runs here.
            client->stop();
        }
    }
    d->cpuStarting = false;
    d->cpuWorkerFailure.clear();
    d->cpuLoginRefusal.clear();
    d->cpuSamples.clear();
    d->cpuHashrate = 0;
    d->cpuHashrateAverage = 0;
    emit cpuStoppedSignal();

    if (d->gpuClient && (isGpuRunning() || taskRuns(d->gpuStartTask)))
        stopGpuClient();
    d->gpuStarting = false;
    d->gpuWorkerFailure.clear();
    d->gpuLoginRefusal.clear();
    d->gpuSamples.clear();
    d->gpuHashrate = 0;
    d->gpuHashrateAverage = 0;
    emit gpuStoppedSignal();
}

void Coin::pollAgain()
{
    // A shutdown ends the polling; a coin started after it needs its statistics and reconnects.
    if (d->polled)
        return;
    CoinPoller::instance().add(this);
    d->polled = true;
}

void Coin::deleteClients()
{
    waitCpuStop();
    d->cpuClient.reset();
    retireGpuClient();
}

void Coin::retireGpuClient()
{
    if (!taskRuns(d->gpuStartTask)) {
        settleGpuStart();
        d->gpuClient.reset();
        return;
    }
    struct Retired
    {
        // What the client's threads may still hold: declared first, it goes after the client.
        std::shared_ptr<StartPromise> start;
        std::shared_ptr<StartPromise> pending;
        std::vector<std::shared_ptr<StartPromise>> earlier;
        std::unique_ptr<PoolClient> client;
    };
    auto retired = std::make_shared<Retired>();
    retired->client = std::move(d->gpuClient);
    retired->start = std::move(d->gpuStart);
    retired->pending = std::move(d->gpuStartPending);
    retired->earlier = std::move(d->gpuEarlierStarts);
    d->gpuEarlierStarts.clear();
    chainGpuTask([retired] {
        if (retired->client)
            retired->client->stop();
        retired->client.reset();
        retired->start.reset();
        retired->pending.reset();
        retired->earlier.clear();
        return QString();
    });
}

void Coin::restoreState()
{
    if (!isCpuRunning()
        && Settings::instance().minerValue(d->info.id, SettingsKey::Running, d->info.isCustom, false).toBool())
        startCpu();
    const std::vector<quint64> devices = storedGpuSelection();
    if (!devices.empty())
        startGpu(devices);
}

void Coin::scheduleHashrateReport()
{
    QTimer::singleShot(60000, Qt::CoarseTimer, this, [this]() { reportCpuHashrate(); });
}

QString Coin::hashrateBucket(quint64 rate)
{
    if (rate < 20)
        return QStringLiteral("< 20");
    if (rate < 50)
        return QStringLiteral("20-50");
    if (rate < 100)
        return QStringLiteral("50-100");
    if (rate < 200)
        return QStringLiteral("100-200");
    if (rate < 1000)
        return QStringLiteral("200-1000");
    if (rate < 5000)
        return QStringLiteral("1000-5000");
    return QStringLiteral("> 5000");
}

void Coin::reportCpuHashrate()
{
    if (!isCpuRunning() || d->cpuHashrateAverage == 0)
        return;
    Tracker::instance().sendEvent(QStringLiteral("hashrate"), QStringLiteral("CPU"),
                                  hashrateBucket(d->cpuHashrateAverage), 0);
}

} // namespace Orvanta
