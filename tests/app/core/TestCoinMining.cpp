// Mining control of a coin: pool selection, start, stop, restore and shutdown,
// against scripted pool clients.

#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "FakePoolClient.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace Orvanta;

namespace {

QVariant minerValue(const QString& id, const QString& key)
{
    return Settings::instance().minerValue(id, key, false);
}

bool hasGpuKey(const QString& id, int device)
{
    return Settings::instance()
        .value(QStringLiteral("%1/%2/%3").arg(SettingsKey::GpuStateGroup, id).arg(device))
        .isValid();
}

// Records the names of the coin's signals in the order they arrive.
QStringList* recordSignals(Coin* coin)
{
    auto* names = new QStringList;
    QObject::connect(coin, &Coin::poolChangedSignal, [names] { *names << "pool"; });
    QObject::connect(coin, &Coin::stateChangedSignal, [names] { *names << "state"; });
    QObject::connect(coin, &Coin::cpuRunningSignal, [names] { *names << "cpuRunning"; });
    QObject::connect(coin, &Coin::gpuRunningSignal, [names] { *names << "gpuRunning"; });
    QObject::connect(coin, &Coin::cpuStoppedSignal, [names] { *names << "cpuStopped"; });
    QObject::connect(coin, &Coin::gpuStoppedSignal, [names] { *names << "gpuStopped"; });
    QObject::connect(coin, &QObject::destroyed, [names] { delete names; });
    return names;
}

// Watches an action on the window's thread that must not wait for the engine: once the action has
// taken longer than the test's own bound, `letGo(true)` frees what holds the engine's side, so that
// such a wait fails the test with a line instead of hanging it until the test's time is up.
// `letGo(false)` runs once the action has returned in time.
class WindowWatch
{
public:
    explicit WindowWatch(std::function<void(bool late)> letGo)
        : m_thread([this, letGo = std::move(letGo), returned = m_returned.get_future()] {
            m_late =
                returned.wait_for(std::chrono::milliseconds(OrvantaTest::waitLimit(5000))) != std::future_status::ready;
            letGo(m_late);
        })
    {
    }
    ~WindowWatch() { returned(); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    // The action has returned: true when it did within the bound.
    bool returned()
    {
        if (m_thread.joinable()) {
            m_returned.set_value();
            m_thread.join();
        }
        return !m_late;
    }

private:
    std::promise<void> m_returned;
    bool m_late = false;
    std::thread m_thread; // last: it starts once the others exist
};

} // namespace

class TestCoinMining : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void poolIndexIsClamped();
    void noEmailMeansNoClient();
    void firstSelectionCreatesClientsOnly();
    void sameSelectionKeepsClients();
    void loginChangeRebuildsAndRestarts();
    void poolChangeRebuildsAndRestartsGpu();
    void startCpu();
    void refusedCpuStartLeavesSideIdle_data();
    void refusedCpuStartLeavesSideIdle();
    void startWithoutClients();
    void startGpuSkipsBusyDevices();
    void startGpuAllBusy();
    void slowGpuStartLeavesTheWindowFree_data();
    void slowGpuStartLeavesTheWindowFree();
    void replacedDuringAGpuStartWaitsBehindIt_data();
    void replacedDuringAGpuStartWaitsBehindIt();
    void taskWithoutThreadRunsWhenTheCoinGoes();
    void retiredGpuClientEndsWithinTheEngineStop();
    void coinGoneDuringAGpuStartDoesNotWaitForIt();
    void refusedGpuStartClearsRestart();
    void stopGpuSelection();
    void stopAllKeepsAccountData();
    void shutdownKeepsStoredState();
    void restoreState();
    void hashrateBuckets_data();
    void hashrateBuckets();
};

void TestCoinMining::init()
{
    resetCoinSettings();
}

void TestCoinMining::cleanup()
{
    Coin::setTaskThreadsRefused(0);
    removeAllCoins();
}

void TestCoinMining::poolIndexIsClamped()
{
    FakePoolClients clients;
    QSharedPointer<Coin> coin = addManagedCoin(QStringLiteral("xmr"), 3);
    coin->setPoolIndex(7);
    QCOMPARE(coin->poolIndex(), quint8(0));
    QCOMPARE(minerValue("xmr", SettingsKey::PoolIndex).toInt(), 0);
    QCOMPARE(clients.cpu("xmr")->request().host, std::string("pool0.example.org"));
    QCOMPARE(clients.cpu("xmr")->request().port, (unsigned short)3333);
}

