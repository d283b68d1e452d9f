#include "TestEnvironment.h"

#include "FakeOpeningPeer.h"
#include "FakeRestService.h"
#include "FakeWebSocketServer.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "ServerApiTestSupport.h"
#include "api/ProfitRanking.h"
#include "api/ReconnectPolicy.h"
#include "api/ServiceLimits.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWebSocket>
#include <QtTest>

using namespace Orvanta;
using namespace OrvantaTest;

class TestProfitChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    // The message rules on their own.
    void subscriptionText();
    void messages_data();
    void messages();
    void rankings_data();
    void rankings();

    // The service client's socket.
    void subscribesOnConnect();
    void rankingReplacesTickers();
    void emptyRankingKeepsTickers();
    void badMessagesAreLoggedAndDropped_data();
    void badMessagesAreLoggedAndDropped();
    void reconnectsOnceAfterADrop();
    void reconnectsAfterARefusedAttempt();
    void placeholderIsNeverOpened();
    void oversizedMessageClosesAndReconnects();
    void cutConnectionsWaitThePeriod();
    void unhealthyConnectionIsClosed_data();
    void unhealthyConnectionIsClosed();
    void failedOpeningIsAborted_data();
    void failedOpeningIsAborted();

private:
    ServerApi* api() const { return ServerApi::instance(); }
    void sendAndWait(const QString& message);

    FakeWebSocketServer m_server;
};

void TestProfitChannel::initTestCase()
{
    QVERIFY(m_server.listen());
    Settings::instance().setValue(SettingsKey::WsServerNew, m_server.url().toString());
    ServerApiTestAccess::d()->profitReconnectMs = 200;
}

void TestProfitChannel::subscriptionText()
{
    QCOMPARE(ProfitRanking::subscription(), QStringLiteral("[5,\"sub\"]"));
}

void TestProfitChannel::messages_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("channel");

    QTest::newRow("ranking") << R"([5,["etc"]])" << QString() << 5;
    QTest::newRow("channel wraps at 256") << R"([261,[]])" << QString() << 5;
    QTest::newRow("channel as text reads 0") << R"(["5",[]])" << QString() << 0;
    QTest::newRow("other channel") << R"([7,{}])" << QString() << 7;
    QTest::newRow("one element") << "[5]"
                                 << "WS JSON error: invalid json array" << 0;
    QTest::newRow("three elements") << "[5,[],1]"
                                    << "WS JSON error: invalid json array" << 0;
    QTest::newRow("object") << R"({"5":[]})"
                            << "WS JSON error: array expected" << 0;
    QTest::newRow("not JSON") << "abc"
                              << "WS JSON parse error: " << 0;
}

void TestProfitChannel::messages()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(int, channel);
    const ProfitRanking::Message message = ProfitRanking::parseMessage(text);
    if (error.endsWith(QLatin1String(": ")))
        QVERIFY2(message.error.startsWith(error) && message.error.size() > error.size(), qPrintable(message.error));
    else
        QCOMPARE(message.error, error);
    QCOMPARE(int(message.channel), channel);
}

void TestProfitChannel::rankings_data()
{
    QTest::addColumn<QJsonValue>("payload");
    QTest::addColumn<bool>("isRanking");
    QTest::addColumn<QStringList>("tickers");

    QTest::newRow("replacements and drops")
        << QJsonValue(QJsonArray{"xmr", "null", "", "etc"}) << true << QStringList{"mro", "etc"};
    QTest::newRow("only exact xmr") << QJsonValue(QJsonArray{"XMR", "Null"}) << true << QStringList{"XMR", "Null"};
    QTest::newRow("non-texts dropped") << QJsonValue(QJsonArray{1, QJsonValue(), "zec"}) << true << QStringList{"zec"};
    QTest::newRow("empty") << QJsonValue(QJsonArray()) << true << QStringList();
    QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << false << QStringList();
    QTest::newRow("text") << QJsonValue("xmr") << false << QStringList();
}

void TestProfitChannel::rankings()
{
    QFETCH(QJsonValue, payload);
    QFETCH(bool, isRanking);
    QFETCH(QStringList, tickers);
    const auto list = ProfitRanking::tickers(payload);
    QCOMPARE(list.has_value(), isRanking);
    if (list)
        QCOMPARE(*list, tickers);
}

