// The coin list: display order, lookup, the processor-thread check and the sign-in restore.

#include "api/ServerApi.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "FakePoolClient.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using namespace Orvanta;

class TestCoinManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void displayOrder_data();
    void displayOrder();
    void sortedListAndExactLookup();
    void removeMinerAt();
    void threadCheck();
    void signInRestoresPoolsAndMining();
    void exitStopsGpuSelectionWrites();
};

void TestCoinManager::init()
{
    resetCoinSettings();
}

void TestCoinManager::cleanup()
{
    removeAllCoins();
}

void TestCoinManager::displayOrder_data()
{
    QTest::addColumn<QString>("aId");
    QTest::addColumn<bool>("aCustom");
    QTest::addColumn<int>("aOrder");
    QTest::addColumn<QString>("bId");
    QTest::addColumn<bool>("bCustom");
    QTest::addColumn<int>("bOrder");
    QTest::addColumn<bool>("aFirst");

    QTest::newRow("service before custom") << "zzz" << false << 50 << "aaa" << true << 0 << true;
    QTest::newRow("custom after service") << "aaa" << true << 0 << "zzz" << false << 50 << false;
    QTest::newRow("order number") << "zzz" << false << 1 << "aaa" << false << 2 << true;
    QTest::newRow("upper case id first") << "Xmr" << false << 3 << "aeon" << false << 3 << true;
    QTest::newRow("id decides") << "eth" << false << 3 << "etc" << false << 3 << false;
    QTest::newRow("same coin") << "xmr" << false << 3 << "xmr" << false << 3 << false;
}

void TestCoinManager::displayOrder()
{
    QFETCH(QString, aId);
    QFETCH(bool, aCustom);
    QFETCH(int, aOrder);
    QFETCH(QString, bId);
    QFETCH(bool, bCustom);
    QFETCH(int, bOrder);
    QFETCH(bool, aFirst);

    QSharedPointer<Coin> a(new Coin(fakeCoinInfo(aId, 2, aCustom, quint16(aOrder))));
    QSharedPointer<Coin> b(new Coin(fakeCoinInfo(bId, 2, bCustom, quint16(bOrder))));
    QCOMPARE(minerLessThan(a, b), aFirst);
}

void TestCoinManager::sortedListAndExactLookup()
{
    CoinManager* manager = CoinManager::instance();
    addManagedCoin(QStringLiteral("Mine"), 1, true, 0);
    addManagedCoin(QStringLiteral("xmr"), 1, false, 2);
    addManagedCoin(QStringLiteral("aeon"), 1, false, 2);
    addManagedCoin(QStringLiteral("Zec"), 1, false, 2);
    addManagedCoin(QStringLiteral("eth"), 1, false, 1);
    manager->sortCoins();

    QStringList ids;
    for (const QSharedPointer<Coin>& coin : manager->coins())
        ids << coin->info().id;
    QCOMPARE(ids, (QStringList{"eth", "Zec", "aeon", "xmr", "Mine"}));

    QVERIFY(manager->coinById(QStringLiteral("xmr")));
    QVERIFY(!manager->coinById(QStringLiteral("XMR")));
    QVERIFY(manager->coinById(QStringLiteral("mine")));
    QVERIFY(!manager->coinById(QStringLiteral("Mine")));
    QVERIFY(!manager->coinById(QString()));
}

void TestCoinManager::removeMinerAt()
{
    CoinManager* manager = CoinManager::instance();
    QWeakPointer<Coin> gone = addManagedCoin(QStringLiteral("xmr")).toWeakRef();
    addManagedCoin(QStringLiteral("eth"));

    manager->removeMinerAt(-1);
    manager->removeMinerAt(2);
    QCOMPARE(manager->coins().size(), 2);

    manager->removeMinerAt(0);
    QCOMPARE(manager->coins().size(), 1);
    QVERIFY(!manager->coinById(QStringLiteral("xmr")));
    QVERIFY(gone.isNull()); // the manager held the last pointer
    QVERIFY(manager->coinById(QStringLiteral("eth")));
}