void TestCoinMining::noEmailMeansNoClient()
{
    Settings::instance().remove(SettingsKey::Email);
    FakePoolClients clients;
    QSharedPointer<Coin> coin = addManagedCoin(QStringLiteral("xmr"));
    QStringList* names = recordSignals(coin.data());

    coin->setPoolIndex(0);
    QCOMPARE(clients.createdCount(), 0);
    QVERIFY(names->isEmpty());
    QVERIFY(!minerValue("xmr", SettingsKey::PoolIndex).isValid());
    QVERIFY(!coin->isCpuRunning());
    coin->startCpu(); // no client: refused, nothing stored
    QVERIFY(!minerValue("xmr", SettingsKey::Running).isValid());
}

void TestCoinMining::firstSelectionCreatesClientsOnly()
{
    FakePoolClients clients;
    QSharedPointer<Coin> coin = addManagedCoin(QStringLiteral("xmr"));
    QStringList* names = recordSignals(coin.data());

    coin->setPoolIndex(0);
    QCOMPARE(clients.createdCount(), 2);
    FakePoolClient* cpu = clients.cpu("xmr");
    FakePoolClient* gpu = clients.gpu("xmr");
    QVERIFY(cpu && gpu);
    QCOMPARE(cpu->request().login, std::string("miner@example.org"));
    QCOMPARE(cpu->request().host, std::string("pool0.example.org"));
    QCOMPARE(int(cpu->request().family), 2);
    QCOMPARE(cpu->request().version, std::string("1.7"));
    QVERIFY(cpu->calls().empty());
    QVERIFY(gpu->calls().empty());
    QCOMPARE(minerValue("xmr", SettingsKey::PoolIndex).toInt(), 0);
    QCOMPARE(*names, (QStringList{"pool", "state"}));
}

void TestCoinMining::sameSelectionKeepsClients()
{
    FakePoolClients clients;
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->startCpu();
    QStringList* names = recordSignals(coin.data());

    coin->setPoolIndex(0);
    QCOMPARE(clients.createdCount(), 2);
    QCOMPARE(clients.cpu("xmr")->callCount("stop"), 0);
    QCOMPARE(*names, (QStringList{"pool", "state"}));
}

void TestCoinMining::loginChangeRebuildsAndRestarts()
{
    FakePoolClients clients;
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->setCpuCores(2);
    coin->startCpu();
    QCOMPARE(minerValue("xmr", SettingsKey::Running).toBool(), true);

    Settings::instance().setValue(SettingsKey::Email, QStringLiteral("new@example.org"));
    coin->setPoolIndex(0);
    QCOMPARE(clients.createdCount(), 4);
    QCOMPARE(clients.destroyedCount(), 2);
    FakePoolClient* cpu = clients.cpu("xmr");
    QCOMPARE(cpu->request().login, std::string("new@example.org"));
    QCOMPARE(cpu->callCount("start"), 1);
    QCOMPARE(cpu->calls().front().cpuThreads, 2ul);
    QVERIFY(coin->isCpuRunning());
    QCOMPARE(clients.gpu("xmr")->callCount("start"), 0);
}

void TestCoinMining::poolChangeRebuildsAndRestartsGpu()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(3));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"), 2);
    coin->startGpu({2, 0});
    QTRY_VERIFY(coin->isGpuRunning());

    coin->setPoolIndex(1);
    QCOMPARE(coin->poolIndex(), quint8(1));
    // The old graphics client ends on the engine's side once its start task is done.
    QTRY_COMPARE(clients.destroyedCount(), 2);
    FakePoolClient* gpu = clients.gpu("xmr");
    QCOMPARE(gpu->request().host, std::string("pool1.example.org"));
    QTRY_COMPARE(gpu->callCount("start"), 1);
    // Restarted from the stored selection, in the order of the supported list.
    QCOMPARE(gpu->calls().front().devices, (std::vector<unsigned long>{0, 2}));
    QCOMPARE(clients.cpu("xmr")->callCount("start"), 0);
}

