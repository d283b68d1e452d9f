#include "TestEnvironment.h"

#include "FakeRestService.h"
#include "FakeWebSocketServer.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "api/PushNotificationProducer.h"
#include "api/ReconnectPolicy.h"
#include "api/ServiceLimits.h"
#include "core/PartStatus.h"
#include "core/ThreadStart.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QWebSocket>
#include <QtTest>

#include <atomic>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {
// In place of the 60 s reconnect delay.
constexpr qint64 delayMs = 150;
const QString subscription = QStringLiteral("[10,\"sub\"]");

} // namespace

class TestPushChannel : public QObject
{
    Q_OBJECT

private slots:
    void subscribesByteForByte();
    void refusedThreadIsSaidAndTriedAgain();
    void eachFrameForwardedOnceAcrossDrops();
    void unreachableEndpointIsRetriedEveryDelay();
    void placeholderIsNeverOpened();
    void destructionJoinsThePushThread();
    void burstIsHandedOnAsItsLatestFrames();
    void oversizedMessageClosesAndReconnects();
    void unhealthyConnectionIsClosed_data();
    void unhealthyConnectionIsClosed();
    void quietConnectionThatAnswersPingsIsKept();
    void everyLossWaitsTheDelay_data();
    void everyLossWaitsTheDelay();
};

void TestPushChannel::subscribesByteForByte()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    PushNotificationProducer producer(server.url(), 10, delayMs);
    QVERIFY(!producer.pushThread());
    producer.start();
    QVERIFY(producer.pushThread() && producer.pushThread() != QThread::currentThread());
    QVERIFY(server.waitForReceived(1));
    QCOMPARE(server.received().value(0), subscription);
    QCOMPARE(server.received().value(0).size(), 10);
}

// No thread for the channel: the window says push messages are not received, and the next
// attempt, a delay later, gets its thread and subscribes.
void TestPushChannel::refusedThreadIsSaidAndTriedAgain()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    PushNotificationProducer producer(server.url(), 10, delayMs);
    const auto said = [] { return PartStatus::instance().texts().filter("Messages from the service").size(); };
    refuseThreadStarts(1);
    producer.start();
    QTRY_COMPARE(said(), 1);
    QVERIFY(server.waitForReceived(1));
    QCOMPARE(server.received().value(0), subscription);
    QTRY_COMPARE(said(), 0);
}

void TestPushChannel::eachFrameForwardedOnceAcrossDrops()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    PushNotificationProducer producer(server.url(), 10, delayMs);
    QSignalSpy frames(&producer, &PushNotificationProducer::messageReceived);
    producer.start();
    QVERIFY(server.waitForReceived(1));

    for (int drop = 1; drop <= 2; ++drop) {
        const int subscriptions = server.received().size();
        server.dropAll();
        QVERIFY(server.waitForReceived(subscriptions + 1));
        // Let the second report of the loss settle as well.
        QTest::qWait(3 * delayMs);
        QCOMPARE(server.openConnections(), 1);
    }
    QCOMPARE(server.received().filter(subscription).size(), server.received().size());

    server.sendText("not json {");
    QTRY_COMPARE(frames.count(), 1);
    QTest::qWait(delayMs);
    QCOMPARE(frames.count(), 1);
    QCOMPARE(frames.at(0).at(0).toString(), QString("not json {"));
}

void TestPushChannel::unreachableEndpointIsRetriedEveryDelay()
{
    PushNotificationProducer producer(loopbackUrl("ws", closedLoopbackPort()), 10, delayMs);
    QSignalSpy opens(&producer, &PushNotificationProducer::wsOpen);
    QElapsedTimer clock;
    clock.start();
    producer.start();
    // Each failure is reported twice (error and disconnection) but opens once; five opens take
    // at least two rounds of waiting.
    QTRY_VERIFY_WITH_TIMEOUT(opens.count() >= 5, 5000);
    QVERIFY2(clock.elapsed() >= 2 * delayMs - 20, qPrintable(QString::number(clock.elapsed())));
}

// The built-in placeholder under .invalid never resolves: no socket is opened (no lookup), each
// attempt is a loss at once, and the next one still follows the delay.
void TestPushChannel::placeholderIsNeverOpened()
{
    PushNotificationProducer producer(QUrl(QStringLiteral("wss://push.orvanta.invalid/")), 10, delayMs);
    QSignalSpy opens(&producer, &PushNotificationProducer::wsOpen);
    QSignalSpy retries(&producer.reconnectPolicy(), &ReconnectPolicy::retrySignal);
    producer.start();
    QCoreApplication::processEvents();
    QVERIFY(producer.reconnectPolicy().retryPending());
    QCOMPARE(producer.reconnectPolicy().retryInterval(), int(delayMs));
    QVERIFY(retries.wait(waitLimit(5000)));
    QCoreApplication::processEvents();
    QVERIFY(producer.reconnectPolicy().retryPending());
    QCOMPARE(opens.count(), 0);
}

void TestPushChannel::destructionJoinsThePushThread()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    auto producer = std::make_unique<PushNotificationProducer>(server.url(), 10, delayMs);
    producer->start();
    QVERIFY(server.waitForReceived(1));

    std::atomic<bool> finished{false};
    connect(producer->pushThread(), &QThread::finished, [&finished] { finished = true; });
    producer.reset();
    QVERIFY(finished);

    QVERIFY(server.waitForNoConnection());
    QTest::qWait(3 * delayMs);
    QCOMPARE(server.acceptedConnections(), 1);
}