void TestProfitChannel::subscribesOnConnect()
{
    api()->openWsa();
    QVERIFY(m_server.waitForAccepted(1));
    QVERIFY(m_server.waitForReceived(1));
    QCOMPARE(m_server.received(), QStringList{QStringLiteral("[5,\"sub\"]")});
    QCOMPARE(m_server.requestUrls().constFirst().port(), m_server.port());
}

// Sends a message and lets the client read it; a ranking is confirmed by its signal, anything
// else by a following ranking that must arrive after it.
void TestProfitChannel::sendAndWait(const QString& message)
{
    QSignalSpy updated(api(), &ServerApi::profitDataUpdatedSignal);
    m_server.sendText(message);
    m_server.sendText(QStringLiteral("[5,[\"marker\"]]"));
    QVERIFY(QTest::qWaitFor(
        [&] { return !updated.isEmpty() && updated.constLast().at(0).toStringList() == QStringList{"marker"}; }, 5000));
}

void TestProfitChannel::rankingReplacesTickers()
{
    QSignalSpy updated(api(), &ServerApi::profitDataUpdatedSignal);
    m_server.sendText(QStringLiteral(R"([5,["xmr","null","","etc"]])"));
    QVERIFY(updated.wait());
    QCOMPARE(updated.constFirst().at(0).toStringList(), (QStringList{"mro", "etc"}));
    QCOMPARE(api()->profitData(), (QStringList{"mro", "etc"}));

    // Channel 261 is channel 5.
    m_server.sendText(QStringLiteral(R"([261,["zec","XMR"]])"));
    QVERIFY(updated.wait());
    QCOMPARE(api()->profitData(), (QStringList{"zec", "XMR"}));
}

void TestProfitChannel::emptyRankingKeepsTickers()
{
    m_server.sendText(QStringLiteral(R"([5,["etc"]])"));
    QTRY_COMPARE(api()->profitData(), QStringList{"etc"});

    QSignalSpy updated(api(), &ServerApi::profitDataUpdatedSignal);
    m_server.sendText(QStringLiteral("[5,[null,\"\"]]"));
    QVERIFY(updated.wait());
    QCOMPARE(updated.constFirst().at(0).toStringList(), QStringList());
    QCOMPARE(api()->profitData(), QStringList{"etc"});
}

void TestProfitChannel::badMessagesAreLoggedAndDropped_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("one element") << "[5]"
                                 << "WS JSON error: invalid json array";
    QTest::newRow("object") << R"({"5":["etc"]})"
                            << "WS JSON error: array expected";
    QTest::newRow("not JSON") << "abc"
                              << "WS JSON parse error: ";
    QTest::newRow("channel as text") << R"(["5",["etc"]])"
                                     << "WS JSON unknown channel: 0";
    QTest::newRow("payload not an array") << R"([5,{"etc":1}])"
                                          << "Profit response error: array expected";
}

void TestProfitChannel::badMessagesAreLoggedAndDropped()
{
    QFETCH(QString, message);
    QFETCH(QString, logLine);
    m_server.sendText(QStringLiteral(R"([5,["before"]])"));
    QTRY_COMPARE(api()->profitData(), QStringList{"before"});

    LogCapture log;
    QSignalSpy updated(api(), &ServerApi::profitDataUpdatedSignal);
    sendAndWait(message);
    QCOMPARE(log.count(logLine), 1);
    QCOMPARE(updated.count(), 1); // only the marker
    QCOMPARE(m_server.openConnections(), 1);
}

void TestProfitChannel::reconnectsOnceAfterADrop()
{
    const int accepted = m_server.acceptedConnections();
    m_server.clearReceived();
    LogCapture log;

    m_server.dropAll();
    QVERIFY(m_server.waitForAccepted(accepted + 1));
    QVERIFY(m_server.waitForReceived(1));
    QCOMPARE(m_server.received(), QStringList{QStringLiteral("[5,\"sub\"]")});
    QCOMPARE(log.count(QStringLiteral("Web socket disconnected (")), 1);

    // Several reconnect periods later: still the one new connection.
    QTest::qWait(3 * ServerApiTestAccess::d()->profitReconnectMs);
    QCOMPARE(m_server.acceptedConnections(), accepted + 1);
    QCOMPARE(m_server.openConnections(), 1);
}

