// The coin record: status texts, hash-rate units, setters and merged mining.

#include "api/ServerApi.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "FakePoolClient.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace Orvanta;

class TestCoin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formatHashrate_data();
    void formatHashrate();
    void cpuStatusText_data();
    void cpuStatusText();
    void gpuWorkerTexts_data();
    void gpuWorkerTexts();
    void deviceStateIgnoresOtherWorkers();
    void settersSignalOnlyOnChange();
    void alwaysSignallingSetters();
    void lastErrorCodes();
    void loginOfServiceAndCustomCoins();
    void poolList();
    void supportedGpusByFamily();
    void gpuBusyAcrossCoins();
    void gpuBusyOnlyWhileSomethingRuns_data();
    void gpuBusyOnlyWhileSomethingRuns();
    void failedGpuStartLeavesOtherCoinsFree();
    void mergedMiningNotifyAndForward();
    void setVisibleWritesOnlyChanges();
    void setVisibleRefusedForRankingHead();
};

void TestCoin::init()
{
    resetCoinSettings();
}

void TestCoin::cleanup()
{
    removeAllCoins();
}

void TestCoin::formatHashrate_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("unit");

    QTest::newRow("zero") << 0.0 << 0.0 << "H/s";
    QTest::newRow("1000 stays") << 1000.0 << 1000.0 << "H/s";
    QTest::newRow("just above 1000") << 1000.5 << 1.0005 << "kH/s";
    QTest::newRow("mega") << 2500000.0 << 2.5 << "MH/s";
    QTest::newRow("giga") << 3.2e9 << 3.2 << "GH/s";
    QTest::newRow("beyond giga stays giga") << 5e12 << 5000.0 << "GH/s";
    QTest::newRow("very large") << 1e30 << 1e21 << "GH/s";
    QTest::newRow("infinite") << qInf() << qInf() << "GH/s";
}

void TestCoin::formatHashrate()
{
    QFETCH(double, rate);
    QFETCH(double, value);
    QFETCH(QString, unit);

    const QPair<double, QString> shown = Coin::formatHashrate(rate);
    QCOMPARE(shown.second, unit);
    if (qIsInf(value))
        QVERIFY(qIsInf(shown.first));
    else
        QVERIFY(std::abs(shown.first - value) <= 1e-9 * std::max(1.0, value));
}

void TestCoin::cpuStatusText_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("running");

    QTest::newRow("running") << "running" << true;
    QTest::newRow("waiting") << "waiting for a job" << true;
    QTest::newRow("warming up") << "warming up (42%)" << true;
    QTest::newRow("stopped") << "stopped" << false;
    QTest::newRow("starting") << "starting" << false;
    QTest::newRow("error") << "ERROR: no memory" << false;
    QTest::newRow("case matters") << "Running" << false;
}

void TestCoin::cpuStatusText()
{
    QFETCH(QString, status);
    QFETCH(bool, running);

    FakePoolClients clients;
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));
    QVERIFY(clients.cpu("xmr"));
    clients.cpu("xmr")->setMinerStatus(status.toStdString());

    QCOMPARE(coin->isCpuRunning(), running);
    QCOMPARE(coin->cpuState(), running ? MinerState::Running : MinerState::Idle);
}

void TestCoin::gpuWorkerTexts_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("state");

    QTest::newRow("no workers") << QStringList() << false << 1;
    QTest::newRow("running and error") << QStringList{"running", "ERROR: out of memory"} << true << 3;
    QTest::newRow("running and stopped") << QStringList{"running", "stopped"} << true << 2;
    QTest::newRow("stopped") << QStringList{"stopped", "stopped"} << false << 1;
    QTest::newRow("building DAG") << QStringList{"building DAG"} << true << 2;
    QTest::newRow("calibrating") << QStringList{"calibrating 40%"} << true << 2;
    QTest::newRow("waiting for DAG") << QStringList{"waiting for GPU DAG build"} << false << 1;
    QTest::newRow("error only") << QStringList{"ERROR: lost"} << false << 3;
}

