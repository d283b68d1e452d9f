// The coin's status tick, driven by hand against scripted pool clients.

#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "FakePoolClient.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>
#include <limits>
#include <thread>

using namespace Orvanta;

Q_DECLARE_METATYPE(std::vector<std::string>)

// A refused login is tried again within 90 s: restarts at once, after 5, 10, 20 and 40 s, then
// once a minute.
static_assert(Coin::DefaultRestartFirstWaitMs == 5000 && Coin::DefaultRestartLongestWaitMs == 60000,
              "the restart pace");

class TestCoinPolling : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void cpuAverageClimbsOverTenTicks();
    void gpuAverageOverSixtyTicks();
    void noClientsStillSignals();
    void cpuPreparing_data();
    void cpuPreparing();
    void gpuPreparingStages_data();
    void gpuPreparingStages();
    void workerErrorSetsCode24();
    void workerStatusesLoggedOncePerChange();
    void lastShareAge_data();
    void lastShareAge();
    void difficultyText_data();
    void difficultyText();
    void shareCountersNeverGoDown();
    void cpuReconnectRules();
    void refusedCpuRestartIsLogged();
    void cpuMiningRecoversAfterAWorkerFailure();
    void gpuReconnectUsesStoredSelection();
    void repeatedFailuresWaitLonger_data();
    void repeatedFailuresWaitLonger();
    void mergedCoinKeepsForwardedAge();
    void sharedTickPollsEachCoinUntilShutdown();
    void coinsShareOneDeviceListing();

private:
    FakePoolClients* clients = nullptr;
    FakeGpuDevices* devices = nullptr;
};

void TestCoinPolling::init()
{
    resetCoinSettings();
    clients = new FakePoolClients;
    devices = new FakeGpuDevices(FakeGpuDevices::all(3));
}

void TestCoinPolling::cleanup()
{
    Coin::setRestartPace(Coin::DefaultRestartFirstWaitMs, Coin::DefaultRestartLongestWaitMs);
    Coin::setRestartClock({});
    removeAllCoins();
    delete devices;
    delete clients;
}

void TestCoinPolling::cpuAverageClimbsOverTenTicks()
{
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->startCpu();
    clients->cpu("xmr")->setHashrate(100.9f);

    for (int tick = 1; tick <= 12; ++tick) {
        coin->pollClients();
        QCOMPARE(coin->cpuHashrate().first, 100.0);
        QCOMPARE(coin->cpuHashrate().second, double(std::min(tick, 10) * 10));
    }
    // The eleventh sample pushed out the first: a drop shows after a tenth of it.
    clients->cpu("xmr")->setHashrate(0);
    coin->pollClients();
    QCOMPARE(coin->cpuHashrate().second, 90.0);

    coin->stopCpu();
    QCOMPARE(coin->cpuHashrate().second, 0.0);
    clients->cpu("xmr")->setHashrate(50);
    coin->pollClients();
    QCOMPARE(coin->cpuHashrate().second, 5.0);
}

void TestCoinPolling::gpuAverageOverSixtyTicks()
{
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    FakePoolClient* gpu = clients->gpu("xmr");
    gpu->setWorkers({0, 2}, {"running", "running"});
    gpu->setWorkerHashrate(0, 40);
    gpu->setWorkerHashrate(2, 80);
    gpu->setWorkersHashrate(120);

    for (int tick = 1; tick <= 61; ++tick)
        coin->pollClients();
    QCOMPARE(coin->gpuHashrate(), qMakePair(120.0, 120.0));
    QCOMPARE(coin->gpuDeviceHashrate(0), quint64(40));
    QCOMPARE(coin->gpuDeviceHashrate(1), quint64(0));
    QCOMPARE(coin->gpuDeviceHashrate(2), quint64(80));

    gpu->setWorkersHashrate(0);
    coin->pollClients();
    QCOMPARE(coin->gpuHashrate().second, 118.0); // 59 * 120 / 60
}