void TestCoinMining::startCpu()
{
    FakePoolClients clients;
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->setCpuCores(3);
    QStringList* names = recordSignals(coin.data());

    coin->startCpu();
    const auto calls = clients.cpu("xmr")->calls();
    QCOMPARE(calls.size(), size_t(1));
    QCOMPARE(calls[0].cpuThreads, 3ul);
    QVERIFY(calls[0].devices.empty());
    QCOMPARE(calls[0].thread, std::this_thread::get_id());
    QCOMPARE(minerValue("xmr", SettingsKey::Running).toBool(), true);
    QCOMPARE(*names, QStringList{"cpuRunning"});
    QVERIFY(coin->isCpuRunning());

    coin->stopCpu();
    QCOMPARE(minerValue("xmr", SettingsKey::Running).toBool(), false);
    QVERIFY(!coin->isCpuRunning());
    QCOMPARE(names->last(), QStringLiteral("cpuStopped"));
}

void TestCoinMining::refusedCpuStartLeavesSideIdle_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<QString>("error");

    QTest::newRow("zero threads") << 0 << QString();
    QTest::newRow("already running") << 1 << "Already running";
}

void TestCoinMining::refusedCpuStartLeavesSideIdle()
{
    QFETCH(int, threads);
    QFETCH(QString, error);

    FakePoolClients clients;
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->setCpuCores(quint16(threads));
    clients.cpu("xmr")->setStartError(error.toStdString());
    QSignalSpy running(coin.data(), &Coin::cpuRunningSignal);

    coin->startCpu();
    QCOMPARE(clients.cpu("xmr")->callCount("start"), 1);
    QCOMPARE(running.count(), 0);
    QVERIFY(!minerValue("xmr", SettingsKey::Running).isValid());
    QVERIFY(!coin->isCpuRunning());
    QVERIFY(!coin->isCpuStarting());
}

void TestCoinMining::startWithoutClients()
{
    QSharedPointer<Coin> coin = addManagedCoin(QStringLiteral("xmr"));
    QSignalSpy gpuRunning(coin.data(), &Coin::gpuRunningSignal);
    coin->startCpu();
    coin->startGpu({0});
    coin->stopCpu();
    coin->stopGpu(true);
    coin->restoreState();
    coin->shutdown();
    QCOMPARE(gpuRunning.count(), 0);
    QVERIFY(!coin->isCpuRunning());
}

void TestCoinMining::startGpuSkipsBusyDevices()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(2));
    // Each client made says for which coin, pool and login: the processor's, then the graphics'.
    for (int client = 0; client < 2; ++client)
        QTest::ignoreMessage(QtWarningMsg, "\"a\" \"pool0.example.org\" 3333 miner@example.org");
    QSharedPointer<Coin> a = addSelectedCoin(QStringLiteral("a"));
    QSharedPointer<Coin> b = addSelectedCoin(QStringLiteral("b"));
    clients.gpu("b")->setWorkers({1}, {"running"});
    QSignalSpy gpuRunning(a.data(), &Coin::gpuRunningSignal);

    // Every device asked for is named, the busy one too.
    QTest::ignoreMessage(QtInfoMsg, "START: std::vector(0, 1)");
    a->startGpu({0, 1});
    QCOMPARE(gpuRunning.count(), 1);
    QCOMPARE(Settings::instance().gpuState(QStringLiteral("a"), 0), true);
    QVERIFY(!hasGpuKey("a", 1));

    FakePoolClient* gpu = clients.gpu("a");
    QTRY_COMPARE(gpu->callCount("start"), 1);
    const auto call = gpu->calls().front();
    QCOMPARE(call.devices, std::vector<unsigned long>{0});
    QCOMPARE(call.cpuThreads, 0ul);
    QVERIFY(call.thread != std::this_thread::get_id());
}

void TestCoinMining::startGpuAllBusy()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(2));
    QSharedPointer<Coin> a = addSelectedCoin(QStringLiteral("a"));
    QSharedPointer<Coin> b = addSelectedCoin(QStringLiteral("b"));
    clients.gpu("b")->setWorkers({0, 1}, {"running", "calibrating 10%"});
    QSignalSpy gpuRunning(a.data(), &Coin::gpuRunningSignal);

    a->startGpu({0, 1});
    QCOMPARE(gpuRunning.count(), 0);
    QVERIFY(!hasGpuKey("a", 0));
    QVERIFY(!hasGpuKey("a", 1));
    QCOMPARE(clients.gpu("a")->callCount("start"), 0);
}

