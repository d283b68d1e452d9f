#include "TestEnvironment.h"

#include "FakeRestService.h"
#include "FakeSocketIoServer.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "ServerApiTestSupport.h"
#include "api/DownloadManager.h"
#include "api/OsRelease.h"
#include "api/ServiceLimits.h"
#include "core/CoinManager.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

QSharedPointer<Coin> addCoin(const QString& id, int family, int precision)
{
    CoinInfo info;
    info.id = id;
    info.ticker = id.toUpper();
    info.family = HashFamily(family);
    info.precision = quint16(precision);
    auto coin = QSharedPointer<Coin>::create(info);
    CoinManager::instance()->addCoin(coin, id);
    return coin;
}

Coin& coin(const QString& id)
{
    return *CoinManager::instance()->coinById(id);
}

} // namespace

class TestServerApiEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void connectSendsAuthThenClientInfo();
    void clientInfoWithoutOsRelease();
    void repeatedConnectPacketSignsOnOnce();
    void authWithUserSubscribes();
    void authErrors();
    void workerStatuses();
    void miningStatistics_data();
    void miningStatistics();
    void sharesNeverDecrease();
    void refusedFiguresLoggedOncePerPeriod();
    void profile_data();
    void profile();
    void balances_data();
    void balances();
    void balancesThroughNewDecimals_data();
    void balancesThroughNewDecimals();
    void invoicesArriveInOrder();
    void eventsWithoutArgumentsAreIgnored();
    void eventsNamingTooManyCoins_data();
    void eventsNamingTooManyCoins();
    void pauseAndResume();
    void tokenOnlyOverTls();

private:
    ServerApi* api() const { return ServerApi::instance(); }
    ServerApiPrivate* d() const { return ServerApiTestAccess::d(); }
    // Sends an event, then a marker event whose effect shows that the first was handled.
    void sendAndSettle(const QString& name, const QJsonValue& args);
    void connectChannel();

    QTemporaryDir m_dir;
    FakeRestService m_rest;
    FakeSocketIoServer m_socketIo;
    int m_marker = 0;
};

void TestServerApiEvents::initTestCase()
{
    qRegisterMetaType<Orvanta::Error>();
    QVERIFY(m_rest.listen());
    QVERIFY(m_socketIo.listen());
    m_rest.setReply(QStringLiteral("/api/2.4/invoices"), reply(200, "[]"));
    Settings::instance().setValue(SettingsKey::RestServer, m_rest.url().toString());
    QUrl wsServer = m_socketIo.url();
    wsServer.setPath(QString());
    Settings::instance().setValue(SettingsKey::WsServer, wsServer.toString());
    Settings::instance().setValue(SettingsKey::WsServerNew,
                                  loopbackUrl(QStringLiteral("ws"), closedLoopbackPort()).toString());
    Settings::instance().setValue(SettingsKey::Email, QStringLiteral("miner@example.org"));

    QFile osRelease(m_dir.filePath(QStringLiteral("os-release")));
    QVERIFY(osRelease.open(QIODevice::WriteOnly));
    osRelease.write("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n");
    osRelease.close();
    OsRelease::setPathForTesting(osRelease.fileName());

    addCoin(QStringLiteral("mro"), 2, 12);
    addCoin(QStringLiteral("etc"), 6, 8);
    addCoin(QStringLiteral("mark"), 1, 8);

    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("tok-ev"));
    api()->startTransactionPolling();
    QTRY_VERIFY(api()->isSocketIoConnected());
}

void TestServerApiEvents::init()
{
    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("tok-ev"));
    if (m_socketIo.ws().openConnections() == 0)
        connectChannel();
    m_socketIo.ws().clearReceived();
}

void TestServerApiEvents::connectChannel()
{
    const int accepted = m_socketIo.ws().acceptedConnections();
    api()->resumeWsa();
    QVERIFY(m_socketIo.ws().waitForAccepted(accepted + 1));
    QVERIFY(m_socketIo.ws().waitForReceived(2));
}

void TestServerApiEvents::sendAndSettle(const QString& name, const QJsonValue& args)
{
    m_socketIo.sendEvent(name, args);
    ++m_marker;
    m_socketIo.sendEvent(QStringLiteral("workers.statuses"),
                         QJsonArray{QJsonObject{{"mark", QJsonObject{{"minersCount", m_marker}}}}});
    QTRY_COMPARE(coin(QStringLiteral("mark")).workersCount(), m_marker);
}

