#include "TestEnvironment.h"

#include "FakeRestService.h"
#include "FakeTlsServer.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "SanitizerBuild.h"
#include "api/DownloadManager.h"
#include "api/HttpExchange.h"
#include "api/OsRelease.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

FakeRestService::Reply reply(int status, const QByteArray& body, int delayMs = 0)
{
    FakeRestService::Reply r;
    r.status = status;
    r.body = body;
    r.delayMs = delayMs;
    return r;
}

FakeRestService::Reply silence()
{
    FakeRestService::Reply r;
    r.neverAnswer = true;
    return r;
}

// A gzip member around the deflate data qCompress makes (zlib header and trailer dropped).
QByteArray gzip(const QByteArray& data)
{
    quint32 table[256];
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    quint32 crc = 0xffffffffu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    crc ^= 0xffffffffu;
    auto le32 = [](quint32 v) {
        QByteArray out(4, 0);
        for (int i = 0; i < 4; ++i)
            out[i] = char(v >> (8 * i));
        return out;
    };
    const QByteArray zlib = qCompress(data, 9).mid(4);
    return QByteArray::fromHex("1f8b08000000000000ff") + zlib.mid(2, zlib.size() - 6) + le32(crc)
        + le32(quint32(data.size()));
}

// A head of the status line and `fields` header fields (the framing ones among them), then the body.
QByteArray rawReply(int fields, const QByteArray& framing, const QByteArray& body)
{
    QByteArray head = "HTTP/1.1 200 OK\r\n" + framing;
    for (int i = framing.count('\n'); i < fields; ++i)
        head += "X-Field-" + QByteArray::number(i) + ": v\r\n";
    return head + "\r\n" + body;
}

QByteArray trailers(int count)
{
    QByteArray fields;
    for (int i = 0; i < count; ++i)
        fields += "X-Trailer-" + QByteArray::number(i) + ": v\r\n";
    return fields;
}

QNetworkRequest jsonRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("token", "Bearer t0k3n");
    request.setRawHeader("client-name", "Impostor");
    request.setHeader(QNetworkRequest::UserAgentHeader, "Impostor/0");
    return request;
}

} // namespace

class TestDownloadManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void clientHeadersOnGetAndPost();
    void missingOsReleaseSendsEmptyHeaders();
    void endsOfAnExchange_data();
    void endsOfAnExchange();
    void cutOffResponseIsNoResponse();
    void oneShotTimesOutWithStatusZero();
    void reissueCancelsTheRunningRequest();
    void abortReportsOnlyARunningReply();
    void repeatsEveryIntervalWithoutTimeOut();
    void pauseAndResume();
    void restartRepeatTimerSendsNothingNow();
    void bodyPastTheCapIsDropped_data();
    void bodyPastTheCapIsDropped();
    void stalledBodyEndsAtTheTimeOut_data();
    void stalledBodyEndsAtTheTimeOut();
    void arrivingBodyIsBoundedAsAWhole_data();
    void arrivingBodyIsBoundedAsAWhole();
    void encodedBodyIsNeverInflated_data();
    void encodedBodyIsNeverInflated();
    void endlessHeadEndsItsConnection_data();
    void endlessHeadEndsItsConnection();
    void headBoundsAndFraming_data();
    void headBoundsAndFraming();
    void emptyRepliesEndWithTheirHead_data();
    void emptyRepliesEndWithTheirHead();
    void tlsRefusalSaysWhy();
    void peerThatDoesNotReadIsClosed();
    void placeholderNameFailsAtOnce();

private:
    QTemporaryDir m_dir;
    FakeRestService m_service;
};

void TestDownloadManager::initTestCase()
{
    QVERIFY(m_service.listen());
    QFile osRelease(m_dir.filePath("os-release"));
    QVERIFY(osRelease.open(QIODevice::WriteOnly));
    osRelease.write("# comment\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nID=debian\n");
    osRelease.close();
    OsRelease::setPathForTesting(osRelease.fileName());
}

void TestDownloadManager::init()
{
    m_service.clearRequests();
    m_service.dropPendingConnections();
}