void TestCoinMining::slowGpuStartLeavesTheWindowFree_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("refusedThreads");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("stop") << "stop" << 0 << QStringList{"start", "stop"};
    QTest::newRow("shutdown (the quit)") << "shutdown" << 0 << QStringList{"start", "stop"};
    QTest::newRow("start again after a stop") << "stop and start" << 0 << QStringList{"start", "stop", "start"};
    // No thread can be made for a while (a process limit): the tasks wait for one, in order.
    QTest::newRow("shutdown, no thread at first") << "shutdown" << 2 << QStringList{"start", "stop"};
    QTest::newRow("stop and start, no thread at first")
        << "stop and start" << 3 << QStringList{"start", "stop", "start"};
}

// A graphics start that readies its device slowly holds its client; the user's stop, the quit's
// shutdown and a start after them wait for it on the engine's side, never on the window's
// thread, and still run in order. Meanwhile the sides show as stopped, not what their clients
// still report of the run being stopped (at the quit the processor side's stop waits too).
void TestCoinMining::slowGpuStartLeavesTheWindowFree()
{
    QFETCH(QString, action);
    QFETCH(int, refusedThreads);
    QFETCH(QStringList, calls);
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(1));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    FakePoolClient* gpu = clients.gpu("xmr");
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    gpu->setStartHook([entered, released] {
        if (released.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            return;
        entered->set_value();
        released.wait();
    });
    FakePoolClient* cpu = clients.cpu("xmr");
    const bool shutdown = action == QLatin1String("shutdown");
    if (shutdown) {
        coin->startCpu();
        cpu->setStopHook([released] { released.wait(); });
    }
    coin->startGpu({0});
    QVERIFY(entered->get_future().wait_for(std::chrono::milliseconds(OrvantaTest::waitLimit(30000)))
            == std::future_status::ready);

    // Lets the start go if the window's thread waits for it, so that the fault is reported
    // instead of a hang.
    WindowWatch watch([&release](bool) { release.set_value(); });
    Coin::setTaskThreadsRefused(refusedThreads);
    if (shutdown) {
        coin->shutdown();
        QVERIFY(coin->engineStopping());
    } else {
        coin->stopGpu(false);
    }
    if (action == QLatin1String("stop and start"))
        coin->startGpu({0});
    // What the clients still report of the run being stopped, read by a status tick.
    gpu->setWorkers({0}, {"running"});
    gpu->setWorkersHashrate(250);
    gpu->refuseLogin("Invalid address used for login");
    cpu->setHashrate(120);
    cpu->failConnection("Cannot connect to pool.example:3333: Connection refused");
    coin->pollClients();
    QCOMPARE(coin->gpuFailure(), QString());
    QCOMPARE(coin->gpuState(), MinerState::Idle);
    QVERIFY(!coin->isGpuRunning() && !coin->isGpuRetrying());
    QCOMPARE(coin->gpuHashrate().first, 0.0);
    // Its devices show as the side does, yet stay taken for another coin until the stop has run.
    QCOMPARE(coin->runningGpuCount(), quint16(0));
    QCOMPARE(coin->gpuDeviceState(0), MinerState::Idle);
    QVERIFY(Coin::isGpuBusy(0));
    if (shutdown) {
        QCOMPARE(coin->cpuFailure(), QString());
        QCOMPARE(coin->cpuState(), MinerState::Idle);
        QVERIFY(!coin->isCpuRunning() && !coin->isCpuRetrying());
        QCOMPARE(coin->cpuHashrate().first, 0.0);
    }
    QVERIFY2(watch.returned(), "the window's thread waited for the device preparation or a stop");

    QTRY_COMPARE_WITH_TIMEOUT(gpu->calls().size(), size_t(calls.size()), OrvantaTest::waitLimit(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!coin->engineStopping(), OrvantaTest::waitLimit(10000));
    QStringList order;
    for (const auto& call : gpu->calls())
        order << QString::fromStdString(call.name);
    QCOMPARE(order, calls);
    coin->pollClients();
    QCOMPARE(coin->isGpuRunning(), action == QLatin1String("stop and start"));
}

void TestCoinMining::replacedDuringAGpuStartWaitsBehindIt_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("refusedThreads");
    QTest::addColumn<QStringList>("order");
    const QStringList rebuilt{"old start", "old stop", "old end", "new start after the old's end"};
    const QStringList dropped{"old start", "old stop", "old end"};
    QTest::newRow("pool change") << "pool" << 0 << rebuilt;
    QTest::newRow("pool change, no thread at first") << "pool" << 2 << rebuilt;
    QTest::newRow("new sign-in") << "login" << 0 << rebuilt;
    QTest::newRow("family change (clients dropped)") << "family" << 0 << dropped;
}