void TestCoinPolling::noClientsStillSignals()
{
    Settings::instance().remove(SettingsKey::Email);
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    QVERIFY(!clients->cpu("xmr"));
    coin->setSecondsSinceLastShare(30);

    QStringList order;
    connect(coin.data(), &Coin::stateChangedSignal, [&] { order << "state"; });
    connect(coin.data(), &Coin::gpuStateChangedSignal, [&] { order << "gpu"; });
    connect(coin.data(), &Coin::jobDifficultyChangedSignal, [&] { order << "difficulty"; });
    connect(coin.data(), &Coin::sharesChangedSignal, [&] { order << "shares"; });

    coin->pollClients();
    coin->pollClients();
    QCOMPARE(order, (QStringList{"state", "gpu", "difficulty", "shares", "state", "gpu", "difficulty", "shares"}));
    QVERIFY(coin->difficulty().isEmpty());
    QCOMPARE(coin->secondsSinceLastShare(), qint64(-1));

    coin->setMergedActive(true);
    coin->setSecondsSinceLastShare(30);
    coin->pollClients();
    QCOMPARE(coin->secondsSinceLastShare(), qint64(30));
}

void TestCoinPolling::cpuPreparing_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("percent");

    QTest::newRow("waiting") << "waiting for a job" << 2 << 255;
    QTest::newRow("warming up") << "warming up (42.7%)" << 2 << 42;
    QTest::newRow("warming up unreadable") << "warming up" << 2 << 0;
    QTest::newRow("running") << "running" << 0 << 255;
    QTest::newRow("stopped") << "stopped" << 0 << 255;
}

void TestCoinPolling::cpuPreparing()
{
    QFETCH(QString, status);
    QFETCH(int, stage);
    QFETCH(int, percent);

    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    clients->cpu("xmr")->setMinerStatus(status.toStdString());
    coin->pollClients();
    QCOMPARE(int(coin->preparingProgress(true).stage), stage);
    QCOMPARE(int(coin->preparingProgress(true).percent), percent);
}

void TestCoinPolling::gpuPreparingStages_data()
{
    QTest::addColumn<std::vector<std::string>>("texts");
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("percent");

    QTest::newRow("calibrating then running") << std::vector<std::string>{"calibrating 37%", "running"} << 3 << 37;
    QTest::newRow("running then starting") << std::vector<std::string>{"running", "starting"} << 2 << 255;
    QTest::newRow("starting then running") << std::vector<std::string>{"starting", "running"} << 0 << 255;
    QTest::newRow("building DAG") << std::vector<std::string>{"building DAG"} << 2 << 255;
    QTest::newRow("calibrating unreadable") << std::vector<std::string>{"calibrating"} << 3 << 0;
}

void TestCoinPolling::gpuPreparingStages()
{
    QFETCH(std::vector<std::string>, texts);
    QFETCH(int, stage);
    QFETCH(int, percent);

    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    std::vector<unsigned long> ids;
    for (size_t i = 0; i < texts.size(); ++i)
        ids.push_back((unsigned long)i);
    clients->gpu("xmr")->setWorkers(ids, texts);
    coin->pollClients();
    QCOMPARE(int(coin->preparingProgress(false).stage), stage);
    QCOMPARE(int(coin->preparingProgress(false).percent), percent);
}

void TestCoinPolling::workerErrorSetsCode24()
{
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    FakePoolClient* gpu = clients->gpu("xmr");
    gpu->setWorkers({0, 1}, {"running", "running"});
    gpu->setWorkerHashrate(0, 10);
    gpu->setWorkerHashrate(1, 20);
    coin->pollClients();
    QCOMPARE(coin->gpuDeviceHashrate(1), quint64(20));

    gpu->setWorkers({0, 1}, {"ERROR: device lost", "running"});
    gpu->setWorkerHashrate(1, 99);
    coin->pollClients();
    QCOMPARE(int(coin->lastErrorCode()), 24);
    QCOMPARE(int(coin->preparingProgress(false).stage), 0);
    QCOMPARE(coin->gpuDeviceHashrate(1), quint64(20));
}