void TestDownloadManager::clientHeadersOnGetAndPost()
{
    m_service.setReply("/api/x", reply(200, R"({"ok":true})"));
    DownloadManager json(jsonRequest(m_service.url("/api/x")), "json", 0, R"({"a":1})");
    DownloadManager form(m_service.url("/api/x"), "form", 0, "a=1&b=2");
    QSignalSpy jsonDone(&json, &DownloadManager::finishedSignal);
    QSignalSpy formDone(&form, &DownloadManager::finishedSignal);
    json.get();
    QTRY_COMPARE(jsonDone.count(), 1);
    json.post();
    QTRY_COMPARE(jsonDone.count(), 2);
    form.post();
    QTRY_COMPARE(formDone.count(), 1);

    QCOMPARE(m_service.requestCount(), 3);
    const QList<FakeRestService::Request> seen = m_service.requests();
    QCOMPARE(seen[0].method, QByteArray("GET"));
    QCOMPARE(seen[1].method, QByteArray("POST"));
    QCOMPARE(seen[1].body, QByteArray(R"({"a":1})"));
    QCOMPARE(seen[1].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(seen[1].header("token"), QByteArray("Bearer t0k3n"));
    QCOMPARE(seen[2].body, QByteArray("a=1&b=2"));
    QCOMPARE(seen[2].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));

    const QRegularExpression cpuId("^[0-9a-f]+,[0-9a-f]+,[0-9a-f]+,[0-9a-f]+$");
    for (const FakeRestService::Request& request : seen) {
        QCOMPARE(request.header("client-name"), QByteArray("OrvantaBrisaDeb"));
        QCOMPARE(request.header("client-os-family"), QByteArray("Debian GNU/Linux"));
        QCOMPARE(request.header("client-os-version"), QByteArray("12"));
        QCOMPARE(request.header("client-version"), QByteArray("1.7"));
        QCOMPARE(request.header("User-Agent"), QByteArray("OrvantaBrisaDeb/1.7"));
        QVERIFY(cpuId.match(QString::fromLatin1(request.header("x-cpu-id"))).hasMatch());
        QCOMPARE(request.header("x-cpu-id"), seen[0].header("x-cpu-id"));
    }

    const QList<QVariant> end = jsonDone.at(1);
    QCOMPARE(end.at(0).toUInt(), 200u);
    QCOMPARE(end.at(1).toByteArray(), QByteArray(R"({"ok":true})"));
    QCOMPARE(end.at(2).toString(), QString("json"));
    QCOMPARE(formDone.at(0).at(2).toString(), QString("form"));
}

void TestDownloadManager::missingOsReleaseSendsEmptyHeaders()
{
    OsRelease::setPathForTesting(m_dir.filePath("absent"));
    m_service.setReply("/api/os", reply(200, "{}"));
    DownloadManager request(m_service.url("/api/os"), QVariant(), 0, QByteArray());
    OsRelease::setPathForTesting(m_dir.filePath("os-release"));
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    request.get();
    QTRY_COMPARE(done.count(), 1);

    const FakeRestService::Request seen = m_service.requests().value(0);
    QVERIFY(seen.hasHeader("client-os-family"));
    QVERIFY(seen.hasHeader("client-os-version"));
    QCOMPARE(seen.header("client-os-family"), QByteArray());
    QCOMPARE(seen.header("client-os-version"), QByteArray());
}

void TestDownloadManager::endsOfAnExchange_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("errors");
    QTest::addColumn<uint>("reportedStatus");

    QTest::newRow("success") << true << 200 << QByteArray("{}") << 0 << 200u;
    QTest::newRow("http error") << true << 500 << QByteArray(R"({"error":"Oops"})") << 1 << 500u;
    QTest::newRow("refused") << false << 0 << QByteArray() << 1 << 0u;
}

void TestDownloadManager::endsOfAnExchange()
{
    QFETCH(bool, reachable);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, errors);
    QFETCH(uint, reportedStatus);

    QUrl url = m_service.url("/api/end");
    if (reachable) {
        m_service.setReply("/api/end", reply(status, body));
    } else {
        url.setPort(closedLoopbackPort());
    }
    DownloadManager request(url, "tag", 0, QByteArray());
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    QSignalSpy failed(&request, &DownloadManager::errorSignal);
    QList<QString> order;
    connect(&request, &DownloadManager::errorSignal, this, [&] { order << "error"; });
    connect(&request, &DownloadManager::finishedSignal, this, [&] { order << "finished"; });
    request.get();
    QTRY_COMPARE(done.count(), 1);

    QCOMPARE(failed.count(), errors);
    QCOMPARE(order.last(), QString("finished"));
    QCOMPARE(done.at(0).at(0).toUInt(), reportedStatus);
    QCOMPARE(done.at(0).at(1).toByteArray(), body);
    QCOMPARE(done.at(0).at(2).toString(), QString("tag"));
    if (errors)
        QCOMPARE(failed.at(0).at(1).toString(), QString("tag"));
}

