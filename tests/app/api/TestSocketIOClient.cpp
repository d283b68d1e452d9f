#include "TestEnvironment.h"

#include "FakeOpeningPeer.h"
#include "FakeSocketIoServer.h"
#include "LogCapture.h"
#include "api/NetworkEnvironment.h"
#include "api/ReconnectPolicy.h"
#include "api/ServiceLimits.h"
#include "api/SocketIOClient.h"
#include "core/PartStatus.h"
#include "core/ThreadStart.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <limits>
#include <thread>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

// Short intervals in place of the 20 s retry and the 60 s heartbeat watch. The retry runs from
// open() until a handshake is answered, so it is kept well above a handshake's time on a loaded
// machine; tests that do not look at retries use 60 s. As in the real client, the watch is the
// longer one: each time it runs out it starts the retry period again.
constexpr int reconnectMs = 1000;
constexpr int heartbeatMs = 1500;

FakeRestService::Reply handshakeReply(const QByteArray& body)
{
    FakeRestService::Reply reply;
    reply.contentType = "text/plain";
    reply.body = body;
    return reply;
}

} // namespace

class TestSocketIOClient : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    // First: the packet counter is process-wide.
    void eventsCarryConsecutivePacketIds();
    void handshakeRequest();
    void onlyFourFieldHandshakesOpen_data();
    void onlyFourFieldHandshakesOpen();
    void encodedHandshakeOpensNothing();
    void webSocketUrl_data();
    void webSocketUrl();
    void packetParsing_data();
    void packetParsing();
    void heartbeatIsEchoedAndKeepsTheSession();
    void missedHeartbeatReconnects();
    void splitPacketIsHandledOnce();
    void eventsKeepTheirOrder();
    void eventsBeyondOneTurnAllArrive();
    void packetFloodIsCutOff();
    void everyTurnCountsItsOwnPackets();
    void receivedPackets();
    void disconnectPacketWaitsTheReconnectPeriod();
    void everyLossWaitsThePeriod_data();
    void everyLossWaitsThePeriod();
    void failedHandshakesStartOnePeriodApart_data();
    void failedHandshakesStartOnePeriodApart();
    void packetsWithoutAKnownTypeAreIgnored();
    void connectPacketJoinsOncePerConnection_data();
    void connectPacketJoinsOncePerConnection();
    void peerThatDoesNotReadIsClosed_data();
    void peerThatDoesNotReadIsClosed();
    void parseRoomIsGivenBack();
    void channelClosedHereReconnects_data();
    void channelClosedHereReconnects();
    void closedStaysClosed();
    void newSessionOverALiveOneIsNoLoss();
    void closeDuringHandshakeOpensNothing();
    void updateProxy();
    void factoryClientLivesUntilExit();
    void stopDecodingEndsTheParseFirst();
    void eventsReadWithoutAThread();
    void failedOpeningIsAborted_data();
    void failedOpeningIsAborted();

private:
    bool openAndJoin(SocketIOClient& client);

    std::unique_ptr<FakeSocketIoServer> m_server;
};

void TestSocketIOClient::init()
{
    m_server = std::make_unique<FakeSocketIoServer>();
    QVERIFY(m_server->listen());
}

void TestSocketIOClient::cleanup()
{
    m_server.reset();
}

bool TestSocketIOClient::openAndJoin(SocketIOClient& client)
{
    QSignalSpy joined(&client, &SocketIOClient::connectedSignal);
    client.open();
    return joined.count() > 0 || joined.wait(5000);
}

void TestSocketIOClient::eventsCarryConsecutivePacketIds()
{
    SocketIOClient client(m_server->url(), 60000, 60000);
    QVERIFY(openAndJoin(client));
    client.sendJson({{"name", "auth"}, {"args", QJsonArray{"Bearer x"}}});
    client.sendJson({{"name", "client.info"}, {"args", QJsonObject{{"name", "OrvantaApp"}}}});
    QVERIFY(m_server->ws().waitForReceived(2));
    QCOMPARE(m_server->ws().received().value(0), QString(R"(5:1::{"args":["Bearer x"],"name":"auth"})"));
    QCOMPARE(m_server->ws().received().value(1),
             QString(R"(5:2::{"args":{"name":"OrvantaApp"},"name":"client.info"})"));
}