void TestCoin::gpuWorkerTexts()
{
    QFETCH(QStringList, texts);
    QFETCH(bool, running);
    QFETCH(int, state);

    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(2));
    QSharedPointer<Coin> coin = addSelectedCoin(QStringLiteral("xmr"));

    std::vector<unsigned long> ids;
    std::vector<std::string> statuses;
    for (int i = 0; i < texts.size(); ++i) {
        ids.push_back((unsigned long)i);
        statuses.push_back(texts.at(i).toStdString());
    }
    clients.gpu("xmr")->setWorkers(ids, statuses);

    QCOMPARE(coin->isGpuRunning(), running);
    QCOMPARE(int(coin->gpuState()), state);
    for (int i = 0; i < texts.size(); ++i) {
        const bool deviceRunning =
            texts.at(i) == "running" || texts.at(i) == "building DAG" || texts.at(i).contains("calibrating");
        QCOMPARE(coin->isGpuDeviceRunning(quint16(i)), deviceRunning);
        const int deviceState = texts.at(i).contains("ERROR") ? 3 : deviceRunning ? 2 : 1;
        QCOMPARE(int(coin->gpuDeviceState(quint16(i))), deviceState);
    }
}

void TestCoin::deviceStateIgnoresOtherWorkers()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(3));
    QSharedPointer<Coin> coin = addManagedCoin(QStringLiteral("xmr"));
    QCOMPARE(int(coin->gpuState()), 1); // no client yet
    coin->setPoolIndex(0);

    clients.gpu("xmr")->setWorkers({0}, {"ERROR: device lost"});
    QCOMPARE(int(coin->gpuDeviceState(0)), 3);
    QCOMPARE(int(coin->gpuDeviceState(2)), 1);
    QVERIFY(!coin->isGpuDeviceRunning(2));
    // Mismatched engine lists: a device without a text is not running.
    clients.gpu("xmr")->setWorkers({0, 1}, {"running"});
    QVERIFY(!coin->isGpuDeviceRunning(1));
}

void TestCoin::settersSignalOnlyOnChange()
{
    Coin coin(fakeCoinInfo(QStringLiteral("xmr")));
    QSignalSpy balance(&coin, &Coin::balanceChangedSignal);
    QSignalSpy shares(&coin, &Coin::sharesChangedSignal);
    QSignalSpy cores(&coin, &Coin::cpuCoresChangedSignal);
    QSignalSpy workers(&coin, &Coin::workersCountChangedSignal);

    coin.setBalance(0, 0);
    QCOMPARE(balance.count(), 0);
    coin.setBalance(5, 0);
    coin.setBalance(5, 0);
    coin.setBalance(5, -2);
    QCOMPARE(balance.count(), 2);
    QCOMPARE(coin.unconfirmedBalance(), qint64(-2));

    coin.setShares(0, 0, 0.0, 0.0);
    QCOMPARE(shares.count(), 0);
    coin.setShares(4, 1, 2.5, 0.5);
    coin.setShares(4, 1, 2.5, 0.5);
    QCOMPARE(shares.count(), 1);
    // A NaN amount never equals itself, so it counts as a change every time.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    coin.setShares(4, 1, nan, 0.5);
    coin.setShares(4, 1, nan, 0.5);
    QCOMPARE(shares.count(), 3);
    coin.setGoodShares(4);
    coin.setBadShares(1);
    QCOMPARE(shares.count(), 3);
    coin.setGoodShares(7);
    coin.setBadShares(2);
    QCOMPARE(shares.count(), 5);

    coin.setCpuCores(1);
    QCOMPARE(cores.count(), 0);
    coin.setCpuCores(3);
    coin.setCpuCores(3);
    QCOMPARE(cores.count(), 1);
    QCOMPARE(Settings::instance().minerValue(QStringLiteral("xmr"), SettingsKey::Speed, false).toInt(), 3);

    coin.setWorkersCount(0);
    coin.setWorkersCount(2);
    coin.setWorkersCount(2);
    QCOMPARE(workers.count(), 1);
}