// Headers and a part of the body arrived, then the connection was lost: not a 200.
void TestDownloadManager::cutOffResponseIsNoResponse()
{
    FakeRestService::Reply partial = reply(200, R"({"balance":12345})");
    partial.stallAfter = 5;
    m_service.setReply("/api/cut", partial);
    DownloadManager request(m_service.url("/api/cut"), QVariant(), 0, QByteArray());
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    request.get();
    QVERIFY(m_service.waitForRequestsTo("/api/cut", 1));
    QTest::qWait(100);
    m_service.dropPendingConnections();
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toUInt(), 0u);
    QCOMPARE(done.at(0).at(1).toByteArray(), QByteArray("{\"bal"));
}

// The one real wait of this suite: the production time-out is fixed.
void TestDownloadManager::oneShotTimesOutWithStatusZero()
{
    m_service.setReply("/api/slow", silence());
    DownloadManager request(m_service.url("/api/slow"), QVariant(), 0, QByteArray());
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    QSignalSpy failed(&request, &DownloadManager::errorSignal);
    QElapsedTimer clock;
    clock.start();
    request.post();
    QVERIFY(done.wait(20000));
    const qint64 elapsed = clock.elapsed();
    QVERIFY2(elapsed >= 9500 && elapsed < 15000, qPrintable(QString::number(elapsed)));
    QCOMPARE(done.at(0).at(0).toUInt(), 0u);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<QNetworkReply::NetworkError>(), QNetworkReply::OperationCanceledError);
    QCOMPARE(m_service.requestsTo("/api/slow").size(), 1);
}

void TestDownloadManager::reissueCancelsTheRunningRequest()
{
    FakeRestService::Reply partial = reply(200, "partial-and-more");
    partial.stallAfter = 7;
    m_service.enqueueReply("/api/again", partial);
    m_service.setReply("/api/again", reply(200, "second"));

    DownloadManager request(m_service.url("/api/again"), QVariant(), 0, QByteArray());
    QStringList events;
    connect(&request, &DownloadManager::errorSignal, this,
            [&](QNetworkReply::NetworkError code) { events << QString("error %1").arg(int(code)); });
    connect(&request, &DownloadManager::finishedSignal, this, [&](uint status, const QByteArray& body) {
        events << QString("finished %1 %2").arg(status).arg(QString(body));
    });
    request.get();
    QVERIFY(m_service.waitForRequestsTo("/api/again", 1));
    QTest::qWait(100); // let the partial body arrive

    request.get();
    // The first exchange is reported before the second one goes out.
    QCOMPARE(events,
             (QStringList{QString("error %1").arg(int(QNetworkReply::OperationCanceledError)), "finished 0 partial"}));
    QTRY_COMPARE(events.size(), 3);
    QCOMPARE(events.last(), QString("finished 200 second"));
    QCOMPARE(m_service.requestsTo("/api/again").size(), 2);
}

void TestDownloadManager::abortReportsOnlyARunningReply()
{
    m_service.setReply("/api/abort", silence());
    DownloadManager request(m_service.url("/api/abort"), QVariant(), 0, QByteArray());
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    QSignalSpy failed(&request, &DownloadManager::errorSignal);
    QSignalSpy aborted(&request, &DownloadManager::abortSignal);

    request.abort();
    QCOMPARE(done.count() + failed.count() + aborted.count(), 0);

    request.get();
    QVERIFY(m_service.waitForRequestsTo("/api/abort", 1));
    request.abort();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toUInt(), 0u);
    QCOMPARE(aborted.count(), 1);

    request.abort();
    QCOMPARE(done.count() + failed.count() + aborted.count(), 3);

    // A reply that has ended is not reported again when it is aborted.
    m_service.setReply("/api/abort", reply(200, "{}"));
    request.get();
    QTRY_COMPARE(done.count(), 2);
    request.abort();
    QCOMPARE(done.count(), 2);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(aborted.count(), 2);
}