void TestCoinManager::threadCheck()
{
    FakePoolClients clients;
    CoinManager* manager = CoinManager::instance();
    QSignalSpy errors(manager, &CoinManager::commonErrorSignal);
    QSharedPointer<Coin> a = addManagedCoin(QStringLiteral("a"));
    QSharedPointer<Coin> b = addManagedCoin(QStringLiteral("b"));
    QSharedPointer<Coin> custom = addManagedCoin(QStringLiteral("custom"), 1, true);
    // Only service coins are wired to the check, as the pool configuration does.
    for (const auto& coin : {a, b}) {
        connect(coin.data(), &Coin::stateChangedSignal, manager, &CoinManager::checkCpuThreads);
        connect(coin.data(), &Coin::cpuCoresChangedSignal, manager, &CoinManager::checkCpuThreads);
    }
    custom->setLogin(QStringLiteral("wallet"));
    for (const auto& coin : {a, b, custom})
        coin->setPoolIndex(0);

    // Nothing mines: every state or thread change clears the warning.
    errors.clear();
    a->setCpuCores(2);
    QCOMPARE(errors.count(), 1);
    QCOMPARE(int(errors.last().at(0).value<Error>()), 0);

    const int ideal = QThread::idealThreadCount();
    a->setCpuCores(quint16(ideal));
    b->setCpuCores(1);
    a->startCpu();
    b->startCpu();
    errors.clear();
    a->pollClients();
    QCOMPARE(errors.count(), 1);
    QCOMPARE(int(errors.last().at(0).value<Error>()), 10);

    b->stopCpu();
    a->pollClients();
    QCOMPARE(int(errors.last().at(0).value<Error>()), 0);

    // A custom miner's own changes say nothing, but its threads count.
    errors.clear();
    custom->setCpuCores(2);
    custom->startCpu();
    custom->pollClients();
    QCOMPARE(errors.count(), 0);
    manager->checkCpuThreads();
    QCOMPARE(int(errors.last().at(0).value<Error>()), 10);
}

void TestCoinManager::signInRestoresPoolsAndMining()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(2));
    QSharedPointer<Coin> xmr = addManagedCoin(QStringLiteral("xmr"));
    xmr->addPool(QStringLiteral("127.0.0.2"), 4444, QStringLiteral("other"));
    QSharedPointer<Coin> idle = addManagedCoin(QStringLiteral("idle"));
    Settings& settings = Settings::instance();
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::PoolIndex, false, 1);
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Running, false, true);
    settings.setGpuState(QStringLiteral("xmr"), 1, true);
    settings.setMinerValue(QStringLiteral("idle"), SettingsKey::PoolIndex, false, QStringLiteral("junk"));

    emit ServerApi::instance()->loggedInSignal();
    QCOMPARE(xmr->poolIndex(), quint8(1));
    QCOMPARE(idle->poolIndex(), quint8(0));
    QCOMPARE(clients.cpu("xmr")->request().host, std::string("127.0.0.2"));
    QCOMPARE(clients.cpu("xmr")->callCount("start"), 1);
    QTRY_COMPARE(clients.gpu("xmr")->callCount("start"), 1);
    QCOMPARE(clients.gpu("xmr")->calls().front().devices, std::vector<unsigned long>{1});
    QCOMPARE(clients.cpu("idle")->callCount("start"), 0);

    // Signing out stops every coin and clears its stored graphics selection.
    emit ServerApi::instance()->loggedOutSignal();
    QVERIFY(!xmr->isCpuRunning());
    QCOMPARE(settings.minerValue(QStringLiteral("xmr"), SettingsKey::Running, false).toBool(), false);
    QCOMPARE(settings.gpuState(QStringLiteral("xmr"), 1), false);
}

// Last: the exiting flag cannot be cleared again in this process.
void TestCoinManager::exitStopsGpuSelectionWrites()
{
    FakePoolClients clients;
    FakeGpuDevices devices(FakeGpuDevices::all(1));
    QSharedPointer<Coin> xmr = addSelectedCoin(QStringLiteral("xmr"));
    xmr->startGpu({0});
    QTRY_VERIFY(xmr->isGpuRunning());

    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    xmr->stopGpu(false);
    QCOMPARE(Settings::instance().gpuState(QStringLiteral("xmr"), 0), true);
}

QTEST_GUILESS_MAIN(TestCoinManager)
#include "TestCoinManager.moc"