void TestCoin::alwaysSignallingSetters()
{
    Coin coin(fakeCoinInfo(QStringLiteral("xmr")));
    QSignalSpy reward(&coin, &Coin::rewardMethodChangedSignal);
    QSignalSpy shares(&coin, &Coin::sharesChangedSignal);
    QSignalSpy state(&coin, &Coin::stateChangedSignal);

    coin.setRewardMethod(QStringLiteral("PPLNS"));
    coin.setRewardMethod(QStringLiteral("PPLNS"));
    QCOMPARE(reward.count(), 2);

    coin.setSecondsSinceLastShare(7);
    coin.setSecondsSinceLastShare(7);
    QCOMPARE(shares.count(), 2);

    coin.setMergedActive(true);
    QVERIFY(coin.isMergedActive());
    QCOMPARE(coin.secondsSinceLastShare(), qint64(7));
    coin.setMergedActive(false);
    QCOMPARE(coin.secondsSinceLastShare(), qint64(-1));
    QVERIFY(coin.difficulty().isEmpty());
    QCOMPARE(state.count(), 2);
}

void TestCoin::lastErrorCodes()
{
    Coin coin(fakeCoinInfo(QStringLiteral("xmr")));
    QStringList order;
    connect(&coin, &Coin::lastErrorChangedSignal, [&] { order << "lastError"; });
    connect(&coin, &Coin::preparingErrorChangedSignal, [&] { order << "preparingError"; });

    coin.setLastError(QStringLiteral("not enough disk space"));
    QCOMPARE(int(coin.lastErrorCode()), 20);
    coin.setLastError(QStringLiteral("kernel failed"));
    QCOMPARE(int(coin.lastErrorCode()), 21);
    QCOMPARE(coin.lastError(), QStringLiteral("kernel failed"));
    QCOMPARE(order, (QStringList{"lastError", "preparingError", "lastError", "preparingError"}));

    coin.setLastErrorCode(Error::GpuError);
    coin.resetStatistics();
    QCOMPARE(int(coin.lastErrorCode()), 24);
    QVERIFY(coin.lastError().isEmpty());
}

void TestCoin::loginOfServiceAndCustomCoins()
{
    Coin service(fakeCoinInfo(QStringLiteral("xmr")));
    service.setLogin(QStringLiteral("other@example.org"));
    QCOMPARE(service.login(), QStringLiteral("miner@example.org"));
    QVERIFY(!Settings::instance().minerValue(QStringLiteral("xmr"), SettingsKey::Login, false).isValid());

    Coin custom(fakeCoinInfo(QStringLiteral("mypool"), 2, true));
    custom.setLogin(QStringLiteral("wallet.worker"));
    QCOMPARE(custom.login(), QStringLiteral("wallet.worker"));
    QCOMPARE(Settings::instance().minerValue(QStringLiteral("mypool"), SettingsKey::Login, true).toString(),
             QStringLiteral("wallet.worker"));
}

void TestCoin::poolList()
{
    Coin coin(fakeCoinInfo(QStringLiteral("xmr")));
    QVERIFY(!coin.hasMergedPools());
    QVERIFY(coin.mergedPoolNames().isEmpty());
    QCOMPARE(coin.poolIndex(), quint8(255));
    QVERIFY(coin.currentPoolUrl().isEmpty());

    coin.addPool(QStringLiteral("pool.example.org"), 3333, QString());
    QVERIFY(coin.mergedPoolNames().isEmpty());
    coin.addPool(QStringLiteral("a.example.org"), 4444, QStringLiteral("a"));
    coin.addPool(QStringLiteral("b.example.org"), 5555, QStringLiteral("b"));
    QVERIFY(coin.hasMergedPools());
    QCOMPARE(coin.mergedPoolNames(), (QStringList{"a", "b"}));
    QCOMPARE(coin.poolIndexOf(QStringLiteral("b")), quint8(2));
    QCOMPARE(coin.poolIndexOf(QStringLiteral("zzz")), quint8(0));
    coin.clearPools();
    QVERIFY(!coin.hasMergedPools());
}