void TestSocketIOClient::handshakeRequest()
{
    LogCapture log;
    SocketIOClient client(m_server->url(), 60000, 60000);
    QVERIFY(openAndJoin(client));
    QCOMPARE(log.count("Connecting to WS API server..."), 1);
    QCOMPARE(log.count("Succesfully connected to WS API server"), 1);

    const FakeRestService::Request handshake = m_server->http().requests().value(0);
    QCOMPARE(handshake.method, QByteArray("POST"));
    QCOMPARE(handshake.path(), QString("/sio/1/"));
    QCOMPARE(handshake.body, QByteArray());
    QCOMPARE(handshake.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(handshake.header("client-name"), QByteArray("OrvantaBrisaDeb"));
    QCOMPARE(handshake.header("User-Agent"), QByteArray("OrvantaBrisaDeb/1.7"));
    QCOMPARE(m_server->ws().requestUrls().value(0).path(), QString("/sio/1/websocket/abc"));
}

void TestSocketIOClient::onlyFourFieldHandshakesOpen_data()
{
    QTest::addColumn<QByteArray>("firstReply");
    QTest::addColumn<bool>("opens");
    QTest::newRow("four fields") << QByteArray("first:25:60:websocket") << true;
    QTest::newRow("empty fields kept") << QByteArray("first:::") << true;
    QTest::newRow("three fields") << QByteArray("first:25:60") << false;
    QTest::newRow("five fields") << QByteArray("first:25:60:websocket:x") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

// A reply that opens nothing is followed by the retry, which gets the standing reply "good".
void TestSocketIOClient::onlyFourFieldHandshakesOpen()
{
    QFETCH(QByteArray, firstReply);
    QFETCH(bool, opens);
    m_server->setSessionId("good");
    m_server->http().enqueueReply("/sio/1/", handshakeReply(firstReply));

    LogCapture log;
    SocketIOClient client(m_server->url(), reconnectMs, 60000);
    QVERIFY(openAndJoin(client));
    const QString expected = opens ? "/sio/1/websocket/first" : "/sio/1/websocket/good";
    QCOMPARE(m_server->ws().requestUrls().value(0).path(), expected);
    QCOMPARE(m_server->handshakeCount(), opens ? 1 : 2);
    // Nothing but the attempts and the join is logged.
    QCOMPARE(log.lines().size(), m_server->handshakeCount() + 1);
}

// The handshake goes through the same gate as every request: an encoded reply is refused.
void TestSocketIOClient::encodedHandshakeOpensNothing()
{
    m_server->setSessionId("good");
    FakeRestService::Reply encoded = handshakeReply("first:25:60:websocket");
    encoded.extraHeaders = {"Content-Encoding: gzip"};
    m_server->http().enqueueReply("/sio/1/", encoded);
    LogCapture log;
    SocketIOClient client(m_server->url(), 200, 60000);
    QVERIFY(openAndJoin(client));
    QCOMPARE(m_server->http().requests().value(0).header("Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(m_server->ws().requestUrls().value(0).path(), QString("/sio/1/websocket/good"));
    QCOMPARE(log.count("encoded as"), 1);
}

void TestSocketIOClient::webSocketUrl_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("expected");
    QTest::newRow("https") << "https://api.example.invalid/sio/1/"
                           << "wss://api.example.invalid/sio/1/websocket/abc";
    QTest::newRow("http with port and query") << "http://127.0.0.1:8080/sio/1/?x=1"
                                              << "ws://127.0.0.1:8080/sio/1/websocket/abc?x=1";
    QTest::newRow("other scheme") << "wss://h.invalid/sio/1/"
                                  << "wss://h.invalid/sio/1/websocket/abc";
    QTest::newRow("encoded path") << "https://h.invalid/a%20b/"
                                  << "wss://h.invalid/a%20b/websocket/abc";
}

void TestSocketIOClient::webSocketUrl()
{
    QFETCH(QString, server);
    QFETCH(QString, expected);
    QCOMPARE(SocketIOClient::webSocketUrl(QUrl(server), "abc").toString(QUrl::FullyEncoded), expected);
}

void TestSocketIOClient::packetParsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("valid");
    QTest::newRow("heartbeat") << "2::" << 2 << ""
                               << ""
                               << "" << true;
    QTest::newRow("event") << R"(5:7::{"a":"b:c"})" << 5 << "7"
                           << ""
                           << R"({"a":"b:c"})" << true;
    QTest::newRow("endpoint") << "3::/chat:hi" << 3 << ""
                              << "/chat"
                              << "hi" << true;
    QTest::newRow("type only") << "1" << 1 << ""
                               << ""
                               << "" << true;
    QTest::newRow("not a number") << "x::" << 0 << ""
                                  << ""
                                  << "" << false;
    QTest::newRow("noop") << "8::" << 8 << ""
                          << ""
                          << "" << true;
    // Past the protocol's types; 256 and 257 would otherwise read as disconnect and connect.
    QTest::newRow("past the types") << "9::" << 0 << ""
                                    << ""
                                    << "" << false;
    QTest::newRow("256") << "256::" << 0 << ""
                         << ""
                         << "" << false;
    QTest::newRow("257") << "257::" << 0 << ""
                         << ""
                         << "" << false;
    QTest::newRow("past 32 bits") << "4294967297::" << 0 << ""
                                  << ""
                                  << "" << false;
    // None of these is the disconnect packet 0.
    QTest::newRow("empty frame") << "" << 0 << ""
                                 << ""
                                 << "" << false;
    QTest::newRow("empty type") << ":::" << 0 << ""
                                << ""
                                << "" << false;
    QTest::newRow("negative type") << "-1::" << 0 << ""
                                   << ""
                                   << "" << false;
    QTest::newRow("signed type") << "+0::" << 0 << ""
                                 << ""
                                 << "" << false;
}

void TestSocketIOClient::packetParsing()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, id);
    QFETCH(QString, endpoint);
    QFETCH(QString, data);
    QFETCH(bool, valid);
    const SocketIOClient::Packet packet = SocketIOClient::Packet::parse(text);
    QCOMPARE(packet.valid, valid);
    QCOMPARE(int(packet.type), type);
    QCOMPARE(packet.id, id);
    QCOMPARE(packet.endpoint, endpoint);
    QCOMPARE(packet.data, data);
}

