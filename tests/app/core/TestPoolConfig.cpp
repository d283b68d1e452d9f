// Applying the service's pool configuration to the coin list, its cache and the hardware summary.

#include "api/DownloadManager.h"
#include "api/ServerApi.h"
#include "api/ServiceLimits.h"
#include "core/CoinManager.h"
#include "core/Diagnostics.h"
#include "core/Logger.h"
#include "core/PoolConfig.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "FakePoolClient.h"
#include "FakeRestService.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace Orvanta;

namespace {

QVariantMap fixture(const QString& name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("data/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
}

QString cachePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("pools.config"));
}

QStringList coinIds()
{
    QStringList ids;
    for (const QSharedPointer<Coin>& coin : CoinManager::instance()->coins())
        ids << coin->info().id;
    return ids;
}

// The list signals of one application, in the order they came: "added 2", "changed 0", ...
class SignalLog : public QObject
{
public:
    SignalLog()
    {
        CoinManager* manager = CoinManager::instance();
        const auto note = [this](const char* what) {
            return [this, what](int row) { events << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(row); };
        };
        connect(manager, &CoinManager::minerAddedSignal, this, note("added"));
        connect(manager, &CoinManager::minerChangedSignal, this, note("changed"));
        connect(manager, &CoinManager::poolListUpdatedSignal, this, note("pools"));
        connect(manager, &CoinManager::minerRemovedSignal, this, note("removed"));
        connect(manager, &CoinManager::initialized, this, [this] { events << QStringLiteral("initialized"); });
        connect(manager, &CoinManager::devFeePoolChangedSignal, this,
                [this](const QUrl& pool) { events << QStringLiteral("fee ") + pool.toString(); });
    }
    int count(const QString& prefix) const
    {
        return int(std::count_if(events.begin(), events.end(), [&](const QString& e) { return e.startsWith(prefix); }));
    }
    QStringList events;
};

// What the coin table model does with a vanished coin: it stops it and removes its row.
class RemovingReceiver : public QObject
{
public:
    RemovingReceiver()
    {
        connect(CoinManager::instance(), &CoinManager::minerRemovedSignal, this, [this](int row) {
            CoinManager* manager = CoinManager::instance();
            const QList<QSharedPointer<Coin>>& coins = manager->coins();
            removed << (row >= 0 && row < coins.size() ? coins.at(row)->info().id : QString());
            manager->removeMinerAt(row);
        });
    }
    QStringList removed;
};

// A document of that many coins "c00000", "c00001", ... of one family.
QVariantMap manyCoins(int coins)
{
    QVariantMap document;
    for (int i = 0; i < coins; ++i) {
        document.insert(QStringLiteral("c%1").arg(i, 5, 10, QLatin1Char('0')),
                        QVariantMap{{"ticker", QStringLiteral("C%1").arg(i)},
                                    {"family", "cryptonightXMR"},
                                    {"server", QVariantMap{{"ip", "127.0.0.1"}, {"stratumPort", 3333}}}});
    }
    return document;
}