void TestServerApiEvents::connectSendsAuthThenClientInfo()
{
    // Every connect: "auth" first, then "client.info".
    api()->pauseWsa();
    QVERIFY(m_socketIo.ws().waitForNoConnection());
    m_socketIo.ws().clearReceived();
    connectChannel();
    const QList<QJsonObject> events = m_socketIo.receivedEvents();
    QCOMPARE(events.size(), 2);
    QCOMPARE(events[0], (QJsonObject{{"name", "auth"}, {"args", QJsonArray{"Bearer tok-ev"}}}));
    QCOMPARE(events[1],
             (QJsonObject{{"name", "client.info"},
                          {"args",
                           QJsonObject{{"name", "OrvantaApp"},
                                       {"version", "1.7"},
                                       {"osFamily", "Linux"},
                                       {"osVersion", "Debian GNU/Linux 12"}}}}));
}

void TestServerApiEvents::clientInfoWithoutOsRelease()
{
    OsRelease::setPathForTesting(m_dir.filePath(QStringLiteral("missing")));
    api()->pauseWsa();
    QVERIFY(m_socketIo.ws().waitForNoConnection());
    m_socketIo.ws().clearReceived();
    connectChannel();
    OsRelease::setPathForTesting(m_dir.filePath(QStringLiteral("os-release")));
    const QJsonObject info = m_socketIo.receivedEvents().value(1).value("args").toObject();
    QCOMPARE(info.value("osFamily").toString(), QStringLiteral("Linux"));
    QCOMPARE(info.value("osVersion").toString(), QStringLiteral(" "));
}

// Sign-on runs once per connection: a peer repeating the connect packet gets no second "auth".
void TestServerApiEvents::repeatedConnectPacketSignsOnOnce()
{
    for (int i = 0; i < 100; ++i)
        m_socketIo.sendConnect();
    sendAndSettle(QStringLiteral("balance:update"), QJsonArray());
    QCOMPARE(m_socketIo.receivedEvents(), QList<QJsonObject>());
    QCOMPARE(m_socketIo.ws().openConnections(), 1);
}

void TestServerApiEvents::authWithUserSubscribes()
{
    d()->session.setState(UserSession::LoggedOut);
    QSignalSpy stateChanged(api(), &ServerApi::stateChangedSignal);
    LogCapture log;
    sendAndSettle(QStringLiteral("auth"), QJsonArray{QJsonObject{{"user", QJsonObject{{"id", 1}}}}});
    QTRY_COMPARE(m_socketIo.ws().received().size(), 3);
    QCOMPARE(m_socketIo.receivedEvents(),
             (QList<QJsonObject>{QJsonObject{{"name", "workers.statuses"}, {"args", QJsonArray{"subscribe"}}},
                                 QJsonObject{{"name", "invoices"}, {"args", QJsonArray{"subscribe"}}},
                                 QJsonObject{{"name", "cc.rating"}, {"args", QJsonArray{"subscribe"}}}}));
    QCOMPARE(api()->userSession()->state(), int(UserSession::LoggedIn));
    QCOMPARE(stateChanged.count(), 0);
    QCOMPARE(log.count(QStringLiteral("WS API Logged in successfully: miner@example.org")), 1);
}

void TestServerApiEvents::authErrors()
{
    d()->session.setState(UserSession::LoggedIn);
    for (const auto& poller : qAsConst(d()->payoutPollers))
        poller->resume();
    d()->transfersPoller->resume();
    QSignalSpy stateChanged(api(), &ServerApi::stateChangedSignal);

    // Any other error changes nothing.
    sendAndSettle(QStringLiteral("auth"), QJsonArray{QJsonObject{{"error", "TokenInvalid"}}});
    QCOMPARE(api()->userSession()->state(), int(UserSession::LoggedIn));
    QCOMPARE(stateChanged.count(), 0);
    QCOMPARE(m_socketIo.ws().openConnections(), 1);

    m_socketIo.sendEvent(QStringLiteral("auth"), QJsonArray{QJsonObject{{"error", "TokenExpired"}}});
    QTRY_COMPARE(stateChanged.count(), 1);
    QCOMPARE(api()->userSession()->state(), int(UserSession::Rejected));
    QVERIFY(m_socketIo.ws().waitForNoConnection());
    QCOMPARE(d()->payoutPollers.size(), 3);
    for (const auto& poller : qAsConst(d()->payoutPollers))
        QVERIFY(!poller->isRepeating());
    QVERIFY(!d()->invoicesPoller->isRepeating());
    QVERIFY(!d()->transfersPoller->isRepeating());
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QStringLiteral("tok-ev"));

    // Showing the wallet page does not bring the rejected token back.
    api()->resumeTransactionPolling();
    QVERIFY(!d()->invoicesPoller->isRepeating());
    QVERIFY(!d()->transfersPoller->isRepeating());
    d()->session.setState(UserSession::LoggedIn);
    api()->pauseTransactionPolling();
}