void TestSocketIOClient::heartbeatIsEchoedAndKeepsTheSession()
{
    const int watchMs = 1500; // room for a busy machine between two heartbeats
    SocketIOClient client(m_server->url(), reconnectMs, watchMs);
    QVERIFY(openAndJoin(client));
    // The answer is the protocol's, not the peer's text sent back (which may be megabytes).
    m_server->sendHeartbeat();
    m_server->sendPacket("2:7::" + QString(64 * 1024, QLatin1Char('h')));
    m_server->sendPacket("2");
    QVERIFY(m_server->ws().waitForReceived(3));
    QCOMPARE(m_server->ws().received(), (QStringList{"2::", "2::", "2::"}));

    // Heartbeats inside the watch keep the one session, well past watch + retry.
    m_server->setHeartbeatInterval(100);
    QTest::qWait(2 * (watchMs + reconnectMs));
    m_server->setHeartbeatInterval(0);
    QCOMPARE(m_server->handshakeCount(), 1);
    QCOMPARE(m_server->ws().acceptedConnections(), 1);
}

void TestSocketIOClient::missedHeartbeatReconnects()
{
    SocketIOClient client(m_server->url(), reconnectMs, heartbeatMs);
    QSignalSpy joined(&client, &SocketIOClient::connectedSignal);
    QVERIFY(openAndJoin(client));
    m_server->setSessionId("second");
    QVERIFY(m_server->ws().waitForAccepted(2, 10000));
    QCOMPARE(m_server->handshakeCount(), 2);
    QCOMPARE(m_server->ws().requestUrls().value(1).path(), QString("/sio/1/websocket/second"));
    QTRY_COMPARE(joined.count(), 2);
}

void TestSocketIOClient::splitPacketIsHandledOnce()
{
    SocketIOClient client(m_server->url(), 60000, 60000);
    QVERIFY(openAndJoin(client));
    QSignalSpy json(&client, &SocketIOClient::jsonSignal);
    m_server->sendEvent("balance:update", QJsonArray{QJsonObject{{"time", "12:30:45"}}});
    m_server->sendPacket(R"(5:::{"name":"second","args":[]})", 4);
    QTRY_COMPARE(json.count(), 2);
    const QJsonObject first = json.at(0).at(0).toJsonObject();
    QCOMPARE(first.value("name").toString(), QString("balance:update"));
    QCOMPARE(first.value("args").toArray().at(0).toObject().value("time").toString(), QString("12:30:45"));
    QCOMPARE(json.at(1).at(0).toJsonObject().value("name").toString(), QString("second"));
}

// Events are parsed away from this thread; a large one still comes before the small ones sent
// after it, also when more arrive than wait for the parser at once.
void TestSocketIOClient::eventsKeepTheirOrder()
{
    SocketIOClient client(m_server->url(), 60000, 60000);
    QVERIFY(openAndJoin(client));
    QSignalSpy json(&client, &SocketIOClient::jsonSignal);
    const QString big(4 * 1024 * 1024, QLatin1Char('b'));
    QStringList sent;
    for (int i = 0; i < 12; ++i) {
        sent << QString("e%1").arg(i);
        m_server->sendEvent(sent.last(), QJsonArray{i % 4 == 0 ? big : QString()});
    }
    QTRY_VERIFY_WITH_TIMEOUT(json.count() == sent.size(), 20000);
    QStringList names;
    for (const QList<QVariant>& event : json)
        names << event.at(0).toJsonObject().value("name").toString();
    QCOMPARE(names, sent);
}

// More parsed events than one turn hands on: the rest comes in the next turns, none waits for a
// later event to carry it (balances and worker states would stay stale until then).
void TestSocketIOClient::eventsBeyondOneTurnAllArrive()
{
    SocketIOClient::setDeliverySliceForTests(0); // one event a turn
    SocketIOClient client(m_server->url(), 60000, 60000);
    // The parser holds the first event until all have reached it, and this thread takes none
    // until all are parsed: they wait together for the window's turns.
    std::atomic<bool> release{false};
    std::atomic<int> filtered{0};
    client.setEventFilter([&](const QJsonObject& object) {
        while (!release)
            std::this_thread::yield();
        ++filtered;
        return object;
    });
    QVERIFY(openAndJoin(client));
    QStringList names;
    // A call posted by the first event's listener runs in the next turn, before the rest.
    connect(&client, &SocketIOClient::jsonSignal, this, [&](const QJsonObject& event) {
        if (names.isEmpty())
            QMetaObject::invokeMethod(
                this, [&] { names << "next turn"; }, Qt::QueuedConnection);
        names << event.value("name").toString();
    });
    QSignalSpy messages(&client, &SocketIOClient::messageSignal);
    QStringList sent;
    for (int i = 0; i < 6; ++i) {
        sent << QString("balance-%1").arg(i);
        m_server->sendEvent(sent.last(), QJsonArray{i});
    }
    m_server->sendPacket("3:::all sent");
    QVERIFY(messages.wait(waitLimit(10000)));
    release = true;
    QElapsedTimer parsing;
    parsing.start();
    while (filtered < sent.size() && parsing.elapsed() < waitLimit(10000))
        std::this_thread::yield();
    QTRY_VERIFY_WITH_TIMEOUT(names.size() == sent.size() + 1, waitLimit(10000));
    SocketIOClient::setDeliverySliceForTests(SocketIOClient::DefaultDeliverySliceMs);
    sent.insert(1, "next turn");
    QCOMPARE(names, sent);
}