void TestDownloadManager::repeatsEveryIntervalWithoutTimeOut()
{
    // Long enough that the first request's way over loopback stays well inside one period
    // even on a loaded machine.
    const int interval = 1000;
    m_service.enqueueReply("/api/poll", silence());
    m_service.setReply("/api/poll", reply(200, "[]"));
    QList<qint64> times;
    QElapsedTimer clock;
    connect(&m_service, &FakeRestService::requestReceived, this, [&](const FakeRestService::Request& request) {
        if (request.path() == QLatin1String("/api/poll"))
            times << clock.elapsed();
    });

    DownloadManager poller(m_service.url("/api/poll"), QVariant(), interval, QByteArray());
    QSignalSpy done(&poller, &DownloadManager::finishedSignal);
    QCOMPARE(poller.repeatInterval(), interval);
    QVERIFY(!poller.isRepeating());

    clock.start();
    poller.get();
    QVERIFY(poller.isRepeating());
    QVERIFY(m_service.waitForRequestsTo("/api/poll", 4, 10 * interval));
    poller.pause();
    disconnect(&m_service, &FakeRestService::requestReceived, this, nullptr);

    // The unanswered first request is cut by the next period, not by a time-out.
    QCOMPARE(done.at(0).at(0).toUInt(), 0u);
    QTRY_COMPARE(done.count(), 4);
    QCOMPARE(done.at(1).at(0).toUInt(), 200u);
    // The first goes out at get(), the others one period apart. A request may arrive late, and
    // a late timer does not push back the ones after it, so two arrivals can come close
    // together; but none can be early: the n-th period ends no sooner than n intervals after
    // get(), less the 5% a coarse timer may fire early.
    QVERIFY2(times[0] < interval, qPrintable(QString::number(times[0])));
    for (int i = 1; i < 4; ++i)
        QVERIFY2(times[i] >= i * (interval - interval / 20),
                 qPrintable(QString("request %1 at %2").arg(i).arg(times[i])));
}

void TestDownloadManager::pauseAndResume()
{
    // Long enough that "at once" and "after a period" stay apart on a loaded machine.
    const int interval = 2000;
    m_service.setReply("/api/pause", reply(200, "[]", 50));
    DownloadManager poller(m_service.url("/api/pause"), QVariant(), interval, QByteArray());
    QSignalSpy done(&poller, &DownloadManager::finishedSignal);

    poller.get();
    poller.pause(); // during the request
    QVERIFY(!poller.isRepeating());
    QTRY_COMPARE(done.count(), 1);
    QCOMPARE(done.at(0).at(0).toUInt(), 200u);
    QTest::qWait(interval + 200);
    QCOMPARE(m_service.requestsTo("/api/pause").size(), 1);

    poller.resume();
    QVERIFY(m_service.waitForRequestsTo("/api/pause", 2, interval * 3 / 4)); // at once, not after a period
    QVERIFY(poller.isRepeating());
    QVERIFY(m_service.waitForRequestsTo("/api/pause", 3, 3 * interval));
    poller.pause();
}

void TestDownloadManager::restartRepeatTimerSendsNothingNow()
{
    m_service.setReply("/api/restart", reply(200, "[]"));
    // The first period is long, so that no tick of it can come before the restart.
    DownloadManager poller(m_service.url("/api/restart"), QVariant(), 3600000, QByteArray());
    poller.get();
    QVERIFY(m_service.waitForRequestsTo("/api/restart", 1));
    QElapsedTimer clock;
    clock.start();
    poller.restartRepeatTimer(600);
    QCOMPARE(poller.repeatInterval(), 600);
    QVERIFY(m_service.waitForRequestsTo("/api/restart", 2, 10000));
    QVERIFY2(clock.elapsed() >= 570, qPrintable(QString::number(clock.elapsed())));
    poller.pause();
}

void TestDownloadManager::bodyPastTheCapIsDropped_data()
{
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("endless");
    QTest::addColumn<int>("size");
    const int cap = int(ServiceLimits::MaxReplyBody);
    QTest::newRow("one-shot, declared length") << 0 << false << cap + 1;
    QTest::newRow("one-shot, endless chunks") << 0 << true << 0;
    QTest::newRow("repeating, endless chunks") << 60000 << true << 0;
    QTest::newRow("exactly the cap") << 0 << false << cap;
}

