// The account's road end to end, headless: stored endpoints, sign-in with the proof of work,
// the pool configuration, the event channel, the profit ranking, mining on the processor and
// sign-out; every peer is a fake on loopback.

#include "api/ServerApi.h"
#include "api/Tracker.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "FakeCryptoNightPool.h"
#include "FakeRestService.h"
#include "FakeSocketIoServer.h"
#include "FakeWebSocketServer.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

const QString PoolConfigPath = QStringLiteral("/api/2.11/pool/config");
const QString UpdatesPath = QStringLiteral("/api/2.9/client/update");
const QString TaskPath = QStringLiteral("/api/2.5/sign/task");
const QString LoginPath = QStringLiteral("/api/2.5/auth/login");
const QString InvoicesPath = QStringLiteral("/api/2.4/invoices");

FakeRestService::Reply json(const QByteArray& body)
{
    FakeRestService::Reply reply;
    reply.body = body;
    return reply;
}

} // namespace

class TestAccountRoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startCreatesCoinsFromThePoolConfiguration();
    void signInWithProofOfWork();
    void eventChannelAuthenticatesAndSubscribes();
    void balanceAndShareEventsReachTheCoin();
    void profitRankingArrives();
    void invoiceEventArrives();
    void coinMinesVariant2OnTheProcessor();
    void signOutStopsCoinsAndChannel();

private:
    ServerApi* api() const { return ServerApi::instance(); }
    QSharedPointer<Coin> coin() const { return CoinManager::instance()->coinById(QStringLiteral("xmr")); }

    FakeRestService m_rest;
    FakeSocketIoServer m_socketIo;
    FakeWebSocketServer m_profit;
    // Variant 2 of CryptoNight, as the family "cryptonightXMR" mines it.
    FakeCryptoNightPool m_pool{3};
};

void TestAccountRoad::initTestCase()
{
    QVERIFY(m_rest.listen());
    QVERIFY(m_socketIo.listen());
    QVERIFY(m_profit.listen());
    // Difficulty 8: shares come quickly.
    m_pool.setJob(FakeCryptoNightPool::makeJob("job-a", "ffffff1f", 8));

    const QByteArray config = QStringLiteral(R"({
        "devFeeCC": {"ip": "127.0.0.1", "stratumPort": %1},
        "xmr": {"ticker": "XMR", "name": "Monero", "precision": 12, "family": "cryptonightXMR",
                "showByDefault": true, "withdrawalFee": 0.01, "withdrawalMin": 0.1, "orderNumber": 1,
                "server": {"ip": "127.0.0.1", "stratumPort": %1}}})")
                                  .arg(m_pool.port())
                                  .toUtf8();
    m_rest.setReply(PoolConfigPath, json(config));
    m_rest.setReply(UpdatesPath, json(R"({"clientInfo": {"available": false, "required": false}})"));
    m_rest.setReply(TaskPath, json(R"({"task": "5f3c2a9e", "diff": 1000})"));
    m_rest.setReply(LoginPath, json(R"({"token": "tok-road"})"));
    m_rest.setReply(InvoicesPath, json("[]"));
    m_rest.setReply(QStringLiteral("/api/2.4/workerConf"), json("{}"));
    m_rest.setReply(FakeRestService::collectorPath, json(QByteArray()));
    Tracker::setCollectUrlForTesting(m_rest.url(FakeRestService::collectorPath));

    // Stored endpoints, no session yet.
    Settings& settings = Settings::instance();
    settings.setValue(SettingsKey::RestServer, m_rest.url().toString());
    QUrl socketIo = m_socketIo.url();
    socketIo.setPath(QString());
    settings.setValue(SettingsKey::WsServer, socketIo.toString());
    settings.setValue(SettingsKey::WsServerNew, m_profit.url().toString());
    QVERIFY(!ServerApi::hasStoredSession());
}

void TestAccountRoad::startCreatesCoinsFromThePoolConfiguration()
{
    // As start-up does: the coin manager first (it makes the service client), then start().
    QVERIFY(CoinManager::instance());
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    QSignalSpy added(CoinManager::instance(), &CoinManager::minerAddedSignal);
    QVERIFY(api()->start());
    QCOMPARE(loggedIn.count(), 0);

    QTRY_VERIFY(coin());
    QCOMPARE(added.count(), 1);
    QCOMPARE(coin()->info().family, HashFamily::CryptoNightXmr);
    QCOMPARE(coin()->info().precision, quint16(12));
    QCOMPARE(coin()->currentPoolUrl().port(), int(m_pool.port()));

    QVERIFY(m_profit.waitForReceived(1));
    QCOMPARE(m_profit.received(), QStringList{QStringLiteral("[5,\"sub\"]")});
}

void TestAccountRoad::signInWithProofOfWork()
{
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    api()->login({{"email", "road@example.org"}, {"password", "hunter2"}, {"totp", ""}, {"simple", false}});
    QVERIFY(loggedIn.wait(10000));
    QVERIFY(errors.isEmpty());

    const QJsonObject signIn = QJsonDocument::fromJson(m_rest.requestsTo(LoginPath).value(0).body).object();
    QCOMPARE(signIn.value("task").toString(), QStringLiteral("5f3c2a9e"));
    QCOMPARE(signIn.value("diff").toInt(), 1000);
    QVERIFY(!signIn.value("nonce").toString().isEmpty());
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QStringLiteral("tok-road"));
    QCOMPARE(api()->userSession()->state(), int(UserSession::LoggedIn));
    QVERIFY(api()->isSignedIn());

    // The wallet pollers carry the new token; only the invoice list is asked for at once.
    QTRY_COMPARE(m_rest.requestsTo(InvoicesPath).size(), 1);
    QCOMPARE(m_rest.requestsTo(InvoicesPath).constFirst().header("token"), QByteArray("Bearer tok-road"));
}