int openDescriptors()
{
    return int(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

// A start with the cached configuration under a low limit of open files: the coins are listed
// and each writes a line of its own, then the process reports what it holds.
int runHelperRole(int argc, char** argv, const QString& role)
{
    if (role != QLatin1String("many-cached-coins") || argc < 2)
        return 2;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 3;
    limit.rlim_cur = 256;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 3;
    QCoreApplication app(argc, argv);
    Settings::instance().setValue(SettingsKey::RestServer, QString::fromLocal8Bit(argv[1]));
    FakePoolClients clients;
    CoinManager* manager = CoinManager::instance();
    QSignalSpy applied(manager, &CoinManager::poolConfigAppliedSignal);
    manager->loadPoolConfig();
    if (applied.isEmpty() && !applied.wait(60000))
        return 4;
    for (const QSharedPointer<Coin>& coin : manager->coins())
        Logger::warning(coin->info().id, QStringLiteral("CPU: no pool client to start"));
    QTemporaryFile probe;
    std::printf("coins %d descriptors %d probe %d\n", int(manager->coins().size()), openDescriptors(),
                int(probe.open()));
    return 0;
}

enum RefusedCase { TooManyCoins, CacheTooLarge, CacheIsFolder, CacheIsPipe };

enum FamilyChangeCase { ProcessorMining, GraphicsMining, NewFamilyRefused, GraphicsRefused, StartsHeld, FamilyKept };

// One coin "xmr" of that family on one pool.
QVariantMap oneCoinOf(const char* family)
{
    return {{"xmr",
             QVariantMap{{"ticker", "XMR"},
                         {"family", family},
                         {"server", QVariantMap{{"ip", "xmr.pool.test"}, {"stratumPort", 4444}}}}}};
}

} // namespace

class TestPoolConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void skippedKeysAndOrder();
    void conversionsAndCaps_data();
    void conversionsAndCaps();
    void familyTable_data();
    void familyTable();
    void storedCoinSettingsAreRead();
    void secondDocumentChangesNotAdds();
    void familyChangeVanishedCoinAndSharedTicker();
    void tickerOfACoinThatLeft();
    void familyChangeWhileMining_data();
    void familyChangeWhileMining();
    void cacheRoundTripAndStart();
    void emptyCacheStillLoadsCustomMiners();
    void hardwareSummaryPostedToTheService();
    void manyCoinsCostEachCoinAFewReads();
    void largeConfigurationAppliesAcrossTurns();
    void startsWithManyCachedCoinsUnderLowFileLimit();
    void refusedWhole_data();
    void refusedWhole();
    void configurationAtTheBoundIsTaken();
    void coinThatThrowsIsLeftOut();

private:
    OrvantaTest::FakeRestService m_rest;
    std::unique_ptr<FakePoolClients> m_clients;
};

void TestPoolConfig::initTestCase()
{
    QVERIFY(m_rest.listen());
    m_rest.setReply(QStringLiteral("/api/2.4/workerConf"), {});
    Settings::instance().setValue(SettingsKey::RestServer, m_rest.url().toString());
}

void TestPoolConfig::init()
{
    resetCoinSettings();
    QFile::remove(cachePath());
    m_clients = std::make_unique<FakePoolClients>();
}

void TestPoolConfig::cleanup()
{
    removeAllCoins();
    m_clients.reset();
}

void TestPoolConfig::skippedKeysAndOrder()
{
    OrvantaTest::LogCapture log;
    SignalLog signalLog;
    CoinManager::instance()->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);

    // No coin for the currencies, the empty key or the fee pool; "DevFeeCC" is another key.
    // Sorted by order number, then by id.
    const QStringList expected = {"zec", "xmr", "aeon", "etc", "loki", "msr", "xhv", "DevFeeCC"};
    QCOMPARE(coinIds(), expected);
    QCOMPARE(log.count(QStringLiteral("Unknown hash family: Cryptonight")), 1);
    for (const char* hostile : {"../evil", "a/b", "c\\d", ".hidden"}) {
        QVERIFY(!CoinManager::instance()->coinById(QLatin1String(hostile)));
        QCOMPARE(log.count(QStringLiteral("Refused coin id: %1").arg(QLatin1String(hostile))), 1);
    }

    QStringList events = {QStringLiteral("fee stratum+tcp://fee.pool.test:3333"), QStringLiteral("initialized")};
    for (int row = 0; row < expected.size(); ++row)
        events << QStringLiteral("added %1").arg(row);
    QCOMPARE(signalLog.events, events);
    QCOMPARE(CoinManager::instance()->devFeePool(), QUrl(QStringLiteral("stratum+tcp://fee.pool.test:3333")));
    QCOMPARE(log.count(QStringLiteral("Loading miners...")), 1);
    QCOMPARE(log.count(QStringLiteral("Miners loaded successfully")), 1);
}

void TestPoolConfig::conversionsAndCaps_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("ticker");
    QTest::addColumn<int>("precision");
    QTest::addColumn<int>("withdrawType");
    QTest::addColumn<bool>("tbOnly");
    QTest::addColumn<int>("orderNumber");
    QTest::addColumn<QString>("pool");

    QTest::newRow("precision capped, tb_only missing") << "xmr"
                                                       << "XMR" << 12 << 2 << true << 1 << "xmr.pool.test:4444";
    QTest::newRow("precision 12 kept, ETC never tb only") << "etc"
                                                          << "ETC" << 12 << 0 << false << 2 << "etc.pool.test:8008";
    QTest::newRow("AEON never tb only") << "aeon"
                                        << "AEON" << 0 << 0 << false << 2 << "aeon.pool.test:5000";
    QTest::newRow("texts for numbers give 0, low byte") << "zec"
                                                        << "ZEC" << 0 << 1 << false << 0 << "zec.pool.test:0";
}