// The cap holds while the body arrives: the request fails with a log line, nothing of the body
// is handed on, and a body that never ends costs about the cap.
void TestDownloadManager::bodyPastTheCapIsDropped()
{
    QFETCH(int, interval);
    QFETCH(bool, endless);
    QFETCH(int, size);
    FakeRestService::Reply big = reply(200, QByteArray(size, 'x'));
    big.endless = endless;
    m_service.setReply("/api/big", big);
    LogCapture log;
    DownloadManager request(m_service.url("/api/big"), QVariant(), interval, QByteArray());
    QCOMPARE(request.maxBodySize(), ServiceLimits::MaxReplyBody);
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    const qint64 sentBefore = m_service.endlessBytesSent();
    request.get();
    QVERIFY(done.wait(10000));
    request.pause();
    const bool fits = size == int(ServiceLimits::MaxReplyBody);
    QCOMPARE(done.at(0).at(0).toUInt(), fits ? 200u : 0u);
    QCOMPARE(done.at(0).at(1).toByteArray().size(), fits ? size : 0);
    QCOMPARE(log.count("is larger than"), fits ? 0 : 1);
    if (endless) {
        // What was read, plus what the sockets and the network stack's buffer held.
        const qint64 sent = m_service.endlessBytesSent() - sentBefore;
        QVERIFY2(sent < ServiceLimits::MaxReplyBody + 8 * ServiceLimits::MiB, qPrintable(QString::number(sent)));
    }
    m_service.dropPendingConnections();
}

void TestDownloadManager::stalledBodyEndsAtTheTimeOut_data()
{
    QTest::addColumn<int>("interval");
    QTest::newRow("one-shot") << 0;
    QTest::newRow("repeating") << 60000;
}

// Repeating requests time out too, before their next period: a body that stops coming ends.
void TestDownloadManager::stalledBodyEndsAtTheTimeOut()
{
    QFETCH(int, interval);
    FakeRestService::Reply stalled = reply(200, "partial-and-never-more");
    stalled.stallAfter = 7;
    m_service.setReply("/api/stalled", stalled);
    LogCapture log;
    DownloadManager request(m_service.url("/api/stalled"), QVariant(), interval, QByteArray());
    QCOMPARE(request.timeout(), interval ? ServiceLimits::RepeatingTimeoutMs : ServiceLimits::OneShotTimeoutMs);
    request.setTimeout(300);
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    QElapsedTimer clock;
    clock.start();
    request.get();
    QVERIFY(done.wait(10000));
    request.pause();
    QVERIFY(clock.elapsed() >= 280);
    QCOMPARE(done.at(0).at(0).toUInt(), 0u);
    QCOMPARE(log.count("timed out after 300 ms"), 1);
    m_service.dropPendingConnections();
}

void TestDownloadManager::arrivingBodyIsBoundedAsAWhole_data()
{
    QTest::addColumn<int>("bound"); // the whole exchange's length, 0: the default
    QTest::addColumn<uint>("status");
    QTest::addColumn<QString>("logLine");
    // Pieces far more often than the time-out: the time-out counts from the last one.
    QTest::newRow("longer than the time-out") << 0 << 200u << QString();
    // A peer that never stops trickling still ends.
    QTest::newRow("longer than the whole bound") << 300 << 0u << QString("still arriving after 300 ms");
}

// A repeating request's reply that keeps coming is not timed out, within a bound for the whole
// exchange.
void TestDownloadManager::arrivingBodyIsBoundedAsAWhole()
{
    QFETCH(int, bound);
    QFETCH(uint, status);
    QFETCH(QString, logLine);
    const int size = 2000 * WaitScale;
    FakeRestService::Reply slow = reply(200, QByteArray(size, 'x'));
    slow.trickleBytes = 50;
    slow.trickleMs = 50; // twice the time-out in all
    m_service.setReply("/api/trickle", slow);
    LogCapture log;
    DownloadManager poller(m_service.url("/api/trickle"), QVariant(), 3600000, QByteArray());
    QCOMPARE(poller.maxExchangeTime(), ServiceLimits::MaxRepeatingExchangeMs);
    poller.setTimeout(waitLimit(1000));
    if (bound > 0)
        poller.setMaxExchangeTime(bound);
    QSignalSpy done(&poller, &DownloadManager::finishedSignal);
    poller.get();
    QVERIFY(done.wait(waitLimit(20000)));
    poller.pause();
    QCOMPARE(done.at(0).at(0).toUInt(), status);
    QCOMPARE(done.at(0).at(1).toByteArray().size() == size, status == 200u);
    QCOMPARE(log.count("timed out"), 0);
    if (!logLine.isEmpty())
        QCOMPARE(log.count(logLine), 1);
    QCOMPARE(poller.lastFailure().isEmpty(), status == 200u);
    m_service.dropPendingConnections();
}