// A failed graphics side polled for a minute (two polls a second): each worker's status is
// written once per change, not at every poll.
void TestCoinPolling::workerStatusesLoggedOncePerChange()
{
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    FakePoolClient* gpu = clients->gpu("xmr");
    OrvantaTest::LogCapture log;
    gpu->setWorkers({0, 1}, {"running", "running"});
    coin->pollClients();
    gpu->setWorkers({0, 1}, {"ERROR: device lost", "running"});
    for (int poll = 0; poll < 120; ++poll)
        coin->pollClients();
    QCOMPARE(
        log.matching("GPU 0:"),
        (QStringList{log.matching("GPU 0: running").value(0), log.matching("GPU 0: ERROR: device lost").value(0)}));
    QCOMPARE(log.count("GPU 1:"), 1);
    QCOMPARE(log.count("device lost"), 1);
}

void TestCoinPolling::lastShareAge_data()
{
    QTest::addColumn<qint64>("cpuAge");
    QTest::addColumn<qint64>("gpuAge");
    QTest::addColumn<qint64>("shown");

    QTest::newRow("gpu unknown") << qint64(12) << qint64(-1) << qint64(12);
    QTest::newRow("cpu unknown") << qint64(-1) << qint64(7) << qint64(7);
    QTest::newRow("both unknown") << qint64(-1) << qint64(-1) << qint64(-1);
    QTest::newRow("more recent wins") << qint64(12) << qint64(5) << qint64(5);
}

void TestCoinPolling::lastShareAge()
{
    QFETCH(qint64, cpuAge);
    QFETCH(qint64, gpuAge);
    QFETCH(qint64, shown);

    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->startCpu();
    clients->cpu("xmr")->setSecondsSinceLastShare(cpuAge);
    clients->gpu("xmr")->setWorkers({0}, {"running"});
    clients->gpu("xmr")->setSecondsSinceLastShare(gpuAge);
    coin->pollClients();
    QCOMPARE(coin->secondsSinceLastShare(), shown);
}

void TestCoinPolling::difficultyText_data()
{
    QTest::addColumn<quint64>("cpu");
    QTest::addColumn<quint64>("gpu");
    QTest::addColumn<QString>("text");

    QTest::newRow("none and zero") << ~quint64(0) << quint64(0) << "";
    QTest::newRow("both none") << ~quint64(0) << ~quint64(0) << "";
    QTest::newRow("larger wins") << quint64(500) << quint64(300) << "500";
    QTest::newRow("gpu only") << quint64(0) << quint64(700) << "700";
    QTest::newRow("large") << quint64(18446744073709551614ull) << quint64(1) << "18446744073709551614";
}

void TestCoinPolling::difficultyText()
{
    QFETCH(quint64, cpu);
    QFETCH(quint64, gpu);
    QFETCH(QString, text);

    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    clients->cpu("xmr")->setDifficulty(cpu);
    clients->gpu("xmr")->setDifficulty(gpu);
    coin->pollClients();
    QCOMPARE(coin->difficulty(), text);
}

void TestCoinPolling::shareCountersNeverGoDown()
{
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->startCpu();
    FakePoolClient* cpu = clients->cpu("xmr");
    cpu->setShares(40, 2);
    clients->gpu("xmr")->setShares(5, 1); // not mining on graphics, still summed
    coin->pollClients();
    QCOMPARE(coin->goodShares(), quint64(45));
    QCOMPARE(coin->badShares(), quint64(3));

    cpu->setShares(3, 0); // the client restarted and counts from 0
    clients->gpu("xmr")->setShares(0, 0);
    coin->pollClients();
    QCOMPARE(coin->goodShares(), quint64(45));
    QCOMPARE(coin->badShares(), quint64(3));

    // The service's own counts stay until the engine's sum passes them.
    coin->setShares(100, 3, 0, 0);
    cpu->setShares(101, 0);
    coin->pollClients();
    QCOMPARE(coin->goodShares(), quint64(101));

    // Not mining: the counters are left alone.
    coin->stopCpu();
    cpu->setShares(500, 9);
    coin->pollClients();
    QCOMPARE(coin->goodShares(), quint64(101));
}