void TestPoolConfig::conversionsAndCaps()
{
    QFETCH(QString, id);
    CoinManager::instance()->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);
    const QSharedPointer<Coin> coin = CoinManager::instance()->coinById(id);
    QVERIFY(coin);
    const CoinInfo& info = coin->info();
    QTEST(info.ticker, "ticker");
    QTEST(int(info.precision), "precision");
    QTEST(int(info.withdrawType), "withdrawType");
    QTEST(info.tbOnly, "tbOnly");
    QTEST(int(info.orderNumber), "orderNumber");
    QVERIFY(!info.isCustom);
    const QUrl pool = coin->currentPoolUrl();
    QTEST(QStringLiteral("%1:%2").arg(pool.host()).arg(pool.port(0)), "pool");
}

void TestPoolConfig::familyTable_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("family");
    QTest::newRow("cryptonight") << "xmr" << 1;
    QTest::newRow("cryptonightXMR") << "msr" << 2;
    QTest::newRow("CryptonightR") << "xhv" << 3;
    QTest::newRow("cryptonight-lite") << "aeon" << 4;
    QTest::newRow("equihash") << "zec" << 5;
    QTest::newRow("ethereum") << "etc" << 6;
    QTest::newRow("randomx") << "loki" << 7;
    QTest::newRow("unknown text") << "bad" << 0;
    QTest::newRow("refused id") << "../evil" << 0;
}

void TestPoolConfig::familyTable()
{
    QFETCH(QString, id);
    QFETCH(int, family);
    CoinManager::instance()->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);
    QCOMPARE(int(hashFamilyOf(id)), family);
    if (const QSharedPointer<Coin> coin = CoinManager::instance()->coinById(id))
        QCOMPARE(int(coin->info().family), family);
}

void TestPoolConfig::storedCoinSettingsAreRead()
{
    Settings& settings = Settings::instance();
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Visible, false, false);
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::PoolIndex, false, 2);
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Speed, false, 3);
    CoinManager::instance()->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);

    const QSharedPointer<Coin> xmr = CoinManager::instance()->coinById(QStringLiteral("xmr"));
    QCOMPARE(xmr->isVisible(), false);
    QCOMPARE(int(xmr->cpuCores()), 3);
    // Merged pools follow the coin's own in key order, named by their keys.
    QCOMPARE(xmr->mergedPoolNames(), QStringList({"aa", "zb"}));
    QCOMPARE(int(xmr->poolIndex()), 2);
    QCOMPARE(xmr->currentPoolUrl().host(), QStringLiteral("zb.pool.test"));
    QVERIFY(m_clients->cpu(QStringLiteral("xmr")));

    // Without stored values: "showByDefault" and one thread.
    const QSharedPointer<Coin> etc = CoinManager::instance()->coinById(QStringLiteral("etc"));
    QCOMPARE(etc->isVisible(), false);
    QCOMPARE(int(etc->cpuCores()), 1);
    QCOMPARE(int(etc->poolIndex()), 0);
    QVERIFY(!settings.value(SettingsKey::DagDir).toString().isEmpty());
}

void TestPoolConfig::secondDocumentChangesNotAdds()
{
    const QVariantMap document = fixture(QStringLiteral("poolconfig-first.json"));
    CoinManager::instance()->applyPoolConfig(document, true);
    const QList<QSharedPointer<Coin>> before = CoinManager::instance()->coins();

    SignalLog signalLog;
    CoinManager::instance()->applyPoolConfig(document, true);
    QStringList events = {QStringLiteral("initialized")};
    for (int row = 0; row < before.size(); ++row)
        events << QStringLiteral("changed %1").arg(row) << QStringLiteral("pools %1").arg(row);
    QCOMPARE(signalLog.events, events);
    QCOMPARE(CoinManager::instance()->coins(), before);
}