void TestCoin::supportedGpusByFamily()
{
    std::vector<GpuDeviceInfo> list{{"(CUDA) big", {"cryptonight", "ethereum"}},
                                    {"(OpenCL) small", {"cryptonight", "randomx"}},
                                    {"(OpenCL) lite", {"cryptonight-lite"}}};
    FakeGpuDevices devices(list);

    Coin none(fakeCoinInfo(QStringLiteral("none"), 0));
    QVERIFY(none.supportedGpus().isEmpty());
    QVERIFY(none.allGpusBusy());

    QCOMPARE(Coin(fakeCoinInfo(QStringLiteral("eth"), 6)).supportedGpus(), (QVector<quint64>{0}));
    QCOMPARE(Coin(fakeCoinInfo(QStringLiteral("xmr"), 3)).supportedGpus(), (QVector<quint64>{0, 1}));
    QCOMPARE(Coin(fakeCoinInfo(QStringLiteral("aeon"), 4)).supportedGpus(), (QVector<quint64>{2}));
    QCOMPARE(Coin(fakeCoinInfo(QStringLiteral("rx"), 7)).supportedGpus(), (QVector<quint64>{1}));

    Coin eth(fakeCoinInfo(QStringLiteral("eth"), 6));
    QCOMPARE(eth.gpuCount(), quint16(3));
    QCOMPARE(eth.gpuName(1), QStringLiteral("(OpenCL) small"));
    QVERIFY(eth.gpuName(3).isEmpty());
    QCOMPARE(eth.gpuDeviceHashrate(7), quint64(0));
}

void TestCoin::gpuBusyAcrossCoins()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(2));
    QSharedPointer<Coin> a = addSelectedCoin(QStringLiteral("a"));
    QSharedPointer<Coin> b = addSelectedCoin(QStringLiteral("b"));

    QVERIFY(!Coin::isGpuBusy(0));
    QVERIFY(!a->allGpusBusy());

    clients.gpu("b")->setWorkers({1}, {"running"});
    QVERIFY(!Coin::isGpuBusy(0));
    QVERIFY(Coin::isGpuBusy(1));
    QVERIFY(!a->allGpusBusy());

    // The asking coin's own devices count.
    clients.gpu("a")->setWorkers({0}, {"running"});
    QVERIFY(Coin::isGpuBusy(0));
    QVERIFY(a->allGpusBusy());
    QCOMPARE(b->runningGpuCount(), quint16(1));
    QCOMPARE(a->runningGpuCount(), quint16(1));
}

void TestCoin::gpuBusyOnlyWhileSomethingRuns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("busy");

    QTest::newRow("starting") << "starting" << true;
    QTest::newRow("running") << "running" << true;
    QTest::newRow("building DAG") << "building DAG" << true;
    QTest::newRow("calibrating") << "calibrating 40%" << true;
    QTest::newRow("worker failed") << "ERROR: hang" << false;
    QTest::newRow("start refused") << "ERROR: Error while initializing OpenCL (API Error)" << false;
    QTest::newRow("stopped") << "stopped" << false;
}

void TestCoin::gpuBusyOnlyWhileSomethingRuns()
{
    QFETCH(QString, text);
    QFETCH(bool, busy);
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(2));
    QSharedPointer<Coin> a = addSelectedCoin(QStringLiteral("a"));
    QSharedPointer<Coin> b = addSelectedCoin(QStringLiteral("b"));
    clients.gpu("a")->setWorkers({1, 0}, {"running", text.toStdString()});

    QCOMPARE(Coin::isGpuBusy(0), busy);
    QVERIFY(Coin::isGpuBusy(1));
    QCOMPARE(b->allGpusBusy(), busy);
}

