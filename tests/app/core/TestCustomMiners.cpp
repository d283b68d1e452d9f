// Miners of other pools: added by the user, kept in the settings, brought back from the cache
// application at start, removed with their row.

#include "api/Tracker.h"
#include "core/CoinManager.h"
#include "core/PoolConfig.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "FakePoolClient.h"
#include "FakeRestService.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using namespace Orvanta;
using OrvantaTest::FakeRestService;

namespace {

QVariantMap record(const QString& ticker, const QString& host, int port)
{
    return {{SettingsKey::Ticker, ticker},
            {SettingsKey::Name, QStringLiteral("Pool of ") + ticker},
            {SettingsKey::PoolAddress, host},
            {SettingsKey::PoolPort, port},
            {SettingsKey::Login, QStringLiteral("wallet-") + ticker}};
}

// One service coin, so that the order against service coins shows.
QVariantMap serviceDocument()
{
    return QJsonDocument::fromJson(R"({"xmr": {"ticker": "XMR", "family": "cryptonightXMR", "orderNumber": 200,
                                           "server": {"ip": "xmr.pool.test", "stratumPort": 4444}}})")
        .object()
        .toVariantMap();
}

QStringList coinIds()
{
    QStringList ids;
    for (const QSharedPointer<Coin>& coin : CoinManager::instance()->coins())
        ids << coin->info().id;
    return ids;
}

} // namespace

class TestCustomMiners : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addedMinersGetRowsOrderAndSettings();
    void cacheApplicationBringsThemBack();
    void removal();

private:
    FakeRestService m_service;
    std::unique_ptr<FakePoolClients> m_clients;
};

void TestCustomMiners::initTestCase()
{
    QVERIFY(m_service.listen());
    m_service.setReply(FakeRestService::collectorPath, {});
    m_service.setReply(QStringLiteral("/api/2.4/workerConf"), {});
    Tracker::setCollectUrlForTesting(m_service.url(FakeRestService::collectorPath));
    Settings::instance().setValue(SettingsKey::RestServer, m_service.url().toString());
    Settings::instance().setValue(SettingsKey::AnalyticsTrackingId, QStringLiteral("UA-TEST"));
}

void TestCustomMiners::init()
{
    resetCoinSettings();
    m_service.clearRequests();
    m_clients = std::make_unique<FakePoolClients>();
}

void TestCustomMiners::cleanup()
{
    removeAllCoins();
    m_clients.reset();
}

void TestCustomMiners::addedMinersGetRowsOrderAndSettings()
{
    CoinManager* manager = CoinManager::instance();
    manager->applyPoolConfig(serviceDocument(), true);
    QSignalSpy added(manager, &CoinManager::minerAddedSignal);

    const QString first = QStringLiteral("{aaaa0000-0000-0000-0000-000000000001}");
    const QString second = QStringLiteral("{bbbb0000-0000-0000-0000-000000000002}");
    const QSharedPointer<Coin> a = manager->addCustomMiner(record(first, QStringLiteral("one.pool.test"), 3333));
    const QSharedPointer<Coin> b = manager->addCustomMiner(record(second, QStringLiteral("two.pool.test"), 4444));

    QCOMPARE(added.count(), 2);
    QCOMPARE(added.at(0).at(0).toInt(), 1);
    QCOMPARE(added.at(1).at(0).toInt(), 2);
    QCOMPARE(manager->coins().at(1), a);
    QCOMPARE(int(b->info().orderNumber), int(a->info().orderNumber) + 1);
    QVERIFY(a->info().isCustom);
    QCOMPARE(int(a->info().family), 2);
    QCOMPARE(int(a->info().precision), 8);
    QCOMPARE(int(hashFamilyOf(first)), 2);
    QCOMPARE(manager->coinById(first), a);

    // Clients with the miner's own login, at once: mining needs no sign-in.
    const FakePoolClient* client = m_clients->cpu(first);
    QVERIFY(client);
    QCOMPARE(client->request().login, std::string("wallet-") + first.toStdString());
    QCOMPARE(client->request().host, std::string("one.pool.test"));

    Settings& settings = Settings::instance();
    settings.beginGroup(SettingsKey::CustomMinersGroup);
    settings.beginGroup(first);
    QCOMPARE(settings.value(SettingsKey::Name).toString(), QStringLiteral("Pool of ") + first);
    QCOMPARE(settings.value(SettingsKey::PoolAddress).toString(), QStringLiteral("one.pool.test"));
    QCOMPARE(settings.value(SettingsKey::PoolPort).toInt(), 3333);
    QCOMPARE(settings.value(SettingsKey::Login).toString(), QStringLiteral("wallet-") + first);
    settings.endGroup();
    settings.endGroup();

    // The analytics event names the selected pool without a scheme.
    QTRY_COMPARE(m_service.requestsTo(FakeRestService::collectorPath).size(), 2);
    QStringList labels;
    for (const FakeRestService::Request& hit : m_service.requestsTo(FakeRestService::collectorPath)) {
        for (const auto& item : FakeRestService::formItems(hit.body)) {
            if (item.first == QLatin1String("el"))
                labels << item.second;
        }
    }
    labels.sort();
    QCOMPARE(labels, QStringList({"one.pool.test:3333", "two.pool.test:4444"}));

    // Custom miners sort after every service coin, whatever their order numbers.
    manager->applyPoolConfig(serviceDocument(), true);
    QCOMPARE(coinIds(), QStringList({"xmr", first, second}));
}