void TestServerApiEvents::workerStatuses()
{
    coin(QStringLiteral("mro")).setWorkersCount(9);
    coin(QStringLiteral("etc")).setWorkersCount(9);
    sendAndSettle(QStringLiteral("workers.statuses"),
                  QJsonArray{QJsonObject{{"mro", QJsonObject{{"minersCount", 3}}},
                                         {"etc", QJsonObject{{"other", 1}}},
                                         {"nope", QJsonObject{{"minersCount", 5}}}}});
    QCOMPARE(coin(QStringLiteral("mro")).workersCount(), 3);
    QCOMPARE(coin(QStringLiteral("etc")).workersCount(), 0);
}

void TestServerApiEvents::miningStatistics_data()
{
    QTest::addColumn<QString>("coinId");
    QTest::addColumn<QJsonValue>("poolBalance");
    QTest::addColumn<qint64>("unconfirmed");

    QTest::newRow("ethereum nine digits") << "etc" << QJsonValue(123456789) << qint64(123);
    QTest::newRow("ethereum six digits") << "etc" << QJsonValue(999999) << qint64(0);
    QTest::newRow("ethereum negative") << "etc" << QJsonValue(-1234567) << qint64(-1);
    QTest::newRow("ethereum as text") << "etc" << QJsonValue("5000000") << qint64(5);
    QTest::newRow("other family unchanged") << "mro" << QJsonValue(123456789) << qint64(123456789);
    QTest::newRow("not a number") << "mro" << QJsonValue("abc") << qint64(0);
    QTest::newRow("missing keeps the current") << "mro" << QJsonValue(QJsonValue::Undefined) << qint64(42);
    // Beyond 64 bits: refused with a log line, never wrapped around.
    QTest::newRow("2^70 keeps the current") << "mro" << QJsonValue(1180591620717411303424.0) << qint64(42);
    QTest::newRow("-2^70 keeps the current") << "etc" << QJsonValue(-1180591620717411303424.0) << qint64(42);
    QTest::newRow("2^63 keeps the current") << "mro" << QJsonValue(9223372036854775808.0) << qint64(42);
}

void TestServerApiEvents::miningStatistics()
{
    QFETCH(QString, coinId);
    QFETCH(QJsonValue, poolBalance);
    QFETCH(qint64, unconfirmed);
    Coin& target = coin(coinId);
    target.setBalance(777, 42);
    QJsonObject stats{{"shares", QJsonObject{{"good", 10}}}};
    if (!poolBalance.isUndefined())
        stats.insert("poolBalance", poolBalance);
    sendAndSettle(QStringLiteral("channel:mining.stats.changes"), QJsonArray{QJsonObject{{coinId, stats}}});
    QCOMPARE(target.unconfirmedBalance(), unconfirmed);
    QCOMPARE(target.balance(), quint64(777)); // the confirmed balance is not touched
    QVERIFY(target.goodShares() >= 10);
}