// Applying a configuration over coins already listed, and a poll of every coin, read each coin's
// processor state a few times, not once for every other coin (20,000 coins took minutes).
void TestPoolConfig::manyCoinsCostEachCoinAFewReads()
{
    const int coins = 300;
    QVariantMap document;
    for (int i = 0; i < coins; ++i) {
        document.insert(QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')),
                        QVariantMap{{"ticker", QStringLiteral("C%1").arg(i)},
                                    {"family", "cryptonightXMR"},
                                    {"server", QVariantMap{{"ip", "127.0.0.1"}, {"stratumPort", 3333}}}});
    }
    CoinManager* manager = CoinManager::instance();
    manager->applyPoolConfig(document, true);
    auto reads = [this] {
        int total = 0;
        for (const QSharedPointer<Coin>& coin : CoinManager::instance()->coins()) {
            if (const FakePoolClient* client = m_clients->cpu(coin->info().id))
                total += client->statusReads();
        }
        return total;
    };
    const int before = reads();
    QSignalSpy checks(manager, &CoinManager::commonErrorSignal);
    manager->applyPoolConfig(document, true);
    QCOMPARE(checks.count(), 1);
    for (const QSharedPointer<Coin>& coin : manager->coins())
        coin->pollClients();
    QCOMPARE(manager->coins().size(), coins);
    const int perCoin = (reads() - before) / coins;
    QVERIFY2(perCoin <= 10, qPrintable(QString::number(perCoin)));
}

void TestPoolConfig::largeConfigurationAppliesAcrossTurns()
{
    const int coins = ServiceLimits::PoolCoinsPerBatch + 200;
    QVariantMap document;
    for (int i = 0; i < coins; ++i) {
        document.insert(QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')),
                        QVariantMap{{"ticker", QStringLiteral("C%1").arg(i)},
                                    {"family", "cryptonightXMR"},
                                    {"server", QVariantMap{{"ip", "127.0.0.1"}, {"stratumPort", 3333}}}});
    }
    CoinManager* manager = CoinManager::instance();
    SignalLog signalLog;
    // What the list holds as each application ends.
    QList<QStringList> listed;
    connect(manager, &CoinManager::poolConfigAppliedSignal, this, [&listed] { listed << coinIds(); });
    manager->applyPoolConfig(document, true);
    // Not all at once, and no row announced before the whole list is there.
    QVERIFY(manager->coins().size() < coins);
    QCOMPARE(signalLog.count(QStringLiteral("added")), 0);
    // One that comes meanwhile waits for it.
    manager->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);
    QVERIFY(!manager->coinById(QStringLiteral("xmr")));

    QTRY_COMPARE(listed.size(), 2);
    disconnect(manager, &CoinManager::poolConfigAppliedSignal, this, nullptr);
    QCOMPARE(listed.first().size(), coins);
    QCOMPARE(listed.first().first(), QStringLiteral("c0000"));
    QCOMPARE(listed.first().last(), QStringLiteral("c%1").arg(coins - 1));
    QStringList added;
    for (int row = 0; row < coins; ++row)
        added << QStringLiteral("added %1").arg(row);
    const int first = signalLog.events.indexOf(QStringLiteral("initialized")) + 1;
    QCOMPARE(signalLog.events.mid(first, coins), added);
    QVERIFY(listed.last().contains(QStringLiteral("xmr")));
}