// Many packets that keep the window's thread past one turn's time (here ten, and no time at
// all) close the connection with a line; the channel comes back after its period.
void TestSocketIOClient::packetFloodIsCutOff()
{
    m_server->setRaw(true);
    FakeWebSocketServer& raw = m_server->ws();
    SocketIOClient::setPacketTurnForTests(0, 10);
    SocketIOClient client(m_server->url(), 100, 60000);
    LogCapture log;
    QSignalSpy joined(&client, &SocketIOClient::connectedSignal);
    client.open();
    QTRY_COMPARE_WITH_TIMEOUT(raw.rawAccepted(), 1, waitLimit(10000));
    QByteArray burst;
    for (int i = 0; i < 50; ++i)
        burst += FakeWebSocketServer::frame(0x1, "1::");
    raw.sendRawFrame(burst);
    QTRY_VERIFY_WITH_TIMEOUT(raw.rawAccepted() == 2, waitLimit(10000));
    SocketIOClient::setPacketTurnForTests(SocketIOClient::DefaultPacketTurnMs, SocketIOClient::DefaultPacketTurnFrames);
    QCOMPARE(log.count("WS API packets arrive faster than they are handled"), 1);
    QCOMPARE(joined.count(), 1);
}

// The limit is per turn: packets that come one at a time, far more of them than one turn may
// take, all arrive and the channel stays open.
void TestSocketIOClient::everyTurnCountsItsOwnPackets()
{
    SocketIOClient::setPacketTurnForTests(0, 10);
    const auto restore = qScopeGuard([] {
        SocketIOClient::setPacketTurnForTests(SocketIOClient::DefaultPacketTurnMs,
                                              SocketIOClient::DefaultPacketTurnFrames);
    });
    SocketIOClient client(m_server->url(), 60000, 60000);
    LogCapture log;
    QVERIFY(openAndJoin(client));
    QSignalSpy json(&client, &SocketIOClient::jsonSignal);
    QSignalSpy lost(&client, &SocketIOClient::disconnectedSignal);
    for (int i = 0; i < 30; ++i) {
        m_server->sendEvent(QString("one-%1").arg(i), QJsonArray{i});
        QTRY_COMPARE_WITH_TIMEOUT(json.count(), i + 1, waitLimit(10000));
    }
    QCOMPARE(log.count("WS API packets arrive faster than they are handled"), 0);
    QCOMPARE(lost.count(), 0);
}

void TestSocketIOClient::receivedPackets()
{
    SocketIOClient client(m_server->url(), 60000, 60000);
    QVERIFY(openAndJoin(client));
    QSignalSpy messages(&client, &SocketIOClient::messageSignal);
    QSignalSpy json(&client, &SocketIOClient::jsonSignal);
    LogCapture log;
    m_server->sendPacket("3:::hello:world");
    m_server->sendPacket(R"(4:::{"a":1})");
    m_server->sendPacket("5:::not json");
    m_server->sendPacket("7:::ignored");
    m_server->sendPacket("8::");
    m_server->sendPacket("3:::last");
    QTRY_COMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0).at(0).toString(), QString("hello:world"));
    // Events are parsed off this thread and arrive a turn later, in order.
    QTRY_COMPARE(json.count(), 2);
    QCOMPARE(json.at(0).at(0).toJsonObject(), (QJsonObject{{"a", 1}}));
    QCOMPARE(json.at(1).at(0).toJsonObject(), QJsonObject());
    QCOMPARE(log.count("without a JSON object"), 1);
    QCOMPARE(m_server->handshakeCount(), 1);
}

// A disconnect packet closes the session like any other close: the next handshake waits.
void TestSocketIOClient::disconnectPacketWaitsTheReconnectPeriod()
{
    SocketIOClient client(m_server->url(), reconnectMs, 60000);
    QVERIFY(openAndJoin(client));
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    m_server->sendDisconnect();
    QVERIFY(m_server->http().waitForRequestsTo(FakeSocketIoServer::endpointPath, 2, 10000));
    QVERIFY(clock.elapsed() >= reconnectMs - 50);
    QCOMPARE(log.count("Disconnect event received"), 1);
    // The accepted handshake replaces the connection.
    QVERIFY(m_server->ws().waitForAccepted(2));
    QTRY_COMPARE(m_server->ws().openConnections(), 1);
}

void TestSocketIOClient::everyLossWaitsThePeriod_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("disconnect packet") << "disconnect";
    QTest::newRow("connection cut") << "cut";
    QTest::newRow("opening never answered") << "silent";
    QTest::newRow("handshake refused") << "refused";
}