void TestServerApiEvents::sharesNeverDecrease()
{
    Coin& target = coin(QStringLiteral("mro"));
    // The coin mines nothing; its 500 ms status tick, which signals every time, would only
    // add to the count while the events settle.
    target.shutdown();
    target.setShares(100, 5, 2.5, 0.5);
    QSignalSpy shares(&target, &Coin::sharesChangedSignal);

    auto send = [this](const QJsonObject& counters) {
        sendAndSettle(QStringLiteral("channel:mining.stats.changes"),
                      QJsonArray{QJsonObject{{"mro", QJsonObject{{"shares", counters}}}}});
    };
    send(QJsonObject{{"good", 50}, {"bad", 1}, {"goodEq", 1.0}, {"badEq", 0.1}});
    QCOMPARE(target.goodShares(), quint64(100));
    QCOMPARE(target.badShares(), quint64(5));
    QCOMPARE(target.goodSharesEq(), 2.5);
    QCOMPARE(target.badSharesEq(), 0.5);
    QCOMPARE(shares.count(), 0);

    send(QJsonObject{{"good", 101}, {"bad", 5}, {"goodEq", 3.0}, {"badEq", 0.75}});
    QCOMPARE(target.goodShares(), quint64(101));
    QCOMPARE(target.badShares(), quint64(5));
    QCOMPARE(target.goodSharesEq(), 3.0);
    QCOMPARE(target.badSharesEq(), 0.75);
    QCOMPARE(shares.count(), 1);

    // Missing counters read as 0 and so keep the coin's values.
    send(QJsonObject());
    QCOMPARE(target.goodShares(), quint64(101));
    QCOMPARE(shares.count(), 1);
}

// Every event refuses the same figures again: each coin and field is logged once a period.
void TestServerApiEvents::refusedFiguresLoggedOncePerPeriod()
{
    // Two period ends forget what the rows before refused.
    Logger::endRepeatPeriod();
    Logger::endRepeatPeriod();
    LogCapture log;
    // A negative count is as far out of range as one past 64 bits.
    const QJsonObject stats{{"poolBalance", 1e30}, {"shares", QJsonObject{{"good", -5}, {"bad", 1e40}}}};
    for (int i = 0; i < 5; ++i)
        sendAndSettle(QStringLiteral("channel:mining.stats.changes"),
                      QJsonArray{QJsonObject{{"mro", stats}, {"etc", stats}}});
    QCOMPARE(log.count("Refused pool balance out of range"), 2);
    QCOMPARE(log.count("Refused good shares out of range"), 2);
    QCOMPARE(log.count("Refused bad shares out of range"), 2);
    Logger::endRepeatPeriod();
    QCOMPARE(log.count("(4 more like it in the last 10 minutes)"), 6);
    QVERIFY(coin(QStringLiteral("mro")).goodShares() < 1000000);
}

void TestServerApiEvents::profile_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<bool>("totp");
    QTest::addColumn<bool>("verifyEmailSent");

    QTest::newRow("disabled") << QJsonObject{{"totp", QJsonObject{{"state", "disabled"}}}, {"verifyEmailSent", true}}
                              << false << true;
    QTest::newRow("enabled") << QJsonObject{{"totp", QJsonObject{{"state", "enabled"}}}} << true << false;
    QTest::newRow("capital D counts as on")
        << QJsonObject{{"totp", QJsonObject{{"state", "Disabled"}}}} << true << false;
    QTest::newRow("no totp counts as on") << QJsonObject{{"verifyEmailSent", false}} << true << false;
}

void TestServerApiEvents::profile()
{
    QFETCH(QJsonObject, profile);
    QFETCH(bool, totp);
    QFETCH(bool, verifyEmailSent);
    UserSession* session = api()->userSession();
    session->setTotpEnabled(!totp);
    session->setVerifyEmailSent(!verifyEmailSent);
    coin(QStringLiteral("mro")).setRewardMethod(QStringLiteral("pplns"));

    profile.insert("paymentModels", QJsonObject{{"mro", "pps"}, {"nope", "x"}});
    sendAndSettle(QStringLiteral("channel:user.profile"), QJsonArray{profile});
    QCOMPARE(session->totpEnabled(), totp);
    QCOMPARE(session->verifyEmailSent(), verifyEmailSent);
    QCOMPARE(coin(QStringLiteral("mro")).rewardMethod(), QStringLiteral("pps"));
}