void TestDownloadManager::encodedBodyIsNeverInflated_data()
{
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("body");
    const QByteArray bomb(64 * int(ServiceLimits::MiB), '\0');
    const QByteArray json(R"({"ok":true})");
    QTest::newRow("gzip bomb") << QByteArray("gzip") << gzip(bomb);
    QTest::newRow("deflate bomb") << QByteArray("deflate") << qCompress(bomb, 9).mid(4);
    QTest::newRow("small gzip") << QByteArray("gzip") << gzip(json);
    QTest::newRow("upper-case deflate") << QByteArray("DEFLATE") << qCompress(json).mid(4);
}

// The client asks for the body as it is; an encoded body, asked for or not, is refused unread:
// inflating it would hold what the service chooses, whatever the body cap.
void TestDownloadManager::encodedBodyIsNeverInflated()
{
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, body);
    FakeRestService::Reply encoded = reply(200, body);
    encoded.extraHeaders = {"Content-Encoding: " + encoding};
    m_service.setReply("/api/encoded", encoded);
    LogCapture log;
    DownloadManager request(m_service.url("/api/encoded"), QVariant(), 0, QByteArray());
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    request.post();
    QVERIFY(done.wait(10000));
    QCOMPARE(m_service.requests().value(0).header("Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(done.at(0).at(0).toUInt(), 0u);
    QCOMPARE(done.at(0).at(1).toByteArray(), QByteArray());
    QCOMPARE(log.count("encoded as"), 1);
}

void TestDownloadManager::endlessHeadEndsItsConnection_data()
{
    using Head = FakeRestService::Reply::EndlessHead;
    QTest::addColumn<int>("head");
    QTest::newRow("silence") << -1;
    QTest::newRow("status line") << int(Head::StatusLine);
    QTest::newRow("header line") << int(Head::HeaderLine);
    QTest::newRow("header fields") << int(Head::HeaderFields);
    QTest::newRow("chunk-size line") << int(Head::ChunkSizeLine);
}

// More endless heads than the stack opens connections to a host: each ends at its time-out with
// its connection closed, so the stack reads no more of it and the next request goes out.
void TestDownloadManager::endlessHeadEndsItsConnection()
{
    QFETCH(int, head);
    FakeRestService::Reply endless;
    endless.neverAnswer = head < 0;
    endless.endlessHead = FakeRestService::Reply::EndlessHead(qMax(0, head));
    m_service.setReply("/api/endless", endless);
    m_service.setReply("/api/next", reply(200, R"({"next":1})"));
    constexpr int hostConnections = 6;
    std::vector<std::unique_ptr<DownloadManager>> requests;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    LogCapture log;
    for (int i = 0; i <= hostConnections; ++i) {
        requests.push_back(std::make_unique<DownloadManager>(m_service.url("/api/endless"), i, 0, QByteArray()));
        // Silence ends at the time-out; a head that keeps coming ends at its bound, long before.
        requests.back()->setTimeout(head < 0 ? 1000 : 60000);
        spies.push_back(std::make_unique<QSignalSpy>(requests.back().get(), &DownloadManager::finishedSignal));
        requests.back()->get();
    }
    for (const auto& spy : spies) {
        QTRY_VERIFY_WITH_TIMEOUT(spy->count() == 1, 15000);
        QCOMPARE(spy->at(0).at(0).toUInt(), 0u);
    }
    QCOMPARE(log.count("refused: "), head < 0 ? 0 : hostConnections + 1);
    QCOMPARE(log.count("timed out"), head < 0 ? hostConnections + 1 : 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openPendingConnections(), 0, 5000);

    DownloadManager next(m_service.url("/api/next"), QVariant(), 0, QByteArray());
    QSignalSpy nextDone(&next, &DownloadManager::finishedSignal);
    next.get();
    QVERIFY(nextDone.wait(5000));
    QCOMPARE(nextDone.at(0).at(0).toUInt(), 200u);
    QCOMPARE(nextDone.at(0).at(1).toByteArray(), QByteArray(R"({"next":1})"));
    m_service.dropPendingConnections();
}

void TestDownloadManager::headBoundsAndFraming_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("refusal"); // empty: the reply is taken whole

    const QByteArray json(R"({"ok":true})");
    const QByteArray length = "Content-Length: " + QByteArray::number(json.size()) + "\r\n";
    const QByteArray chunked = "Transfer-Encoding: chunked\r\n";
    const qint64 cap = ServiceLimits::MaxReplyBody;
    const int max = HttpExchange::MaxHeadFields;
    QTest::newRow("fields at the bound") << rawReply(max, length, json) << cap << json << QString();
    QTest::newRow("one field more") << rawReply(max + 1, length, json) << cap << QByteArray() << "more than 100 fields";
    const QByteArray chunk = QByteArray::number(json.size(), 16) + "\r\n" + json + "\r\n0\r\n";
    QTest::newRow("trailers at the bound")
        << rawReply(1, chunked, chunk + trailers(max) + "\r\n") << cap << json << QString();
    // Refused after the body: what came of it goes with status 0, as with a cut-off reply.
    QTest::newRow("one trailer more") << rawReply(1, chunked, chunk + trailers(max + 1) + "\r\n") << cap << json
                                      << "more than 100 fields";
    const QByteArray interim = "HTTP/1.1 100 Continue\r\n\r\n";
    QTest::newRow("interim replies at the bound")
        << interim.repeated(HttpExchange::MaxInterimReplies) + rawReply(max, length, json) << cap << json << QString();
    QTest::newRow("one interim reply more")
        << interim.repeated(HttpExchange::MaxInterimReplies + 1) + rawReply(1, length, json) << cap << QByteArray()
        << "more than 10 interim replies";

#ifndef ORVANTA_TSAN_BUILD
    // Each byte its own chunk: parsed in one pass, not once per chunk, so it ends long before
    // its time-out. A pace on one thread: under ThreadSanitizer it costs half a minute and shows
    // no race, so that run leaves it out.
    const int bytes = 4 * int(ServiceLimits::MiB);
    QByteArray tiny;
    tiny.reserve(bytes * 6 + 8);
    QByteArray body(bytes, 'b');
    for (int i = 0; i < bytes; ++i) {
        body[i] = char('a' + i % 26);
        tiny += "1\r\n";
        tiny += body[i];
        tiny += "\r\n";
    }
    QTest::newRow("one-byte chunks") << rawReply(1, chunked, tiny + "0\r\n\r\n") << qint64(bytes) << body << QString();
    QTest::newRow("one-byte chunks past the cap")
        << rawReply(1, chunked, tiny + "0\r\n\r\n") << qint64(bytes - 1) << QByteArray() << "is larger than";
#endif
}