void TestPoolConfig::familyChangeVanishedCoinAndSharedTicker()
{
    CoinManager* manager = CoinManager::instance();
    manager->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);
    QSharedPointer<Coin> custom = addManagedCoin(QStringLiteral("mine"), 1, true, 0);
    const QSharedPointer<Coin> xmr = manager->coinById(QStringLiteral("xmr"));
    const FakePoolClient* oldClient = m_clients->cpu(QStringLiteral("xmr"));
    QVERIFY(oldClient);
    // The old client is deleted on the way, so a new one may well get its address.
    const int oldSerial = oldClient->serial();

    OrvantaTest::LogCapture log;
    RemovingReceiver receiver;
    SignalLog signalLog;
    manager->applyPoolConfig(fixture(QStringLiteral("poolconfig-second.json")), true);

    // "zec" was row 0: removed through the receiver; the custom miner stays.
    QCOMPARE(receiver.removed, QStringList({"zec"}));
    QCOMPARE(signalLog.events.mid(0, 2), QStringList({"removed 0", "initialized"}));
    QVERIFY(!manager->coinById(QStringLiteral("zec")));
    QVERIFY(manager->coins().contains(custom));

    // Same object, new family, new clients.
    QCOMPARE(manager->coinById(QStringLiteral("xmr")), xmr);
    QCOMPARE(int(xmr->info().family), 2);
    QCOMPARE(log.count(QStringLiteral("Reinit miner with new family: cryptonightXMR")), 1);
    const FakePoolClient* newClient = m_clients->cpu(QStringLiteral("xmr"));
    QVERIFY(newClient);
    QVERIFY(newClient->serial() != oldSerial);
    QCOMPARE(int(newClient->request().family), 2);

    // Only the new coin is announced, although its ticker is that of "xmr".
    const int xmr2Row = manager->coins().indexOf(manager->coinById(QStringLiteral("xmr2")));
    QCOMPARE(signalLog.count(QStringLiteral("added")), 1);
    QVERIFY(signalLog.events.contains(QStringLiteral("added %1").arg(xmr2Row)));
    QVERIFY(signalLog.events.contains(QStringLiteral("changed %1").arg(manager->coins().indexOf(xmr))));
    QCOMPARE(coinIds(), QStringList({"xmr", "xmr2", "aeon", "etc", "loki", "msr", "xhv", "DevFeeCC", "mine"}));
}

// Lines about a coin's sends name it by its ticker, also once the service dropped the coin.
void TestPoolConfig::tickerOfACoinThatLeft()
{
    CoinManager* manager = CoinManager::instance();
    QVariantMap config = fixture(QStringLiteral("poolconfig-first.json"));
    QVariantMap entry = config.value(QStringLiteral("xmr")).toMap();
    entry.insert(QStringLiteral("ticker"), QStringLiteral("Xmr"));
    config.insert(QStringLiteral("mro"), entry);
    manager->applyPoolConfig(config, true);
    QTRY_VERIFY(manager->coinById(QStringLiteral("mro")));
    QCOMPARE(manager->tickerOf(QStringLiteral("mro")), QStringLiteral("XMR"));
    RemovingReceiver receiver;
    config.remove(QStringLiteral("mro"));
    manager->applyPoolConfig(config, true);
    QTRY_COMPARE(receiver.removed, QStringList{QStringLiteral("mro")});
    QVERIFY(!manager->coinById(QStringLiteral("mro")));
    QCOMPARE(manager->tickerOf(QStringLiteral("mro")), QStringLiteral("XMR"));
    QCOMPARE(manager->tickerOf(QStringLiteral("zec")), QStringLiteral("ZEC"));
    // Never listed in this run: its id is all there is to name it by.
    QCOMPARE(manager->tickerOf(QStringLiteral("nope")), QStringLiteral("NOPE"));
}

void TestPoolConfig::familyChangeWhileMining_data()
{
    QTest::addColumn<int>("situation");
    QTest::addColumn<QString>("failure"); // empty: mining again, with the new family

    QTest::newRow("processor mining") << int(ProcessorMining) << QString();
    QTest::newRow("graphics mining") << int(GraphicsMining) << QString();
    QTest::newRow("new family refuses to start") << int(NewFamilyRefused) << "No memory for the dataset";
    QTest::newRow("new family refuses the graphics") << int(GraphicsRefused) << "No device memory for the DAG";
    QTest::newRow("starts held for an update") << int(StartsHeld) << "Cannot start: update required";
    // Signed out, a coin the settings record as running waits for the sign-in: a configuration
    // that keeps its family starts nothing.
    QTest::newRow("family kept while signed out") << int(FamilyKept) << QString();
}