void TestCustomMiners::cacheApplicationBringsThemBack()
{
    CoinManager* manager = CoinManager::instance();
    const QString upper = QStringLiteral("{CCCC0000-0000-0000-0000-000000000003}");
    const QStringList tickers = {QStringLiteral("{bbbb0000-0000-0000-0000-000000000002}"),
                                 QStringLiteral("{aaaa0000-0000-0000-0000-000000000001}"), upper};
    for (const QString& ticker : tickers)
        manager->addCustomMiner(record(ticker, QStringLiteral("own.pool.test"), 5555));
    Settings::instance().setMinerValue(tickers.at(0), SettingsKey::Speed, true, 3);

    // The next start: nothing in the list, then the cache is applied.
    removeAllCoins();
    QSignalSpy added(manager, &CoinManager::minerAddedSignal);
    manager->applyPoolConfig(serviceDocument(), false);

    // Stored miners come back in ticker order with order numbers 0, 1, 2, after the service coin.
    QCOMPARE(coinIds(), QStringList({"xmr", upper, tickers.at(1), tickers.at(0)}));
    for (int row = 1; row < 4; ++row)
        QCOMPARE(int(manager->coins().at(row)->info().orderNumber), row - 1);
    QCOMPARE(added.count(), 4);
    QCOMPARE(int(manager->coinById(tickers.at(0))->cpuCores()), 3);
    QCOMPARE(manager->coinById(tickers.at(1))->login(), QStringLiteral("wallet-") + tickers.at(1));
    QVERIFY(m_clients->cpu(tickers.at(1)));

    // A document from the service does not load them again, nor does a second cache application.
    manager->applyPoolConfig(serviceDocument(), true);
    manager->applyPoolConfig(serviceDocument(), false);
    QCOMPARE(manager->coins().size(), 4);
}

void TestCustomMiners::removal()
{
    CoinManager* manager = CoinManager::instance();
    manager->applyPoolConfig(serviceDocument(), true);
    const QString ticker = QStringLiteral("{dddd0000-0000-0000-0000-000000000004}");
    QWeakPointer<Coin> weak =
        manager->addCustomMiner(record(ticker, QStringLiteral("own.pool.test"), 5555)).toWeakRef();
    QVERIFY(m_clients->cpu(ticker));

    manager->removeCustomMiner(ticker);
    QCOMPARE(coinIds(), QStringList({"xmr"}));
    QVERIFY(!manager->coinById(ticker));
    QVERIFY(weak.isNull());
    QVERIFY(!m_clients->cpu(ticker));
    QVERIFY(!Settings::instance().customMiners().contains(ticker));

    // A stored ticker with capitals is filed in lower case and still found for removal.
    const QString upper = QStringLiteral("{EEEE0000-0000-0000-0000-000000000005}");
    manager->addCustomMiner(record(upper, QStringLiteral("own.pool.test"), 5555));
    manager->removeCustomMiner(upper);
    QCOMPARE(coinIds(), QStringList({"xmr"}));

    // A service coin never vanishes with a custom miner's removal, and an unknown id only
    // clears its settings group.
    Settings::instance().saveCustomMiner(record(QStringLiteral("{stale}"), QStringLiteral("h"), 1));
    manager->removeCustomMiner(QStringLiteral("{stale}"));
    QCOMPARE(coinIds(), QStringList({"xmr"}));
    QVERIFY(Settings::instance().customMiners().isEmpty());
}

QTEST_GUILESS_MAIN(TestCustomMiners)
#include "TestCustomMiners.moc"