void TestServerApiEvents::balances_data()
{
    QTest::addColumn<QString>("coinId");
    QTest::addColumn<QString>("json"); // the value as the event writes it
    QTest::addColumn<quint64>("balance");

    QTest::newRow("text exactly") << "etc"
                                  << R"("0.29")" << quint64(29000000);
    QTest::newRow("number") << "etc"
                            << "1.5" << quint64(150000000);
    QTest::newRow("number 0.29") << "etc"
                                 << "0.29" << quint64(29000000);
    QTest::newRow("sixteen decimals at twelve") << "mro"
                                                << R"("0.1234567890123456")" << quint64(123456789012);
    QTest::newRow("integer number") << "mro"
                                    << "3" << quint64(3000000000000);
    QTest::newRow("not numeric") << "etc"
                                 << R"("lots")" << quint64(0);
    // Numbers of more significant digits than a double holds: every one reaches the balance.
    QTest::newRow("17 digits") << "mro"
                               << "98765.432109876543" << quint64(98765432109876543ull);
    QTest::newRow("18 digits") << "mro"
                               << "999999.999999999999" << quint64(999999999999999999ull);
    QTest::newRow("past the precision") << "etc"
                                        << "12345678901.123456789" << quint64(1234567890112345678ull);
    QTest::newRow("with an exponent") << "mro"
                                      << "9.8765432109876543e4" << quint64(98765432109876543ull);
}

void TestServerApiEvents::balances()
{
    QFETCH(QString, coinId);
    QFETCH(QString, json);
    QFETCH(quint64, balance);
    Coin& target = coin(coinId);
    target.setBalance(1, -7);
    m_socketIo.sendPacket(
        QStringLiteral(R"(5:::{"name":"channel:user.balance","args":[{"%1":%2,"nope":"1"}]})").arg(coinId, json));
    sendAndSettle(QStringLiteral("workers.statuses"), QJsonArray{QJsonObject()});
    QCOMPARE(target.balance(), balance);
    QCOMPARE(target.unconfirmedBalance(), qint64(-7));
}

void TestServerApiEvents::balancesThroughNewDecimals_data()
{
    QTest::addColumn<QString>("coinId");
    QTest::addColumn<int>("from"); // the coin's decimals when the events came
    QTest::addColumn<int>("to"); // as the configuration states them next
    QTest::addColumn<QString>("balance"); // the balance event's text
    QTest::addColumn<qint64>("poolBalance"); // in smallest units at `from`
    QTest::addColumn<quint64>("units"); // the balance in smallest units at `to`
    QTest::addColumn<qint64>("unconfirmed"); // the pool balance so

    QTest::newRow("12 to 8") << "mro" << 12 << 8 << "11.2" << qint64(500000000000) << quint64(1120000000)
                             << qint64(50000000);
    QTest::newRow("8 to 12") << "mro" << 8 << 12 << "11.2" << qint64(-50000000) << quint64(11200000000000)
                             << qint64(-500000000000);
    QTest::newRow("digits past the new decimals")
        << "mro" << 12 << 8 << "0.123456789012" << qint64(123456789012) << quint64(12345678) << qint64(12345678);
}

// Balances are held as the amounts they are: a change of the coin's decimals after they came
// shows them right, not 10,000 times too large or small.
void TestServerApiEvents::balancesThroughNewDecimals()
{
    QFETCH(QString, coinId);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, balance);
    QFETCH(qint64, poolBalance);
    QFETCH(quint64, units);
    QFETCH(qint64, unconfirmed);
    Coin& target = coin(coinId);
    const quint16 decimals = target.info().precision;
    const auto restore = qScopeGuard([&] { target.mutableInfo().precision = decimals; });
    target.mutableInfo().precision = quint16(from);
    sendAndSettle(QStringLiteral("channel:user.balance"), QJsonArray{QJsonObject{{coinId, balance}}});
    sendAndSettle(QStringLiteral("channel:mining.stats.changes"),
                  QJsonArray{QJsonObject{{coinId, QJsonObject{{"poolBalance", double(poolBalance)}}}}});
    target.mutableInfo().precision = quint16(to);
    QCOMPARE(target.balance(), units);
    QCOMPARE(target.unconfirmedBalance(), unconfirmed);
    QCOMPARE(target.balanceAmount(), *Amount::fromText(balance));
}

void TestServerApiEvents::invoicesArriveInOrder()
{
    QSignalSpy invoices(api(), &ServerApi::newInvoiceSignal);
    m_socketIo.sendEvent(QStringLiteral("invoices"),
                         QJsonArray{QJsonObject{{"token", "a"}}, QJsonObject(), 7, QJsonObject{{"token", "b"}}});
    QTRY_COMPARE(invoices.count(), 2);
    QCOMPARE(invoices.at(0).at(0).toJsonObject().value("token").toString(), QStringLiteral("a"));
    QCOMPARE(invoices.at(1).at(0).toJsonObject().value("token").toString(), QStringLiteral("b"));
}