void TestPoolConfig::familyChangeWhileMining()
{
    QFETCH(int, situation);
    QFETCH(QString, failure);
    struct Release
    {
        ~Release() { Coin::setStartsHeld(false); }
    } release;
    const FakeGpuDevices devices(FakeGpuDevices::all(1));
    OrvantaTest::LogCapture log;
    CoinManager* manager = CoinManager::instance();
    manager->applyPoolConfig(oneCoinOf("cryptonight"), true);
    const QSharedPointer<Coin> xmr = manager->coinById(QStringLiteral("xmr"));
    QVERIFY(xmr);
    const bool gpu = situation == GraphicsMining || situation == GraphicsRefused;
    const auto state = [&] { return int(gpu ? xmr->gpuState() : xmr->cpuState()); };
    if (situation == FamilyKept) {
        QVERIFY(!ServerApi::instance()->isSignedIn());
        Settings::instance().setMinerValue(QStringLiteral("xmr"), SettingsKey::Running, false, true);
        manager->applyPoolConfig(oneCoinOf("cryptonight"), true);
        QCOMPARE(m_clients->cpu(QStringLiteral("xmr"))->callCount("start"), 0);
        QCOMPARE(state(), int(MinerState::Idle));
        return;
    }
    if (gpu)
        xmr->startGpu({0});
    else
        xmr->startCpu();
    QTRY_COMPARE(state(), int(MinerState::Running));

    if (situation == NewFamilyRefused || situation == GraphicsRefused)
        m_clients->setStartErrorOfNewClients(failure.toStdString());
    Coin::setStartsHeld(situation == StartsHeld);
    manager->applyPoolConfig(oneCoinOf("cryptonightXMR"), true);

    QCOMPARE(manager->coinById(QStringLiteral("xmr")), xmr);
    const FakePoolClient* client = gpu ? m_clients->gpu(QStringLiteral("xmr")) : m_clients->cpu(QStringLiteral("xmr"));
    QVERIFY(client);
    QCOMPARE(int(client->request().family), int(HashFamily::CryptoNightXmr));
    // The settings still record the coin as mining ...
    if (gpu)
        QVERIFY(Settings::instance().gpuState(QStringLiteral("xmr"), 0));
    else
        QVERIFY(Settings::instance().minerValue(QStringLiteral("xmr"), SettingsKey::Running, false).toBool());
    if (failure.isEmpty()) {
        QTRY_COMPARE(client->callCount("start"), 1);
        QTRY_COMPARE(state(), int(MinerState::Running));
        return;
    }
    // ... so the table shows why it does not mine, never a start.
    QTRY_COMPARE(state(), int(MinerState::Error));
    QCOMPARE(gpu ? xmr->gpuStartFailure() : xmr->cpuStartFailure(), failure);
    QCOMPARE(client->callCount("start"), situation == StartsHeld ? 0 : 1);
    if (situation != StartsHeld)
        QCOMPARE(log.count(QStringLiteral("%1: pool client refused to start: %2").arg(gpu ? "GPU" : "CPU", failure)),
                 1);
}

void TestPoolConfig::cacheRoundTripAndStart()
{
    const QByteArray text = "{\"xmr\": {\"ticker\": \"XMR\", \"family\": \"cryptonight\", \"orderNumber\": 4}}";
    const QJsonDocument document = QJsonDocument::fromJson(text);
    CoinManager::instance()->savePoolConfig(document);
    QFile file(cachePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), document.toJson(QJsonDocument::Indented));
    file.close();

    // What the main window does at start.
    SignalLog signalLog;
    CoinManager::instance()->loadPoolConfig();
    QCOMPARE(coinIds(), QStringList({"xmr"}));
    QCOMPARE(signalLog.count(QStringLiteral("added")), 1);

    // A cache that is no JSON applies nothing.
    removeAllCoins();
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("{\"xmr\": {");
    file.close();
    CoinManager::instance()->loadPoolConfig();
    QVERIFY(coinIds().isEmpty());
}

void TestPoolConfig::emptyCacheStillLoadsCustomMiners()
{
    Settings::instance().saveCustomMiner(
        {{SettingsKey::Ticker, QStringLiteral("{c0ffee00-0000-0000-0000-000000000000}")},
         {SettingsKey::Name, QStringLiteral("Mine")},
         {SettingsKey::PoolAddress, QStringLiteral("own.pool.test")},
         {SettingsKey::PoolPort, 7777},
         {SettingsKey::Login, QStringLiteral("wallet")}});
    CoinManager::instance()->savePoolConfig(QJsonDocument(QJsonObject()));
    CoinManager::instance()->loadPoolConfig();
    QCOMPARE(coinIds(), QStringList({"{c0ffee00-0000-0000-0000-000000000000}"}));

    // Without a cache nothing is applied, so the stored miners wait for the next start.
    removeAllCoins();
    QFile::remove(cachePath());
    CoinManager::instance()->loadPoolConfig();
    QVERIFY(coinIds().isEmpty());
}