// A pool change, a sign-in of another account or a change of family while the graphics client
// readies its device: the old client's stop and end, and the new client's start, wait behind the
// preparation on the engine's side, never on the window's thread, and run in that order.
void TestCoinMining::replacedDuringAGpuStartWaitsBehindIt()
{
    QFETCH(QString, action);
    QFETCH(int, refusedThreads);
    QFETCH(QStringList, order);
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(1));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"), 2);
    FakePoolClient* old = clients.gpu("xmr");
    const int oldSerial = old->serial();
    auto lock = std::make_shared<std::mutex>();
    auto seen = std::make_shared<QStringList>();
    const auto note = [lock, seen](const char* what) {
        const std::lock_guard<std::mutex> hold(*lock);
        *seen << QString::fromLatin1(what);
    };
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    old->setStartHook([entered, released, note] {
        entered->set_value();
        released.wait();
        note("old start");
    });
    old->setStopHook([note] { note("old stop"); });
    // The old client's end joins its engine's threads; held here until the test has looked.
    auto ending = std::make_shared<std::atomic<bool>>(false);
    std::promise<void> endRelease;
    old->setEndHook([note, ending, endReleased = endRelease.get_future().share()] {
        note("old end");
        ending->store(true);
        endReleased.wait();
    });
    coin->startGpu({0});
    QVERIFY(entered->get_future().wait_for(std::chrono::milliseconds(OrvantaTest::waitLimit(30000)))
            == std::future_status::ready);

    // A window's thread that waits for the old client lets its start go, and its end too.
    WindowWatch watch([&release, &endRelease](bool late) {
        release.set_value();
        if (late)
            endRelease.set_value();
    });
    Coin::setTaskThreadsRefused(refusedThreads);
    if (action == QLatin1String("pool")) {
        coin->setPoolIndex(1);
    } else if (action == QLatin1String("login")) {
        Settings::instance().setValue(SettingsKey::Email, QStringLiteral("other@example.org"));
        coin->setPoolIndex(0);
    } else {
        coin->deleteClients();
    }
    FakePoolClient* fresh = clients.gpu("xmr");
    const bool replaced = fresh && fresh->serial() != oldSerial;
    if (replaced)
        fresh->setStartHook([note, &clients] {
            note(clients.destroyedCount() == 2 ? "new start after the old's end" : "new start beside the old");
        });
    const bool inTime = watch.returned();
    // What a window's thread that waited left behind (the new client's start) ends before the test.
    if (!inTime)
        QTRY_VERIFY_WITH_TIMEOUT(!coin->engineStopping(), OrvantaTest::waitLimit(10000));
    QVERIFY2(inTime, "the window's thread waited for the device preparation or the old client's end");

    // The engine still stops while the old client ends: the quit waits for that end too.
    QTRY_VERIFY_WITH_TIMEOUT(ending->load(), OrvantaTest::waitLimit(10000));
    QVERIFY(coin->engineStopping());
    endRelease.set_value();

    // Both old clients end: the processor's at once, the graphics one behind its preparation.
    QTRY_COMPARE_WITH_TIMEOUT(clients.destroyedCount(), 2, OrvantaTest::waitLimit(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!coin->engineStopping(), OrvantaTest::waitLimit(10000));
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            const std::lock_guard<std::mutex> hold(*lock);
            return seen->size();
        }(),
        order.size(), OrvantaTest::waitLimit(10000));
    const std::lock_guard<std::mutex> hold(*lock);
    QCOMPARE(*seen, order);
}