void TestCoin::failedGpuStartLeavesOtherCoinsFree()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(1));
    QSharedPointer<Coin> a = addSelectedCoin(QStringLiteral("a"));
    QSharedPointer<Coin> b = addSelectedCoin(QStringLiteral("b"));
    clients.gpu("a")->setMinerStartError("Error while initializing OpenCL (API Error)");

    a->startGpu({0});
    QTRY_COMPARE(a->gpuState(), MinerState::Error);
    a->pollClients();
    QCOMPARE(a->gpuState(), MinerState::Error);
    QVERIFY(!Coin::isGpuBusy(0));
    QVERIFY(!b->allGpusBusy());

    // Once b runs on the device it is taken, for the failed coin as well.
    b->startGpu({0});
    QTRY_VERIFY(b->isGpuDeviceRunning(0));
    QVERIFY(Coin::isGpuBusy(0));
    QVERIFY(a->allGpusBusy());
}

void TestCoin::mergedMiningNotifyAndForward()
{
    FakePoolClients clients;
    QSharedPointer<Coin> miner = addManagedCoin(QStringLiteral("xmr"), 2);
    QSharedPointer<Coin> credited = addManagedCoin(QStringLiteral("m1"));

    miner->notifyMergedCoin(true); // poolIndex 255: nothing selected
    QVERIFY(!credited->isMergedActive());
    miner->setPoolIndex(0);
    miner->notifyMergedCoin(true);
    miner->forwardLastShare(12);
    QVERIFY(!credited->isMergedActive());
    QCOMPARE(credited->secondsSinceLastShare(), qint64(-1));

    miner->setPoolIndex(1);
    QSignalSpy state(credited.data(), &Coin::stateChangedSignal);
    miner->notifyMergedCoin(true);
    QVERIFY(credited->isMergedActive());
    QCOMPARE(state.count(), 1);
    miner->forwardLastShare(12);
    QCOMPARE(credited->secondsSinceLastShare(), qint64(12));
    miner->notifyMergedCoin(false);
    QVERIFY(!credited->isMergedActive());
    QCOMPARE(credited->secondsSinceLastShare(), qint64(-1));
}

void TestCoin::setVisibleWritesOnlyChanges()
{
    Coin coin(fakeCoinInfo(QStringLiteral("xmr")));
    QVERIFY(coin.isVisible());
    coin.setVisible(true);
    QVERIFY(!Settings::instance().minerValue(QStringLiteral("xmr"), SettingsKey::Visible, false).isValid());

    coin.setVisible(false);
    QVERIFY(!coin.isVisible());
    // The stored value reads false already (no value), so nothing is written.
    QVERIFY(!Settings::instance().minerValue(QStringLiteral("xmr"), SettingsKey::Visible, false).isValid());
    coin.setVisible(true);
    QCOMPARE(Settings::instance().minerValue(QStringLiteral("xmr"), SettingsKey::Visible, false).toBool(), true);
}

void TestCoin::setVisibleRefusedForRankingHead()
{
    Coin head(fakeCoinInfo(QStringLiteral("eth")));
    Coin second(fakeCoinInfo(QStringLiteral("etc")));
    ServerApi::instance()->parseProfitData(QJsonArray{QStringLiteral("eth"), QStringLiteral("etc")});

    head.setVisible(false);
    QVERIFY(head.isVisible());
    QVERIFY(!Settings::instance().minerValue(QStringLiteral("eth"), SettingsKey::Visible, false).isValid());

    second.setVisible(false);
    QVERIFY(!second.isVisible());
    ServerApi::instance()->parseProfitData(QJsonArray{QStringLiteral("etc")});
    second.setVisible(true);
    QVERIFY(!second.isVisible());
}

QTEST_GUILESS_MAIN(TestCoin)
#include "TestCoin.moc"