void TestAccountRoad::eventChannelAuthenticatesAndSubscribes()
{
    QVERIFY(m_socketIo.ws().waitForAccepted(1));
    QVERIFY(m_socketIo.ws().waitForReceived(2));
    QCOMPARE(m_socketIo.receivedEvents().value(0),
             (QJsonObject{{"name", "auth"}, {"args", QJsonArray{"Bearer tok-road"}}}));
    QCOMPARE(m_socketIo.receivedEvents().value(1).value("name").toString(), QStringLiteral("client.info"));

    m_socketIo.sendEvent(QStringLiteral("auth"), QJsonArray{QJsonObject{{"user", QJsonObject{{"id", 42}}}}});
    QVERIFY(m_socketIo.ws().waitForReceived(5));
    QStringList subscribed;
    for (const QJsonObject& event : m_socketIo.receivedEvents().mid(2))
        subscribed << event.value("name").toString();
    QCOMPARE(subscribed, (QStringList{"workers.statuses", "invoices", "cc.rating"}));
}

void TestAccountRoad::balanceAndShareEventsReachTheCoin()
{
    QSignalSpy balance(coin().data(), &Coin::balanceChangedSignal);
    m_socketIo.sendEvent(QStringLiteral("channel:user.balance"), QJsonArray{QJsonObject{{"xmr", "0.29"}}});
    QVERIFY(balance.wait());
    QCOMPARE(coin()->balance(), quint64(290000000000));

    m_socketIo.sendEvent(
        QStringLiteral("channel:mining.stats.changes"),
        QJsonArray{QJsonObject{
            {"xmr", QJsonObject{{"poolBalance", 1234}, {"shares", QJsonObject{{"good", 7}, {"bad", 1}}}}}}});
    QTRY_COMPARE(coin()->unconfirmedBalance(), qint64(1234));
    QCOMPARE(coin()->balance(), quint64(290000000000));
    QVERIFY(coin()->goodShares() >= 7);

    m_socketIo.sendEvent(QStringLiteral("workers.statuses"),
                         QJsonArray{QJsonObject{{"xmr", QJsonObject{{"minersCount", 2}}}}});
    QTRY_COMPARE(coin()->workersCount(), 2);
}

void TestAccountRoad::profitRankingArrives()
{
    QSignalSpy ranking(api(), &ServerApi::profitDataUpdatedSignal);
    m_profit.sendText(QStringLiteral(R"([5,["xmr","null","etc"]])"));
    QVERIFY(ranking.wait());
    QCOMPARE(ranking.constFirst().at(0).toStringList(), (QStringList{"mro", "etc"}));
    QCOMPARE(api()->profitData(), (QStringList{"mro", "etc"}));
}

void TestAccountRoad::invoiceEventArrives()
{
    QSignalSpy invoices(api(), &ServerApi::newInvoiceSignal);
    m_socketIo.sendEvent(QStringLiteral("invoices"), QJsonArray{QJsonObject{{"token", "inv-road"}, {"amount", "0.5"}}});
    QVERIFY(invoices.wait());
    QCOMPARE(invoices.constFirst().at(0).toJsonObject().value("token").toString(), QStringLiteral("inv-road"));
}

void TestAccountRoad::coinMinesVariant2OnTheProcessor()
{
    coin()->setCpuCores(1);
    coin()->startCpu();
    QVERIFY(coin()->isCpuRunning());
    QTRY_VERIFY_WITH_TIMEOUT(m_pool.accepted() > 0, 60000);
    QVERIFY(m_pool.rejections().empty());
    QCOMPARE(m_pool.acceptedShares().front().jobId, std::string("job-a"));
    QTRY_VERIFY_WITH_TIMEOUT(coin()->cpuHashrate().first > 0, 10000);
}

void TestAccountRoad::signOutStopsCoinsAndChannel()
{
    QSignalSpy loggedOut(api(), &ServerApi::loggedOutSignal);
    api()->logout();
    QCOMPARE(loggedOut.count(), 1);
    QVERIFY(!coin()->isCpuRunning());
    QCOMPARE(api()->userSession()->state(), int(UserSession::LoggedOut));
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QString());

    // The pool sees the mining connection closed; shares still on their way land before that.
    QVERIFY(m_pool.pool().waitForClosed(m_pool.pool().connectionCount()));
    const size_t submitted = m_pool.pool().requests("submit").size();
    QVERIFY(m_socketIo.ws().waitForNoConnection());
    const int handshakes = m_socketIo.handshakeCount();
    QTest::qWait(1000);
    QCOMPARE(m_socketIo.handshakeCount(), handshakes);
    QCOMPARE(m_socketIo.ws().openConnections(), 0);
    QCOMPARE(m_pool.pool().requests("submit").size(), submitted);
}

QTEST_GUILESS_MAIN(TestAccountRoad)
#include "TestAccountRoad.moc"