// A graphics client retired behind its start ends inside the engine's stop: the quit, which
// waits for that stop, never lets the process end while the client still tears down.
void TestCoinMining::retiredGpuClientEndsWithinTheEngineStop()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(1));
    // With no start under way, both clients go at once.
    QSharedPointer<Coin> idle = addManagedCoin(QStringLiteral("aeon"));
    idle->setPoolIndex(0);
    QVERIFY(clients.cpu("aeon") && clients.gpu("aeon"));
    idle->deleteClients();
    QVERIFY(!clients.cpu("aeon") && !clients.gpu("aeon"));

    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"), 2);
    FakePoolClient* gpu = clients.gpu("xmr");
    // An unset promise makes its future ready as it goes: no hook waits past a failed check.
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    gpu->setStartHook([entered, released] {
        entered->set_value();
        released.wait();
    });
    auto ending = std::make_shared<std::promise<void>>();
    std::promise<void> finish;
    std::shared_future<void> finished = finish.get_future().share();
    gpu->setEndHook([ending, finished] {
        ending->set_value();
        finished.wait();
    });
    coin->startGpu({0});
    const auto limit = std::chrono::milliseconds(OrvantaTest::waitLimit(30000));
    QVERIFY(entered->get_future().wait_for(limit) == std::future_status::ready);

    coin->deleteClients();
    release.set_value();
    const bool ended = ending->get_future().wait_for(limit) == std::future_status::ready;
    const bool stopping = coin->engineStopping();
    finish.set_value();
    QVERIFY(ended);
    QVERIFY2(stopping, "the engine's stop was over while its graphics client still ended");
    QTRY_VERIFY_WITH_TIMEOUT(!coin->engineStopping(), OrvantaTest::waitLimit(10000));
    QCOMPARE(clients.destroyedCount(), 4);
}

// A coin that goes (a miner deleted, a coin the service dropped) while its card is prepared:
// the window's thread goes on, the client ends behind the preparation, and the quit sees it.
void TestCoinMining::coinGoneDuringAGpuStartDoesNotWaitForIt()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(1));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    FakePoolClient* gpu = clients.gpu("xmr");
    const auto limit = std::chrono::milliseconds(OrvantaTest::waitLimit(30000));
    auto entered = std::make_shared<std::promise<void>>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto heldPastLimit = std::make_shared<std::atomic<bool>>(false);
    gpu->setStartHook([entered, released, heldPastLimit, limit] {
        entered->set_value();
        if (released.wait_for(limit) != std::future_status::ready)
            heldPastLimit->store(true);
    });
    auto ended = std::make_shared<std::promise<void>>();
    gpu->setEndHook([ended] { ended->set_value(); });
    coin->startGpu({0});
    QVERIFY(entered->get_future().wait_for(limit) == std::future_status::ready);

    removeAllCoins();
    coin.reset();
    // Had the coin's end waited for the preparation, the hook would have run out its limit.
    QVERIFY(!heldPastLimit->load());
    QVERIFY(Coin::goneCoinsStopping());
    release.set_value();
    QVERIFY(ended->get_future().wait_for(limit) == std::future_status::ready);
    QTRY_VERIFY_WITH_TIMEOUT(!Coin::goneCoinsStopping(), OrvantaTest::waitLimit(10000));
    QCOMPARE(clients.destroyedCount(), 2);
}

// A coin removed while its stop still waits for a thread runs the stop as it goes, after the
// start, instead of waiting for an event loop that no longer turns for it.
void TestCoinMining::taskWithoutThreadRunsWhenTheCoinGoes()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(1));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    FakePoolClient* gpu = clients.gpu("xmr");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex lock;
    std::vector<std::string> order;
    gpu->setStartHook([&, released] {
        released.wait();
        const std::lock_guard<std::mutex> hold(lock);
        order.push_back("start");
    });
    gpu->setStopHook([&] {
        const std::lock_guard<std::mutex> hold(lock);
        order.push_back("stop");
    });
    coin->startGpu({0});
    Coin::setTaskThreadsRefused(1000);
    coin->stopGpu(false);
    QVERIFY(coin->engineStopping());
    release.set_value();
    removeAllCoins();
    coin.reset();
    const std::lock_guard<std::mutex> hold(lock);
    QCOMPARE(order, (std::vector<std::string>{"start", "stop"}));
}

void TestCoinMining::refusedGpuStartClearsRestart()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(1));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    Settings::instance().setGpuState(QStringLiteral("xmr"), 0, true);
    FakePoolClient* gpu = clients.gpu("xmr");
    gpu->setState("disconnected");
    gpu->setStartError("resolve: host not found");

    coin->pollClients(); // restarts on its task; the task's refusal is logged
    QVERIFY(coin->isGpuStarting());
    QTRY_COMPARE(gpu->callCount("start"), 1);
    gpu->setState("stopped");
    QTRY_VERIFY_WITH_TIMEOUT((coin->pollClients(), !coin->isGpuStarting()), 5000);
    QVERIFY(!coin->isGpuRunning());
}