void TestProfitChannel::reconnectsAfterARefusedAttempt()
{
    Settings::instance().setValue(SettingsKey::WsServerNew,
                                  loopbackUrl(QStringLiteral("ws"), closedLoopbackPort()).toString());
    const int accepted = m_server.acceptedConnections();
    LogCapture log;
    m_server.dropAll();
    // The refused attempt is reported as a disconnect and tried again.
    QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("Web socket disconnected (")) >= 2, 5000);

    Settings::instance().setValue(SettingsKey::WsServerNew, m_server.url().toString());
    QVERIFY(m_server.waitForAccepted(accepted + 1));
}

// Pointed at the built-in kind of placeholder, the channel opens nothing (no lookup, no socket)
// and keeps trying at its period, saying so once; pointed back, it connects again.
void TestProfitChannel::placeholderIsNeverOpened()
{
    QVERIFY(m_server.waitForAccepted(1));
    QTRY_COMPARE(m_server.openConnections(), 1);
    Settings::instance().setValue(SettingsKey::WsServerNew, QStringLiteral("wss://ranking.orvanta.invalid/"));
    // Pointed back whatever fails, so that the later tests find their server.
    const auto pointBack =
        qScopeGuard([this] { Settings::instance().setValue(SettingsKey::WsServerNew, m_server.url().toString()); });
    const int accepted = m_server.acceptedConnections();
    LogCapture log;
    QSignalSpy retries(ServerApiTestAccess::d()->profitReconnect, &ReconnectPolicy::retrySignal);
    m_server.dropAll();
    QTRY_VERIFY_WITH_TIMEOUT(retries.count() >= 3, waitLimit(5000));
    QCOMPARE(log.count(QStringLiteral("ranking.orvanta.invalid is a placeholder")), 1);
    // The drop itself, and no attempt after it.
    QCOMPARE(log.count(QStringLiteral("Web socket disconnected (")), 1);

    Settings::instance().setValue(SettingsKey::WsServerNew, m_server.url().toString());
    QVERIFY(m_server.waitForAccepted(accepted + 1));
}

// A ranking past the channel's cap closes the socket from this side with the reason logged;
// the usual reconnect follows.
void TestProfitChannel::oversizedMessageClosesAndReconnects()
{
    QVERIFY(m_server.waitForAccepted(1));
    const int accepted = m_server.acceptedConnections();
    QTRY_COMPARE(m_server.openConnections(), 1);
    LogCapture log;
    QSignalSpy tickers(api(), &ServerApi::profitDataUpdatedSignal);
    m_server.sendText(QString(int(ServiceLimits::MaxProfitMessage) + 1, QLatin1Char('x')), 1024 * 1024);
    QVERIFY(m_server.waitForAccepted(accepted + 1, 10000));
    QVERIFY(log.count("close 1009") >= 1);
    QCOMPARE(tickers.count(), 0);
}