// However the service ends each attempt, the next handshake waits the reconnect period: no
// sooner (not thousands of attempts a minute), and no later after many losses in a row.
void TestSocketIOClient::everyLossWaitsThePeriod()
{
    QFETCH(QString, failure);
    constexpr int firstMs = 100;
    if (failure == "silent")
        m_server->setAnswerUpgrades(false);
    if (failure == "refused") {
        FakeRestService::Reply refused = handshakeReply("busy");
        refused.status = 503;
        m_server->http().setReply(FakeSocketIoServer::endpointPath, refused);
    }
    int handshakes = 0;
    connect(&m_server->http(), &FakeRestService::requestReceived, this,
            [&](const FakeRestService::Request&) { ++handshakes; });

    SocketIOClient client(m_server->url(), firstMs, 60000);
    // When the client starts each attempt: the server may take one request in late on a loaded
    // machine and the next on time, which is no sooner attempt.
    QList<qint64> attempts;
    QElapsedTimer clock;
    connect(&client.reconnectPolicy(), &ReconnectPolicy::retrySignal, this, [&] { attempts << clock.elapsed(); });
    // A loss some time after the client has the connection: ended as the server accepts it, the
    // reset can beat the upgrade's answer to the client (an attempt that never opened), and a
    // loss at once would not show a wait counted from the attempt's start.
    connect(&client, &SocketIOClient::connectedSignal, this, [this, &client, failure] {
        QTimer::singleShot(20, &client, [this, failure] {
            if (failure == "disconnect")
                m_server->sendDisconnect();
            else
                m_server->ws().dropAll();
        });
    });
    // Only the unanswered openings run out; the others open however slowly a loaded machine
    // answers.
    if (failure == "silent")
        client.reconnectPolicy().setOpeningTimeout(300);
    clock.start();
    attempts << 0;
    client.open();
    QTRY_VERIFY_WITH_TIMEOUT(handshakes >= 5 && attempts.size() >= 5, waitLimit(30000));
    client.close();
    // Each time is taken after the client began its attempt, by however long that took on a loaded
    // machine: one late reading makes the gap after it look short by as much. Over four gaps those
    // delays cancel (the first time is taken before the first attempt), and timers may fire up to
    // 5 % early. An attempt at once, with no wait, still shows in its own gap.
    QVERIFY2(attempts[4] - attempts[0] >= 4 * firstMs * 9 / 10,
             qPrintable(QStringLiteral("four gaps: %1 ms").arg(attempts[4] - attempts[0])));
    for (int i = 1; i < 5; ++i) {
        const qint64 gap = attempts[i] - attempts[i - 1];
        QVERIFY2(gap >= firstMs / 4, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
    // No back-off: never more than the period, and the whole of it after a connection that
    // opened (an attempt that never opened has spent part of it already).
    const int wait = client.reconnectPolicy().retryInterval();
    QVERIFY2(wait <= firstMs, qPrintable(QString::number(wait)));
    if (failure == "disconnect" || failure == "cut")
        QCOMPARE(wait, firstMs);
}

void TestSocketIOClient::failedHandshakesStartOnePeriodApart_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("handshake never answered") << "handshake";
    QTest::newRow("opening never answered") << "upgrade";
}

// An attempt that fails after a while (its handshake or the opening timed out) is followed by the
// next one period after it started, not a period after the time-out: no sooner, and no later.
void TestSocketIOClient::failedHandshakesStartOnePeriodApart()
{
    QFETCH(QString, failure);
    constexpr int periodMs = 1000;
    constexpr int timeoutMs = 300;
    if (failure == "handshake") {
        FakeRestService::Reply silent;
        silent.neverAnswer = true;
        m_server->http().setReply(FakeSocketIoServer::endpointPath, silent);
    } else {
        m_server->setAnswerUpgrades(false);
    }
    QList<qint64> handshakes;
    QElapsedTimer clock;
    clock.start();
    connect(&m_server->http(), &FakeRestService::requestReceived, this,
            [&](const FakeRestService::Request&) { handshakes << clock.elapsed(); });

    SocketIOClient client(m_server->url(), periodMs, 60000);
    client.setHandshakeTimeout(timeoutMs);
    client.reconnectPolicy().setOpeningTimeout(timeoutMs);
    client.open();
    QTRY_VERIFY_WITH_TIMEOUT(client.reconnectPolicy().retryPending(), 10000);
    // The time-out may run out up to 5 % early.
    QVERIFY2(client.reconnectPolicy().retryInterval() <= periodMs - timeoutMs * 9 / 10,
             qPrintable(QString::number(client.reconnectPolicy().retryInterval())));
    QTRY_VERIFY_WITH_TIMEOUT(handshakes.size() >= 3, 30000);
    client.close();
    for (int i = 1; i < 3; ++i) {
        const qint64 gap = handshakes[i] - handshakes[i - 1];
        // Timers may fire up to 5 % early.
        QVERIFY2(gap >= periodMs * 9 / 10, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
}

void TestSocketIOClient::packetsWithoutAKnownTypeAreIgnored()
{
    SocketIOClient client(m_server->url(), 60000, 60000);
    QVERIFY(openAndJoin(client));
    QSignalSpy messages(&client, &SocketIOClient::messageSignal);
    QSignalSpy joined(&client, &SocketIOClient::connectedSignal);
    LogCapture log;
    for (const QString& packet : {QString(""), QString(":::"), QString("-1::"), QString("256::"), QString("257::"),
                                  QString("259:::x"), QString("3:::after")})
        m_server->sendPacket(packet);
    QVERIFY(messages.wait());
    QCOMPARE(messages.count(), 1);
    QCOMPARE(messages.at(0).at(0).toString(), QString("after"));
    QCOMPARE(log.count("without a known type"), 6);
    QCOMPARE(joined.count(), 0);
    QCOMPARE(log.count("Disconnect event received"), 0);
    QCOMPARE(m_server->handshakeCount(), 1);
}

void TestSocketIOClient::connectPacketJoinsOncePerConnection_data()
{
    QTest::addColumn<QStringList>("packets");
    QTest::newRow("again") << QStringList{"1::"};
    QTest::newRow("with an endpoint") << QStringList{"1::/chat"};
    QTest::newRow("type only") << QStringList{"1"};
    QStringList flood;
    for (int i = 0; i < 5000; ++i)
        flood << "1::";
    QTest::newRow("flood") << flood;
}

// Sign-on (the receiver's "auth" and "client.info") runs once per connection: a repeated
// connect packet is one log line, however often it comes; the next connection joins anew.
void TestSocketIOClient::connectPacketJoinsOncePerConnection()
{
    QFETCH(QStringList, packets);
    // Sign-on is what this sees, not the bound of a turn's packets, which a slow build would reach
    // with the flood at its own pace (packetFloodIsCutOff).
    SocketIOClient::setPacketTurnForTests(std::numeric_limits<qint64>::max(), std::numeric_limits<int>::max());
    const auto restore = qScopeGuard([] {
        SocketIOClient::setPacketTurnForTests(SocketIOClient::DefaultPacketTurnMs,
                                              SocketIOClient::DefaultPacketTurnFrames);
    });
    SocketIOClient client(m_server->url(), 100, 60000);
    QVERIFY(openAndJoin(client));
    QSignalSpy joined(&client, &SocketIOClient::connectedSignal);
    QSignalSpy messages(&client, &SocketIOClient::messageSignal);
    LogCapture log;
    for (const QString& packet : packets)
        m_server->sendPacket(packet);
    m_server->sendPacket("3:::after");
    QVERIFY(messages.wait());
    QCOMPARE(joined.count(), 0);
    QCOMPARE(log.count("connect packet on a joined connection"), 1);
    QCOMPARE(log.count("Succesfully connected"), 0);

    m_server->ws().dropAll();
    QVERIFY(joined.wait(5000));
    QCOMPARE(joined.count(), 1);
}

void TestSocketIOClient::peerThatDoesNotReadIsClosed_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("connection");
    using Ws = FakeWebSocketServer;
    // Pings are answered inside the web socket; heartbeats by the client.
    QTest::newRow("pings") << Ws::frame(0x9, QByteArray(125, 'p')) << 1;
    QTest::newRow("heartbeats") << Ws::frame(0x1, "2::") << 1;
    // Each opening makes a new connection under the same socket: the newest is the one bounded.
    QTest::newRow("pings after a reconnect") << Ws::frame(0x9, QByteArray(125, 'p')) << 2;
    QTest::newRow("heartbeats after a reconnect") << Ws::frame(0x1, "2::") << 2;
}

// A peer that makes the client answer while it reads nothing fills what waits to be sent: past
// the bound the channel closes with a log line and comes back after the reconnect period.
void TestSocketIOClient::peerThatDoesNotReadIsClosed()
{
    QFETCH(QByteArray, frame);
    QFETCH(int, connection);
    // The bound of what waits to be sent, not the one of a turn's packets, is what this sees.
    SocketIOClient::setPacketTurnForTests(std::numeric_limits<qint64>::max(), std::numeric_limits<int>::max());
    const auto restore = qScopeGuard([] {
        SocketIOClient::setPacketTurnForTests(SocketIOClient::DefaultPacketTurnMs,
                                              SocketIOClient::DefaultPacketTurnFrames);
    });
    m_server->setRaw(true);
    FakeWebSocketServer& raw = m_server->ws();
    raw.setRawReading(false);
    SocketIOClient client(m_server->url(), reconnectMs, 60000);
    LogCapture log;
    client.open();
    QTRY_COMPARE(raw.rawAccepted(), 1);
    raw.sendRawFrame(FakeWebSocketServer::frame(0x1, "1::"));
    if (connection == 2) {
        raw.dropAll();
        QTRY_VERIFY_WITH_TIMEOUT(raw.rawAccepted() == 2, waitLimit(10000));
        raw.sendRawFrame(FakeWebSocketServer::frame(0x1, "1::"));
    }
    raw.floodRaw(frame, 64 * ServiceLimits::MiB);
    QTRY_VERIFY_WITH_TIMEOUT(raw.rawAccepted() == connection + 1, waitLimit(30000));
    QCOMPARE(log.count("WS API: the peer does not read"), 1);
    QVERIFY(log.count("WS API channel closed") >= 1);
    const qint64 waiting = waitingAtClose(log.lines(), "WS API");
    QVERIFY2(waiting > SendBoundLow && waiting < SendBoundHigh, qPrintable(QString::number(waiting)));
}

// The parse room is given back as events are parsed: more events than it holds in all, each
// parsed before the next, keep the channel.
// What the quit runs: the parse under way ends before the stop returns, and nothing waiting
// is parsed or handed on afterwards.
void TestSocketIOClient::stopDecodingEndsTheParseFirst()
{
    SocketIOClient client(m_server->url(), 60000, 60000);
    std::atomic<int> filtered{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> leave{false};
    std::atomic<bool> left{false};
    client.setEventFilter([&](const QJsonObject& object) {
        ++filtered;
        inside = true;
        while (!leave)
            std::this_thread::yield();
        left = true;
        return object;
    });
    QVERIFY(openAndJoin(client));
    QSignalSpy json(&client, &SocketIOClient::jsonSignal);
    for (int i = 0; i < 5; ++i)
        m_server->sendEvent(QString("e%1").arg(i), QJsonArray{i});
    QTRY_VERIFY_WITH_TIMEOUT(inside, waitLimit(20000));
    std::thread letGo([&] {
        while (!client.decodingStopped())
            std::this_thread::yield();
        leave = true;
    });
    client.stopDecoding();
    letGo.join();
    QVERIFY(left);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // The heartbeat's echo shows the packet before it was taken.
    m_server->sendEvent(QStringLiteral("late"), QJsonArray{9});
    m_server->sendHeartbeat();
    QVERIFY(m_server->ws().waitForReceived(1, waitLimit(20000)));
    QCOMPARE(filtered.load(), 1);
    QCOMPARE(json.count(), 0);
}

void TestSocketIOClient::parseRoomIsGivenBack()
{
    SocketIOClient client(m_server->url(), 60000, 60000);
    QVERIFY(openAndJoin(client));
    QSignalSpy json(&client, &SocketIOClient::jsonSignal);
    LogCapture log;
    const QString big(int(ServiceLimits::MaxSocketIoMessage / 4), QLatin1Char('b'));
    const int events = int(ServiceLimits::MaxWaitingEventText / big.size()) + 4;
    for (int i = 0; i < events; ++i) {
        m_server->sendEvent(QString("e%1").arg(i), QJsonArray{big});
        QTRY_VERIFY_WITH_TIMEOUT(json.count() == i + 1 || log.count("faster than they are parsed") > 0,
                                 waitLimit(20000));
        QCOMPARE(log.count("faster than they are parsed"), 0);
    }
    QCOMPARE(m_server->handshakeCount(), 1);
    QCOMPARE(m_server->ws().openConnections(), 1);
}

void TestSocketIOClient::channelClosedHereReconnects_data()
{
    QTest::addColumn<QByteArray>("frames");
    QTest::addColumn<QString>("reason");
    using Ws = FakeWebSocketServer;
    // A reserved opcode is a protocol error: this side closes the channel.
    QTest::newRow("reserved opcode") << Ws::frame(0x3, "x") << "1002";
    // A message that never ends: fragments past the channel's cap.
    QByteArray fragments = Ws::frame(0x1, "5:::", false);
    const QByteArray piece(1024 * 1024, 'a');
    for (quint64 sent = 0; sent <= ServiceLimits::MaxSocketIoMessage; sent += quint64(piece.size()))
        fragments += Ws::frame(0x0, piece, false);
    QTest::newRow("endless message") << fragments << "1009";
}

// The client closes the channel itself; it comes back after the reconnect period, as after a
// close of the peer, not only when the heartbeat watch runs out.
void TestSocketIOClient::channelClosedHereReconnects()
{
    QFETCH(QByteArray, frames);
    QFETCH(QString, reason);
    m_server->setRaw(true);
    FakeWebSocketServer& raw = m_server->ws();
    SocketIOClient client(m_server->url(), reconnectMs, 60000);
    LogCapture log;
    client.open();
    QTRY_COMPARE(raw.rawAccepted(), 1);
    raw.sendRawFrame(FakeWebSocketServer::frame(0x1, "1::"));
    raw.sendRawFrame(frames);
    QTRY_VERIFY_WITH_TIMEOUT(raw.rawAccepted() == 2, 10000);
    QVERIFY(log.count("WS API channel closed (" + reason) >= 1);
}

// A handshake while a session is live (the heartbeat ran out, the proxy changed) opens the new
// session on the same socket: the old one going is part of that, not a loss to come back from.
void TestSocketIOClient::newSessionOverALiveOneIsNoLoss()
{
    SocketIOClient client(m_server->url(), reconnectMs, 60000);
    QVERIFY(openAndJoin(client));
    QSignalSpy joined(&client, &SocketIOClient::connectedSignal);
    LogCapture log;
    m_server->setSessionId("second");
    client.tryConnect();
    QVERIFY(joined.wait(5000));
    QTRY_COMPARE(m_server->ws().openConnections(), 1);
    // Past the reconnect delay: no third handshake tears the new session down.
    QTest::qWait(2 * reconnectMs);
    QCOMPARE(m_server->handshakeCount(), 2);
    QCOMPARE(m_server->ws().acceptedConnections(), 2);
    QCOMPARE(log.count("WS API channel closed"), 0);
}

void TestSocketIOClient::closedStaysClosed()
{
    SocketIOClient client(m_server->url(), reconnectMs, heartbeatMs);
    QVERIFY(openAndJoin(client));
    client.close();
    QVERIFY(m_server->ws().waitForNoConnection());
    QTest::qWait(3 * (heartbeatMs + reconnectMs));
    QCOMPARE(m_server->handshakeCount(), 1);
    QCOMPARE(m_server->ws().acceptedConnections(), 1);

    QVERIFY(openAndJoin(client));
    QCOMPARE(m_server->handshakeCount(), 2);
    QCOMPARE(m_server->ws().acceptedConnections(), 2);
}

void TestSocketIOClient::closeDuringHandshakeOpensNothing()
{
    FakeRestService::Reply late = handshakeReply("late:25:60:websocket");
    late.delayMs = 200;
    m_server->http().setReply("/sio/1/", late);
    SocketIOClient client(m_server->url(), reconnectMs, heartbeatMs);
    client.open();
    QVERIFY(m_server->http().waitForRequestsTo(FakeSocketIoServer::endpointPath, 1));
    client.close();
    QTest::qWait(3 * (heartbeatMs + reconnectMs));
    QCOMPARE(m_server->ws().acceptedConnections(), 0);
    QCOMPARE(m_server->handshakeCount(), 1);
}

void TestSocketIOClient::updateProxy()
{
    NetworkEnvironment& network = NetworkEnvironment::instance();
    SocketIOClient idle(m_server->url(), reconnectMs, heartbeatMs);
    network.setProxy({{"proxy", "no"}});
    QCOMPARE(m_server->handshakeCount(), 0);

    SocketIOClient client(m_server->url(), 60000, 60000);
    QVERIFY(openAndJoin(client));
    network.setProxy({{"proxy", "no"}});
    // The live socket is closed and a handshake follows at once, not after the retry period.
    QVERIFY(m_server->http().waitForRequestsTo(FakeSocketIoServer::endpointPath, 2, 10000));
    QVERIFY(m_server->ws().waitForAccepted(2));
    QCOMPARE(m_server->ws().openConnections(), 1);
}

// The network environment keeps its clients until the process ends; this one is still
// connected when the test executable exits.
void TestSocketIOClient::factoryClientLivesUntilExit()
{
    static FakeSocketIoServer* server = m_server.release();
    QPointer<SocketIOClient> kept;
    {
        QSharedPointer<SocketIOClient> client = NetworkEnvironment::instance().createSocketIOClient(server->url());
        kept = client.data();
        // The client the service client runs comes back 20 s after a loss: the literal, not the
        // constant, so that a changed default shows.
        QCOMPARE(client->reconnectPolicy().period(), 20000);
        QVERIFY(openAndJoin(*client));
    }
    QVERIFY(kept);
}

// Where the system makes no thread to read the events on, they are still read, on the window's
// thread, in order: balances never stay unread. The window says so until a thread is made.
void TestSocketIOClient::eventsReadWithoutAThread()
{
    SocketIOClient client(m_server->url(), 60000, 60000);
    QVERIFY(openAndJoin(client));
    QSignalSpy json(&client, &SocketIOClient::jsonSignal);
    const auto said = [] { return PartStatus::instance().texts().filter("Balances and mining statistics").size(); };
    QCOMPARE(said(), 0);
    refuseThreadStarts(2);
    m_server->sendEvent(QStringLiteral("channel:user.balance"), QJsonArray{QJsonObject{{"mro", "2.5"}}});
    m_server->sendEvent(QStringLiteral("workers.statuses"), QJsonArray{QJsonObject{{"mro", 3}}});
    QTRY_COMPARE(json.count(), 2);
    QCOMPARE(json.at(0).at(0).toJsonObject(),
             (QJsonObject{{"name", "channel:user.balance"}, {"args", QJsonArray{QJsonObject{{"mro", "2.5"}}}}}));
    QCOMPARE(json.at(1).at(0).toJsonObject().value("name").toString(), QString("workers.statuses"));
    QTRY_COMPARE(said(), 1);

    m_server->sendEvent(QStringLiteral("late"), QJsonArray{7});
    QTRY_COMPARE(json.count(), 3);
    QTRY_COMPARE(said(), 0);
}

QTEST_GUILESS_MAIN(TestSocketIOClient)
void TestSocketIOClient::failedOpeningIsAborted_data()
{
    addFailedOpeningRows();
}

// After a handshake that gives a session, the web socket's opening fails: its connection is cut
// at once and the next attempt follows the period.
void TestSocketIOClient::failedOpeningIsAborted()
{
    QFETCH(int, failure);
    QFETCH(int, opening);
    FakeOpeningPeer peer{FakeOpeningPeer::Failure(failure)};
    QVERIFY(peer.listen());
    SocketIOClient client(peer.url("http", QStringLiteral("/socket.io/1/")), 200, 60000);
    client.reconnectPolicy().setOpeningTimeout(opening);
    client.open();
    QTRY_VERIFY_WITH_TIMEOUT(peer.upgrades() >= 1 && peer.closed(0), waitLimit(30000));
    QVERIFY2(peer.written(0) < OpeningBytesBound, qPrintable(QString::number(peer.written(0))));
    QTRY_VERIFY_WITH_TIMEOUT(peer.upgrades() >= 2, waitLimit(30000));
    client.close();
}

#include "TestSocketIOClient.moc"