void TestCoinMining::stopGpuSelection()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(4));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->startGpu({1, 3});
    QTRY_VERIFY(coin->isGpuRunning());
    // The start runs on the engine's task; a stop while that task still runs goes behind it.
    FakePoolClient* gpu = clients.gpu("xmr");
    QTRY_COMPARE(gpu->state(), std::string("running"));

    coin->stopGpu(true);
    QTRY_COMPARE(gpu->callCount("stop"), 1);
    QVERIFY(!coin->isGpuRunning());
    QCOMPARE(Settings::instance().enabledGpus(QStringLiteral("xmr")), (QList<quint16>{1, 3}));

    coin->stopGpu(false);
    for (int device = 0; device < 4; ++device) {
        QVERIFY(hasGpuKey("xmr", device));
        QCOMPARE(Settings::instance().gpuState(QStringLiteral("xmr"), quint16(device)), false);
    }
    QTRY_COMPARE(gpu->callCount("stop"), 2);
}

void TestCoinMining::stopAllKeepsAccountData()
{
    FakePoolClients clients;
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->startCpu();
    coin->setBalance(500, 20);
    coin->setWorkersCount(3);
    coin->setShares(10, 1, 2.0, 0.5);
    coin->setSecondsSinceLastShare(4);

    coin->stopAll();
    QCOMPARE(coin->balance(), quint64(500));
    QCOMPARE(coin->unconfirmedBalance(), qint64(20));
    QCOMPARE(coin->workersCount(), 3);
    QCOMPARE(coin->goodShares(), quint64(0));
    QCOMPARE(coin->goodSharesEq(), 0.0);
    QCOMPARE(coin->secondsSinceLastShare(), qint64(-1));
    QCOMPARE(minerValue("xmr", SettingsKey::Running).toBool(), false);
}

void TestCoinMining::shutdownKeepsStoredState()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(1));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->startCpu();
    coin->startGpu({0});
    QTRY_VERIFY(coin->isGpuRunning());
    QStringList* names = recordSignals(coin.data());

    coin->shutdown();
    QCOMPARE(*names, (QStringList{"cpuStopped", "gpuStopped"}));
    QVERIFY(!coin->isCpuRunning());
    QTRY_VERIFY_WITH_TIMEOUT(!coin->engineStopping(), OrvantaTest::waitLimit(10000));
    QCOMPARE(clients.cpu("xmr")->callCount("stop"), 1);
    QCOMPARE(clients.gpu("xmr")->callCount("stop"), 1);
    QVERIFY(!coin->isCpuRunning());
    QCOMPARE(minerValue("xmr", SettingsKey::Running).toBool(), true);
    QCOMPARE(Settings::instance().gpuState(QStringLiteral("xmr"), 0), true);
}

void TestCoinMining::restoreState()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(3));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    Settings::instance().setMinerValue(QStringLiteral("xmr"), SettingsKey::Running, false, true);
    Settings::instance().setGpuState(QStringLiteral("xmr"), 2, true);
    Settings::instance().setGpuState(QStringLiteral("xmr"), 1, true);

    coin->restoreState();
    QCOMPARE(clients.cpu("xmr")->callCount("start"), 1);
    QTRY_COMPARE(clients.gpu("xmr")->callCount("start"), 1);
    QCOMPARE(clients.gpu("xmr")->calls().front().devices, (std::vector<unsigned long>{1, 2}));
}

void TestCoinMining::hashrateBuckets_data()
{
    QTest::addColumn<quint64>("rate");
    QTest::addColumn<QString>("label");

    QTest::newRow("19") << quint64(19) << "< 20";
    QTest::newRow("20") << quint64(20) << "20-50";
    QTest::newRow("99") << quint64(99) << "50-100";
    QTest::newRow("100") << quint64(100) << "100-200";
    QTest::newRow("999") << quint64(999) << "200-1000";
    QTest::newRow("4999") << quint64(4999) << "1000-5000";
    QTest::newRow("5000") << quint64(5000) << "> 5000";
}

void TestCoinMining::hashrateBuckets()
{
    QFETCH(quint64, rate);
    QFETCH(QString, label);
    QCOMPARE(Coin::hashrateBucket(rate), label);
}

QTEST_GUILESS_MAIN(TestCoinMining)
#include "TestCoinMining.moc"