void TestPoolConfig::hardwareSummaryPostedToTheService()
{
    // The reports of the earlier cases are answered (each goes with its answer) before the count
    // starts: one of them arriving late would stand for this case's.
    const auto reportsOut = [] {
        return ServerApi::instance()->findChildren<DownloadManager*>(QString(), Qt::FindDirectChildrenOnly).size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(reportsOut(), 0, OrvantaTest::waitLimit(5000));
    m_rest.clearRequests();
    CoinManager::instance()->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);
    const QString reportPath = QStringLiteral("/api/2.4/workerConf");
    QVERIFY(m_rest.waitForRequestsTo(reportPath, 1));
    const QList<OrvantaTest::FakeRestService::Request> posts = m_rest.requestsTo(reportPath);
    QCOMPARE(posts.size(), 1);
    QCOMPARE(posts.at(0).method, QByteArray("POST"));
    const QJsonObject summary = QJsonDocument::fromJson(posts.at(0).body).object();
    QCOMPARE(summary.keys(), QStringList({"cpuName", "gpuNames", "kernel", "osVersion"}));
    QCOMPARE(summary.value(QStringLiteral("cpuName")).toString(), cpuBrandString());
    QCOMPARE(summary.value(QStringLiteral("gpuNames")), QJsonValue(QJsonArray()));
    QCOMPARE(summary.value(QStringLiteral("osVersion")).toString(), QSysInfo::prettyProductName());
    QCOMPARE(summary.value(QStringLiteral("kernel")).toString(), QSysInfo::kernelVersion());
}

void TestPoolConfig::startsWithManyCachedCoinsUnderLowFileLimit()
{
    constexpr int Coins = 1200;
    CoinManager::instance()->savePoolConfig(QJsonDocument(QJsonObject::fromVariantMap(manyCoins(Coins))));
    const OrvantaTest::HelperResult result =
        OrvantaTest::runHelper(QStringLiteral("many-cached-coins"), {m_rest.url().toString()}, 120000);
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    const QStringList figures = QString::fromLocal8Bit(result.standardOutput).trimmed().split(QLatin1Char(' '));
    QCOMPARE(figures.size(), 6);
    QCOMPARE(figures.at(1).toInt(), Coins);
    QVERIFY2(figures.at(3).toInt() < 64, qPrintable(figures.at(3)));
    QCOMPARE(figures.at(5), QStringLiteral("1"));

    // The last coin's line is in its own file, not given to the main file for want of one.
    QFile last(QDir(Logger::logDirectoryPath()).filePath(QStringLiteral("c01199.log")));
    QVERIFY(last.open(QIODevice::ReadOnly));
    QVERIFY(last.readAll().contains("CPU: no pool client to start"));
}

void TestPoolConfig::refusedWhole_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("logged");

    QTest::newRow("too many coins") << int(TooManyCoins)
                                    << QStringLiteral("Pool configuration refused: %1 coins, more than %2")
                                           .arg(MaxPoolConfigCoins + 1)
                                           .arg(MaxPoolConfigCoins);
    const QString refused = QStringLiteral("Cached pool configuration refused: %1 ").arg(cachePath());
    QTest::newRow("cache too large") << int(CacheTooLarge) << refused + QStringLiteral("is larger than");
    QTest::newRow("cache is a folder") << int(CacheIsFolder) << refused + QStringLiteral("is not a regular file");
    // Reading a pipe would wait for a writer for ever.
    QTest::newRow("cache is a pipe") << int(CacheIsPipe) << refused + QStringLiteral("is not a regular file");
}