void TestServerApiEvents::eventsWithoutArgumentsAreIgnored()
{
    UserSession* session = api()->userSession();
    session->setTotpEnabled(false);
    coin(QStringLiteral("mro")).setBalance(5, 5);
    QSignalSpy invoices(api(), &ServerApi::newInvoiceSignal);
    sendAndSettle(QStringLiteral("channel:user.profile"), QJsonArray());
    sendAndSettle(QStringLiteral("channel:user.balance"), QJsonValue());
    sendAndSettle(QStringLiteral("invoices"), QJsonArray());
    sendAndSettle(QStringLiteral("cc.rating"), QJsonArray{QJsonObject{{"mro", 1}}});
    sendAndSettle(QStringLiteral("Channel:User.Balance"), QJsonArray{QJsonObject{{"mro", "9"}}});
    QVERIFY(!session->totpEnabled());
    QCOMPARE(coin(QStringLiteral("mro")).balance(), quint64(5));
    QCOMPARE(invoices.count(), 0);
}

void TestServerApiEvents::eventsNamingTooManyCoins_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("applied");
    QTest::newRow("at the bound") << ServiceLimits::MaxEventEntries << true;
    QTest::newRow("past the bound") << ServiceLimits::MaxEventEntries + 1 << false;
}

// The GUI thread never walks an event that names more coins than any account has: it is
// refused whole, with a line in the log.
void TestServerApiEvents::eventsNamingTooManyCoins()
{
    QFETCH(int, entries);
    QFETCH(bool, applied);
    Coin& target = coin(QStringLiteral("mro"));
    target.setBalance(5, 5);
    QJsonObject balances{{"mro", "2"}};
    for (int i = 1; i < entries; ++i)
        balances.insert(QStringLiteral("x%1").arg(i), "1");
    LogCapture log;
    sendAndSettle(QStringLiteral("channel:user.balance"), QJsonArray{balances});
    QCOMPARE(target.balance(), applied ? quint64(2000000000000) : quint64(5));
    QCOMPARE(log.count(QStringLiteral("WS API event channel:user.balance refused: %1 entries").arg(entries)),
             applied ? 0 : 1);
}

void TestServerApiEvents::pauseAndResume()
{
    LogCapture log;
    const int handshakes = m_socketIo.handshakeCount();
    api()->pauseWsa();
    QVERIFY(m_socketIo.ws().waitForNoConnection());
    QCOMPARE(log.count(QStringLiteral("wsa paused")), 1);
    // Closed stays closed.
    QTest::qWait(300);
    QCOMPARE(m_socketIo.handshakeCount(), handshakes);

    m_socketIo.ws().clearReceived();
    connectChannel();
    QCOMPARE(log.count(QStringLiteral("wsa resumed")), 1);
    QCOMPARE(m_socketIo.handshakeCount(), handshakes + 1);
    QCOMPARE(m_socketIo.receivedEvents().value(0).value("name").toString(), QStringLiteral("auth"));
    QCOMPARE(m_socketIo.receivedEvents().value(1).value("name").toString(), QStringLiteral("client.info"));
}

void TestServerApiEvents::tokenOnlyOverTls()
{
    // A channel address without TLS off this machine gets no token: the client hangs up.
    api()->pauseWsa();
    QVERIFY(m_socketIo.ws().waitForNoConnection());
    m_socketIo.ws().clearReceived();
    const QString stored = Settings::instance().value(SettingsKey::WsServer).toString();
    Settings::instance().setValue(SettingsKey::WsServer, QStringLiteral("http://sio.example.invalid"));
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    LogCapture log;
    const int accepted = m_socketIo.ws().acceptedConnections();

    api()->resumeWsa();
    QVERIFY(m_socketIo.ws().waitForAccepted(accepted + 1));
    QTRY_COMPARE(errorCodes(errors), QList<int>{7});
    QVERIFY(m_socketIo.ws().waitForNoConnection());
    Settings::instance().setValue(SettingsKey::WsServer, stored);
    QCOMPARE(m_socketIo.receivedEvents().size(), 0);
    QCOMPARE(log.count(QStringLiteral("Refused to send credentials without TLS to http://sio.example.invalid")), 1);
    QVERIFY(!log.lines().join('\n').contains(QStringLiteral("tok-ev")));
}

ORVANTA_GUILESS_TEST_MAIN(TestServerApiEvents)
#include "TestServerApiEvents.moc"