void TestCoinPolling::cpuReconnectRules()
{
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    FakePoolClient* cpu = clients->cpu("xmr");
    cpu->setState("disconnected");
    coin->pollClients();
    QCOMPARE(cpu->callCount("start"), 0);

    coin->startCpu();
    QCOMPARE(cpu->callCount("start"), 1);
    cpu->setState("disconnected");
    cpu->setMinerStatus("stopped");
    QVERIFY(!coin->isCpuRunning());

    coin->pollClients();
    QCOMPARE(cpu->callCount("start"), 2);
    QCOMPARE(cpu->calls().back().thread, std::this_thread::get_id());
    QVERIFY(coin->isCpuStarting());

    // Still restarting while the client connects: it counts as running.
    cpu->setState("connecting");
    cpu->setMinerStatus("stopped");
    coin->pollClients();
    QVERIFY(coin->isCpuStarting());
    QVERIFY(coin->isCpuRunning());

    cpu->setState("running");
    coin->pollClients();
    QVERIFY(!coin->isCpuStarting());
}

void TestCoinPolling::refusedCpuRestartIsLogged()
{
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->startCpu();
    FakePoolClient* cpu = clients->cpu("xmr");
    cpu->setState("disconnected");
    cpu->setMinerStatus("stopped");
    coin->setCpuCores(0);

    coin->pollClients();
    QCOMPARE(cpu->callCount("start"), 2);
    QVERIFY(!coin->isCpuStarting());
    QVERIFY(!coin->isCpuRunning());
}

void TestCoinPolling::cpuMiningRecoversAfterAWorkerFailure()
{
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    coin->startCpu();
    FakePoolClient* cpu = clients->cpu("xmr");
    cpu->setHashrate(120);
    coin->pollClients();
    QCOMPARE(coin->cpuHashrate().first, 120.0);

    cpu->failWorker("not enough memory");
    coin->pollClients();
    QCOMPARE(cpu->callCount("start"), 2);
    QCOMPARE(cpu->calls().back().cpuThreads, cpu->calls().front().cpuThreads);
    QVERIFY(coin->isCpuRunning());

    cpu->setHashrate(120);
    coin->pollClients();
    QVERIFY(!coin->isCpuStarting());
    QVERIFY(coin->isCpuRunning());
    QCOMPARE(coin->cpuHashrate().first, 120.0);
    QCOMPARE(cpu->callCount("stop"), 0);
}

void TestCoinPolling::gpuReconnectUsesStoredSelection()
{
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    FakePoolClient* gpu = clients->gpu("xmr");
    gpu->setState("disconnected");
    coin->pollClients();
    QCOMPARE(gpu->callCount("start"), 0);
    QVERIFY(!coin->isGpuStarting());

    Settings::instance().setGpuState(QStringLiteral("xmr"), 2, true);
    Settings::instance().setGpuState(QStringLiteral("xmr"), 0, true);
    coin->pollClients();
    QVERIFY(coin->isGpuStarting());
    QTRY_COMPARE(gpu->callCount("start"), 1);
    const auto call = gpu->calls().front();
    QCOMPARE(call.devices, (std::vector<unsigned long>{0, 2}));
    QVERIFY(call.thread != std::this_thread::get_id());

    coin->pollClients(); // the fake runs at once
    QVERIFY(!coin->isGpuStarting());
    QVERIFY(coin->isGpuRunning());
}