// Replies a test writes byte for byte: the bounds of a head, and framings that cost a naive
// parser time for every piece.
void TestDownloadManager::headBoundsAndFraming()
{
    QFETCH(QByteArray, raw);
    QFETCH(qint64, cap);
    QFETCH(QByteArray, body);
    QFETCH(QString, refusal);
    FakeRestService::Reply written;
    written.raw = raw;
    m_service.setReply("/api/raw", written);
    LogCapture log;
    DownloadManager request(m_service.url("/api/raw"), QVariant(), 0, QByteArray());
    request.setMaxBodySize(cap);
    request.setTimeout(waitLimit(20000));
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    request.get();
    QVERIFY(done.wait(waitLimit(30000)));
    QCOMPARE(log.count("timed out"), 0);
    QCOMPARE(done.at(0).at(0).toUInt(), refusal.isEmpty() ? 200u : 0u);
    QVERIFY(done.at(0).at(1).toByteArray() == body);
    if (!refusal.isEmpty())
        QCOMPARE(log.count(refusal), 1);
}

void TestDownloadManager::emptyRepliesEndWithTheirHead_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<uint>("status");

    QTest::newRow("204 without a length")
        << QByteArray("HTTP/1.1 204 No Content\r\nX-Request-Id: 2c4f\r\n\r\n") << 204u;
    QTest::newRow("304 without a length") << QByteArray("HTTP/1.1 304 Not Modified\r\nETag: \"e7a1\"\r\n\r\n") << 304u;
    QTest::newRow("200 of length 0") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") << 200u;
}