// Each frame carries the whole list: a burst reaches this thread as few frames, the last one
// last, instead of one queued call per frame.
void TestPushChannel::burstIsHandedOnAsItsLatestFrames()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    PushNotificationProducer producer(server.url(), 10, delayMs);
    QSignalSpy frames(&producer, &PushNotificationProducer::messageReceived);
    producer.start();
    QVERIFY(server.waitForReceived(1));
    const int burst = 2000;
    for (int i = 0; i < burst; ++i)
        server.sendText(QStringLiteral("[10,[{\"uuid\":\"m%1\"}]]").arg(i));
    const QString last = QStringLiteral("[10,[{\"uuid\":\"m%1\"}]]").arg(burst - 1);
    QTRY_VERIFY(!frames.isEmpty() && frames.last().at(0).toString() == last);
    QVERIFY2(frames.count() < burst / 2, qPrintable(QString::number(frames.count())));
}

// A message past the channel's cap closes the channel from this side, says why, and the channel
// comes back after the delay.
void TestPushChannel::oversizedMessageClosesAndReconnects()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    LogCapture log;
    PushNotificationProducer producer(server.url(), 10, delayMs);
    QSignalSpy frames(&producer, &PushNotificationProducer::messageReceived);
    producer.start();
    QVERIFY(server.waitForAccepted(1));
    server.sendText(QString(int(ServiceLimits::MaxPushMessage) + 1, QLatin1Char('x')), 1024 * 1024);
    QVERIFY(server.waitForAccepted(2, 10000));
    QVERIFY(log.count("Push channel closed (1009") >= 1);
    QCOMPARE(frames.count(), 0);
}

void TestPushChannel::unhealthyConnectionIsClosed_data()
{
    addUnhealthyPeerRows(QStringLiteral("Push channel"));
}

// Either way the connection is closed with a log line and the channel comes back after the delay.
void TestPushChannel::unhealthyConnectionIsClosed()
{
    QFETCH(bool, reads);
    QFETCH(QByteArray, flood);
    QFETCH(QString, logLine);
    FakeRestService http;
    FakeWebSocketServer raw;
    QVERIFY(http.listen());
    http.setUpgradeHandler("/", [&raw](QTcpSocket* socket) { raw.adoptRaw(socket); });
    raw.setRawReading(reads);
    LogCapture log;
    PushNotificationProducer producer(loopbackUrl("ws", http.port()), 10, delayMs);
    producer.setLivenessPeriod(flood.isEmpty() ? 200 : 60000);
    producer.start();
    QTRY_COMPARE(raw.rawAccepted(), 1);
    if (!flood.isEmpty())
        raw.floodRaw(flood, 64 * ServiceLimits::MiB);
    QTRY_VERIFY_WITH_TIMEOUT(raw.rawAccepted() == 2, waitLimit(30000));
    QVERIFY(log.count(logLine) >= 1);
    if (!flood.isEmpty()) {
        const qint64 waiting = waitingAtClose(log.lines(), "Push channel");
        QVERIFY2(waiting > SendBoundLow && waiting < SendBoundHigh, qPrintable(QString::number(waiting)));
    }
}

void TestPushChannel::quietConnectionThatAnswersPingsIsKept()
{
    FakeWebSocketServer server;
    QVERIFY(server.listen());
    LogCapture log;
    PushNotificationProducer producer(server.url(), 10, delayMs);
    // A ping answered a period late closes the connection: the period grows with the machine's load.
    const int period = waitLimit(250);
    producer.setLivenessPeriod(period);
    producer.start();
    QVERIFY(server.waitForAccepted(1));
    // Three rounds of a ping and its answer.
    QTest::qWait(6 * period);
    QCOMPARE(server.acceptedConnections(), 1);
    QCOMPARE(server.openConnections(), 1);
    QCOMPARE(log.count("nothing received"), 0);
}

void TestPushChannel::everyLossWaitsTheDelay_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("refused") << "refused";
    QTest::newRow("connection cut") << "cut";
    QTest::newRow("opening never answered") << "silent";
}

// However each attempt ends, the next one waits the delay: no sooner, and no later after many
// losses in a row.
void TestPushChannel::everyLossWaitsTheDelay()
{
    QFETCH(QString, failure);
    FakeWebSocketServer cutting;
    FakeRestService silent;
    QUrl url = loopbackUrl("ws", closedLoopbackPort());
    if (failure == "cut") {
        QVERIFY(cutting.listen());
        connect(&cutting, &FakeWebSocketServer::clientConnected, &cutting, [&cutting] { cutting.dropAll(); });
        url = cutting.url();
    } else if (failure == "silent") {
        QVERIFY(silent.listen());
        silent.holdUpgrades("/");
        url = loopbackUrl("ws", silent.port());
    }
    PushNotificationProducer producer(url, 10, delayMs);
    producer.reconnectPolicy().setOpeningTimeout(300);
    QList<qint64> opens;
    QElapsedTimer clock;
    clock.start();
    connect(&producer, &PushNotificationProducer::wsOpen, this, [&] { opens << clock.elapsed(); });
    producer.start();
    QTRY_VERIFY_WITH_TIMEOUT(opens.size() >= 5, 30000);
    for (int i = 1; i < 5; ++i) {
        const qint64 gap = opens[i] - opens[i - 1];
        // Timers may fire up to 5 % early.
        QVERIFY2(gap >= delayMs * 9 / 10, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
    QCOMPARE(producer.reconnectPolicy().retryInterval(), int(delayMs));
}

QTEST_GUILESS_MAIN(TestPushChannel)
#include "TestPushChannel.moc"