// A service that cuts every connection at once is met again after the period each time, also
// after many cuts in a row.
void TestProfitChannel::cutConnectionsWaitThePeriod()
{
    ReconnectPolicy* policy = ServerApiTestAccess::d()->profitReconnect;
    QVERIFY(policy);
    QTRY_VERIFY_WITH_TIMEOUT(ServerApiTestAccess::d()->profitSocket
                                 && ServerApiTestAccess::d()->profitSocket->state() == QAbstractSocket::ConnectedState,
                             30000);
    const int period = ServerApiTestAccess::d()->profitReconnectMs;
    QList<qint64> accepts;
    QElapsedTimer clock;
    clock.start();
    connect(&m_server, &FakeWebSocketServer::clientConnected, this, [&] {
        accepts << clock.elapsed();
        m_server.dropAll();
    });
    m_server.dropAll();
    QTRY_VERIFY_WITH_TIMEOUT(accepts.size() >= 5, 30000);
    disconnect(&m_server, &FakeWebSocketServer::clientConnected, this, nullptr);
    for (int i = 1; i < 5; ++i) {
        const qint64 gap = accepts[i] - accepts[i - 1];
        // Timers may fire up to 5 % early.
        QVERIFY2(gap >= period * 9 / 10, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
    QTRY_VERIFY(policy->retryPending());
    QCOMPARE(policy->retryInterval(), period);
    QVERIFY(m_server.waitForAccepted(m_server.acceptedConnections() + 1));
}

void TestProfitChannel::unhealthyConnectionIsClosed_data()
{
    addUnhealthyPeerRows(QStringLiteral("Web socket"));
}

// Either way the connection is closed with a log line and the channel comes back after the period.
void TestProfitChannel::unhealthyConnectionIsClosed()
{
    QFETCH(bool, reads);
    QFETCH(QByteArray, flood);
    QFETCH(QString, logLine);
    FakeRestService http;
    FakeWebSocketServer raw;
    QVERIFY(http.listen());
    http.setUpgradeHandler("/", [&raw](QTcpSocket* socket) { raw.adoptRaw(socket); });
    raw.setRawReading(reads);
    ServerApiTestAccess::d()->profitLivenessMs = flood.isEmpty() ? 200 : 60000;
    Settings::instance().setValue(SettingsKey::WsServerNew, loopbackUrl("ws", http.port()).toString());
    LogCapture log;
    m_server.dropAll();
    QTRY_VERIFY_WITH_TIMEOUT(raw.rawAccepted() == 1, waitLimit(10000));
    if (!flood.isEmpty())
        raw.floodRaw(flood, 64 * ServiceLimits::MiB);
    QTRY_VERIFY_WITH_TIMEOUT(raw.rawAccepted() == 2, waitLimit(30000));
    QVERIFY(log.count(logLine) >= 1);
    if (!flood.isEmpty()) {
        const qint64 waiting = waitingAtClose(log.lines(), "Web socket");
        QVERIFY2(waiting > SendBoundLow && waiting < SendBoundHigh, qPrintable(QString::number(waiting)));
    }
    QVERIFY(log.count("Web socket disconnected (") >= 1);

    ServerApiTestAccess::d()->profitLivenessMs = ServiceLimits::ChannelLivenessMs;
    Settings::instance().setValue(SettingsKey::WsServerNew, m_server.url().toString());
    const int accepted = m_server.acceptedConnections();
    raw.dropAll();
    QVERIFY(m_server.waitForAccepted(accepted + 1, waitLimit(10000)));
}

void TestProfitChannel::failedOpeningIsAborted_data()
{
    addFailedOpeningRows();
}

// The connection of a failed opening is cut at once, and the failure counts as a loss: the next
// attempt follows the period.
void TestProfitChannel::failedOpeningIsAborted()
{
    QFETCH(int, failure);
    QFETCH(int, opening);
    FakeOpeningPeer peer{FakeOpeningPeer::Failure(failure)};
    QVERIFY(peer.listen());
    Settings::instance().setValue(SettingsKey::WsServerNew, peer.url("ws").toString());
    api()->openWsa();
    ServerApiTestAccess::d()->profitReconnect->setOpeningTimeout(opening);
    const auto restore = qScopeGuard(
        [] { ServerApiTestAccess::d()->profitReconnect->setOpeningTimeout(ReconnectPolicy::defaultOpeningTimeoutMs); });
    QTRY_VERIFY_WITH_TIMEOUT(peer.upgrades() >= 1 && peer.closed(0), waitLimit(30000));
    QVERIFY2(peer.written(0) < OpeningBytesBound, qPrintable(QString::number(peer.written(0))));
    QTRY_VERIFY_WITH_TIMEOUT(peer.upgrades() >= 2, waitLimit(30000));

    Settings::instance().setValue(SettingsKey::WsServerNew, m_server.url().toString());
    const int accepted = m_server.acceptedConnections();
    QVERIFY(m_server.waitForAccepted(accepted + 1, waitLimit(10000)));
}

ORVANTA_GUILESS_TEST_MAIN(TestProfitChannel)
#include "TestProfitChannel.moc"