// A peer that keeps its connection alive sends nothing after a reply that has no body: the reply
// ends with its head, not at the time-out, and its connection is closed.
void TestDownloadManager::emptyRepliesEndWithTheirHead()
{
    QFETCH(QByteArray, raw);
    QFETCH(uint, status);
    FakeRestService::Reply kept;
    kept.raw = raw;
    kept.keepOpen = true;
    m_service.setReply("/api/empty", kept);
    LogCapture log;
    DownloadManager request(m_service.url("/api/empty"), QStringLiteral("empty"), 0, QByteArray());
    request.setTimeout(600000);
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    request.get();
    QVERIFY(done.wait(waitLimit(10000)));
    QCOMPARE(done.at(0).at(0).toUInt(), status);
    QCOMPARE(done.at(0).at(1).toByteArray(), QByteArray());
    QCOMPARE(done.at(0).at(2).toString(), QStringLiteral("empty"));
    QCOMPARE(log.count("timed out"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openPendingConnections(), 0, waitLimit(5000));
}

// A certificate the client does not take ends the request with its reason in the log.
void TestDownloadManager::tlsRefusalSaysWhy()
{
    const QTemporaryDir folder;
    const TestCertificate certificate = TestCertificate::make(folder.path().toStdString(), "service.test");
    QVERIFY(certificate.valid());
    FakeTlsServer server(certificate);
    LogCapture log;
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/api/2.11/pool/config").arg(server.port()));
    DownloadManager request(url, QVariant(), 0, QByteArray());
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    request.get();
    QVERIFY(done.wait(waitLimit(10000)));
    QCOMPARE(done.at(0).at(0).toUInt(), 0u);
    const QStringList failed = log.matching(QStringLiteral("Request to %1 failed: ").arg(url.toString()));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.first().contains(QLatin1String("TLS handshake refused: "))
                 && failed.first().contains(QLatin1String("self-signed")),
             qPrintable(failed.first()));
}

// What waits to be sent is bounded here as on every connection. A request goes out whole, so a
// request past the bound that its peer does not take ends as a close, with a log line, instead
// of sitting in memory until the time-out.
void TestDownloadManager::peerThatDoesNotReadIsClosed()
{
    FakeRestService deaf;
    QVERIFY(deaf.listen());
    deaf.setReading(false);
    LogCapture log;
    DownloadManager request(deaf.url("/api/deaf"), QVariant(), 0, QByteArray(64 * 1024 * 1024, 'r'));
    QSignalSpy done(&request, &DownloadManager::finishedSignal);
    QSignalSpy failed(&request, &DownloadManager::errorSignal);
    request.post();
    QVERIFY(done.wait(waitLimit(20000)));
    QCOMPARE(done.at(0).at(0).toUInt(), 0u);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(0).value<QNetworkReply::NetworkError>(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(log.count("HTTP 127.0.0.1: the peer does not read"), 1);
}

// The built-in placeholders under .invalid never resolve: a request there fails at once, as a
// name that does not resolve, without asking the name server (whose answer could not be in
// before the next turn of the event loop), and the log says so once for each name.
void TestDownloadManager::placeholderNameFailsAtOnce()
{
    LogCapture log;
    for (const char* address : {"https://api.orvanta.invalid/pool", "http://Sio.Orvanta.Invalid./x"}) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            DownloadManager request(QUrl(QString::fromLatin1(address)), "tag", 0, QByteArray());
            QSignalSpy done(&request, &DownloadManager::finishedSignal);
            QSignalSpy failed(&request, &DownloadManager::errorSignal);
            request.get();
            QCoreApplication::processEvents();
            QCOMPARE(done.count(), 1);
            QCOMPARE(failed.count(), 1);
            QCOMPARE(done.at(0).at(0).toUInt(), 0u);
        }
    }
    QCOMPARE(log.count(QStringLiteral("api.orvanta.invalid is a placeholder")), 1);
    QCOMPARE(log.count(QStringLiteral("sio.orvanta.invalid is a placeholder")), 1);
    // One line for each name, not one for each request.
    QCOMPARE(log.count(QStringLiteral("api.orvanta.invalid")), 1);
    QCOMPARE(log.count(QStringLiteral("sio.orvanta.invalid")), 1);
}

QTEST_GUILESS_MAIN(TestDownloadManager)
#include "TestDownloadManager.moc"