void TestPoolConfig::refusedWhole()
{
    QFETCH(int, kind);
    QFETCH(QString, logged);

    CoinManager* manager = CoinManager::instance();
    manager->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);
    const QStringList before = coinIds();

    OrvantaTest::LogCapture log;
    SignalLog signalLog;
    QSignalSpy applied(manager, &CoinManager::poolConfigAppliedSignal);
    switch (RefusedCase(kind)) {
    case TooManyCoins: {
        const QVariantMap document = manyCoins(MaxPoolConfigCoins + 1);
        manager->applyPoolConfig(document, true);
        // Nor is it kept for the next start.
        manager->savePoolConfig(QJsonDocument(QJsonObject::fromVariantMap(document)));
        QVERIFY(!QFile::exists(cachePath()));
        QCOMPARE(log.count(QStringLiteral("Pool configuration not cached: %1 coins").arg(MaxPoolConfigCoins + 1)), 1);
        break;
    }
    case CacheTooLarge: {
        QFile cache(cachePath());
        // The cache is written indented, so it may be larger than the reply it holds; past four
        // times the reply cap it is no copy of a reply.
        QVERIFY(cache.open(QIODevice::WriteOnly) && cache.resize(4 * ServiceLimits::MaxPoolConfigBody + 1));
        cache.close();
        manager->loadPoolConfig();
        break;
    }
    case CacheIsFolder:
        QVERIFY(QDir().mkpath(cachePath()));
        manager->loadPoolConfig();
        QVERIFY(QDir(cachePath()).removeRecursively());
        break;
    case CacheIsPipe:
        QCOMPARE(::mkfifo(QFile::encodeName(cachePath()).constData(), 0600), 0);
        manager->loadPoolConfig();
        break;
    }
    QCOMPARE(log.count(logged), 1);

    // Nothing of it was applied, nor waits to be: the next configuration is the one listed.
    QCOMPARE(log.count(QStringLiteral("Loading miners...")), 0);
    manager->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);
    QTRY_COMPARE(applied.count(), 1);
    QCOMPARE(coinIds(), before);
    QCOMPARE(signalLog.count(QStringLiteral("added")), 0);
}

// Only more coins than the bound are refused: a configuration of exactly as many is applied
// and kept for the next start.
void TestPoolConfig::configurationAtTheBoundIsTaken()
{
    CoinManager* manager = CoinManager::instance();
    OrvantaTest::LogCapture log;
    QSignalSpy applied(manager, &CoinManager::poolConfigAppliedSignal);
    const QVariantMap document = manyCoins(MaxPoolConfigCoins);
    manager->applyPoolConfig(document, true);
    manager->savePoolConfig(QJsonDocument(QJsonObject::fromVariantMap(document)));
    QCOMPARE(log.count(QStringLiteral("refused")), 0);
    QVERIFY2(log.count(QStringLiteral("not cached")) == 0,
             qPrintable(log.matching(QStringLiteral("not cached")).join(QLatin1Char(10))));
    QVERIFY(QFile::exists(cachePath()));
    QTRY_COMPARE_WITH_TIMEOUT(applied.count(), 1, OrvantaTest::waitLimit(120000));
    QCOMPARE(manager->coinById(QStringLiteral("c19999"))->info().ticker, QStringLiteral("C19999"));
}

void TestPoolConfig::coinThatThrowsIsLeftOut()
{
    Coin::setPoolClientFactory([](const PoolClientRequest& request) -> std::unique_ptr<PoolClient> {
        if (request.coinId == "aeon")
            throw std::runtime_error("no memory for the miner");
        return nullptr;
    });
    CoinManager* manager = CoinManager::instance();
    OrvantaTest::LogCapture log;
    SignalLog signalLog;
    QSignalSpy applied(manager, &CoinManager::poolConfigAppliedSignal);
    manager->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);

    QCOMPARE(log.count(QStringLiteral("Coin aeon not applied: no memory for the miner")), 1);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(coinIds(), QStringList({"zec", "xmr", "etc", "loki", "msr", "xhv", "DevFeeCC"}));
    // Every listed row was announced, and no other.
    QCOMPARE(signalLog.count(QStringLiteral("added")), manager->coins().size());

    // The next configuration is taken as usual.
    m_clients.reset();
    m_clients = std::make_unique<FakePoolClients>();
    manager->applyPoolConfig(fixture(QStringLiteral("poolconfig-first.json")), true);
    QCOMPARE(applied.count(), 2);
    QVERIFY(manager->coinById(QStringLiteral("aeon")));
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestPoolConfig, runHelperRole)
#include "TestPoolConfig.moc"