void TestCoinPolling::repeatedFailuresWaitLonger_data()
{
    QTest::addColumn<bool>("gpu");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("shown"); // the side's failure while it waits; empty: none

    const QString refusal = QStringLiteral("Invalid address used for login");
    QTest::newRow("processor, worker failure") << false << "worker"
                                               << "Worker failed: CUDA error 700";
    QTest::newRow("processor, login refused") << false << "login" << refusal;
    QTest::newRow("graphics, login refused") << true << "login" << refusal;
    QTest::newRow("graphics, worker failure") << true << "worker"
                                              << "Worker failed: CUDA error 700";
    QTest::newRow("processor, connection lost") << false << "lost" << QString();
}

void TestCoinPolling::repeatedFailuresWaitLonger()
{
    QFETCH(bool, gpu);
    QFETCH(QString, cause);
    QFETCH(QString, shown);
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    FakePoolClient* client = gpu ? clients->gpu("xmr") : clients->cpu("xmr");
    const auto fail = [&] {
        if (cause == "worker")
            client->failWorker("CUDA error 700");
        else if (cause == "login")
            client->refuseLogin("Invalid address used for login");
        else
            client->setState("disconnected");
        // Nothing hashes once the connection ended.
        client->setHashrate(0);
        client->setWorkersHashrate(0);
    };
    const auto starts = [&] { return client->callCount("start"); };
    const auto hash = [&] {
        client->setState("running");
        client->setMinerStatus("running");
        client->setHashrate(50);
        client->setWorkers({0}, {"running"});
        client->setWorkersHashrate(50);
        if (cause == "login")
            client->acceptLogin();
        coin->pollClients();
    };
    if (gpu)
        coin->startGpu({0});
    else
        coin->startCpu();
    QTRY_COMPARE(starts(), 1);

    // The first restart at once; the next waits, long here.
    Coin::setRestartPace(3600 * 1000, 3600 * 1000);
    for (int round = 0; round < 2; ++round) {
        fail();
        coin->pollClients();
        QTRY_COMPARE(starts(), 2);
        coin->pollClients();
    }
    QCOMPARE(starts(), 2);
    // Waiting is restarting, not stopped: the side keeps its place, red with its cause.
    QVERIFY(gpu ? coin->isGpuRunning() : coin->isCpuRunning());
    const QString failure = gpu ? coin->gpuFailure() : coin->cpuFailure();
    QVERIFY2(shown.isEmpty() ? failure.isEmpty() : failure.endsWith(shown), qPrintable(failure));
    QCOMPARE(int(gpu ? coin->gpuState() : coin->cpuState()),
             int(shown.isEmpty() ? MinerState::Running : MinerState::Error));

    // Once its wait is over the side is started again, by one poll: polls while a graphics start
    // still waits for its task would each start it once more.
    Coin::setRestartClock([] { return std::numeric_limits<qint64>::max() / 4; });
    coin->pollClients();
    QTRY_COMPARE(starts(), 3);
    QTRY_COMPARE(client->state(), std::string("running"));
    Coin::setRestartClock({});

    // A side that hashed again starts at once after its next failure.
    hash();
    QCOMPARE(gpu ? coin->gpuFailure() : coin->cpuFailure(), QString());
    QCOMPARE(int(gpu ? coin->gpuState() : coin->cpuState()), int(MinerState::Running));
    Coin::setRestartPace(3600 * 1000, 3600 * 1000);
    fail();
    coin->pollClients();
    QTRY_COMPARE(starts(), 4);

    // Each wait twice the last, up to the longest, on a clock the test sets: a side restarts once
    // its wait is over and not a millisecond before, however loaded the machine.
    hash();
    constexpr int first = 100;
    Coin::setRestartPace(first, 4 * first);
    qint64 now = 7000;
    Coin::setRestartClock([&now] { return now; });
    // A restart done: counted, and the client mining again (a graphics start ends on its task).
    const auto restarted = [&](int count) {
        QElapsedTimer limit;
        limit.start();
        while ((starts() < count || client->state() != "running") && limit.elapsed() < OrvantaTest::waitLimit(5000))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return starts() == count && client->state() == "running";
    };
    int restarts = starts();
    fail();
    coin->pollClients(); // at once after hashing
    QVERIFY(restarted(++restarts));
    for (const int wait : {first, 2 * first, 4 * first, 4 * first}) {
        const qint64 last = now;
        fail();
        for (const int early : {1, wait - 1, wait}) {
            now = last + early;
            coin->pollClients();
        }
        // A graphics start runs on its task: one started too early is given a moment to show.
        if (gpu)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QVERIFY2(starts() == restarts, qPrintable(QStringLiteral("restarted before its %1 ms").arg(wait)));
        now = last + wait + 1;
        coin->pollClients();
        QVERIFY2(restarted(++restarts), qPrintable(QStringLiteral("no restart after %1 ms").arg(wait)));
    }
}

void TestCoinPolling::mergedCoinKeepsForwardedAge()
{
    QSharedPointer<Coin> miner = addSelectedCoin(QStringLiteral("xmr"), 2);
    QSharedPointer<Coin> credited = addSelectedCoin(QStringLiteral("m1"));
    miner->setPoolIndex(1);
    miner->startCpu();
    QVERIFY(credited->isMergedActive());
    clients->cpu("xmr")->setSecondsSinceLastShare(9);

    miner->pollClients();
    credited->pollClients();
    QCOMPARE(miner->secondsSinceLastShare(), qint64(9));
    QCOMPARE(credited->secondsSinceLastShare(), qint64(9));

    miner->stopCpu();
    miner->pollClients();
    QVERIFY(!credited->isMergedActive());
    QCOMPARE(credited->secondsSinceLastShare(), qint64(-1));
}

QTEST_GUILESS_MAIN(TestCoinPolling)
// One timer polls every coin: each coin ticks on its own, and a coin that was shut down no more.
void TestCoinPolling::sharedTickPollsEachCoinUntilShutdown()
{
    QSharedPointer<Coin> xmr = addManagedCoin(QStringLiteral("xmr"));
    QSharedPointer<Coin> aeon = addManagedCoin(QStringLiteral("aeon"));
    QSignalSpy xmrTicks(xmr.data(), &Coin::jobDifficultyChangedSignal);
    QSignalSpy aeonTicks(aeon.data(), &Coin::jobDifficultyChangedSignal);
    QTRY_VERIFY(xmrTicks.count() > 0 && aeonTicks.count() > 0);

    xmr->shutdown();
    xmrTicks.clear();
    aeonTicks.clear();
    QTRY_VERIFY(aeonTicks.count() >= 2);
    QCOMPARE(xmrTicks.count(), 0);
}

// Listing asks every graphics platform: coins made together list the devices once.
void TestCoinPolling::coinsShareOneDeviceListing()
{
    int listings = 0;
    size_t listed = 2;
    Coin::setGpuDeviceListSource([&listings, &listed] {
        ++listings;
        return std::vector<GpuDeviceInfo>(listed);
    });
    const QStringList ids = {"xmr", "aeon", "etc"};
    QList<QSharedPointer<Coin>> coins;
    for (const QString& id : ids) {
        coins << addManagedCoin(id);
        QCOMPARE(coins.last()->gpuCount(), quint16(2));
    }
    QCOMPARE(listings, 1);
    // The drivers' checks settled with other devices: every coin has the new list, read once.
    listed = 3;
    Coin::reloadGpuDevices();
    QCOMPARE(listings, 2);
    for (const QSharedPointer<Coin>& coin : coins)
        QCOMPARE(coin->gpuCount(), quint16(3));
    // A new source is asked again.
    Coin::setGpuDeviceListSource([] { return std::vector<GpuDeviceInfo>(1); });
    QCOMPARE(addManagedCoin(QStringLiteral("zec"))->gpuCount(), quint16(1));
}

#include "TestCoinPolling.moc"
