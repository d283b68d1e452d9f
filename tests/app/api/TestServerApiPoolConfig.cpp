#include "TestEnvironment.h"

#include "FakeRestService.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "ServerApiTestSupport.h"
#include "api/DownloadManager.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QStandardPaths>
#include <QtTest>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

const QString PoolPath = QStringLiteral("/api/2.11/pool/config");
const QString UpdatesPath = QStringLiteral("/api/2.9/client/update");
const QString WorkerConfPath = QStringLiteral("/api/2.4/workerConf");

const QByteArray GoodConfig = R"({"mro": {"ticker": "MRO", "name": "Monero", "precision": 12,
    "family": "cryptonightXMR", "server": {"ip": "127.0.0.1", "stratumPort": 3333}}})";

constexpr int Hour = 3600000;
constexpr int Retry = 5000;
// How long a reply or a write off the GUI thread may take to land.
const int Limit = waitLimit(30000);

} // namespace

class TestServerApiPoolConfig : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failingThenGoodConfiguration();
    void goodConfigurationAppliesAndCaches_data();
    void goodConfigurationAppliesAndCaches();
    void feesAndMinimumsKeepEveryDigit();
    void failedReplies_data();
    void failedReplies();
    void hostileRepliesAreRefused_data();
    void hostileRepliesAreRefused();
    void errorTextInLogLinesIsBounded_data();
    void errorTextInLogLinesIsBounded();
    void replyWithoutConfiguration_data();
    void replyWithoutConfiguration();
    void updateOffers_data();
    void updateOffers();
    void failedUpdateCheck_data();
    void failedUpdateCheck();
    void abortWithRequestsInFlight();
    void abortWhenIdle();
    void workerConfiguration();
    void configurationLoggedBySize();
    void longBodiesAreLoggedBySize();
    void oversizedReplies_data();
    void oversizedReplies();

private:
    ServerApi* api() const { return ServerApi::instance(); }
    DownloadManager* pool() const { return ServerApiTestAccess::d()->poolConfigPoller.data(); }
    DownloadManager* updates() const { return ServerApiTestAccess::d()->updatesPoller.data(); }
    // start() with the given first replies; waits until both were delivered.
    void startWith(const FakeRestService::Reply& poolReply, const FakeRestService::Reply& updatesReply);

    FakeRestService m_rest;
};

void TestServerApiPoolConfig::initTestCase()
{
    qRegisterMetaType<Orvanta::Error>();
    QVERIFY(m_rest.listen());
    Settings::instance().setValue(SettingsKey::RestServer, m_rest.url().toString());
    Settings::instance().setValue(SettingsKey::WsServerNew,
                                  loopbackUrl(QStringLiteral("ws"), closedLoopbackPort()).toString());
    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("tok-123"));
    m_rest.setReply(WorkerConfPath, reply(200, "{}"));
}

void TestServerApiPoolConfig::init()
{
    m_rest.clearRequests();
}

void TestServerApiPoolConfig::cleanup()
{
    // Nothing of one case may repeat into the next.
    if (pool())
        pool()->pause();
    if (updates())
        updates()->pause();
}

void TestServerApiPoolConfig::startWith(const FakeRestService::Reply& poolReply,
                                        const FakeRestService::Reply& updatesReply)
{
    m_rest.enqueueReply(PoolPath, poolReply);
    m_rest.enqueueReply(UpdatesPath, updatesReply);
    api()->start();
    QSignalSpy poolFinished(pool(), &DownloadManager::finishedSignal);
    QSignalSpy updatesFinished(updates(), &DownloadManager::finishedSignal);
    QTRY_COMPARE_WITH_TIMEOUT(poolFinished.count(), 1, Limit);
    QTRY_COMPARE_WITH_TIMEOUT(updatesFinished.count(), 1, Limit);
}

void TestServerApiPoolConfig::failingThenGoodConfiguration()
{
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy connectOk(api(), &ServerApi::connectOk);
    startWith(reply(500, R"({"error":"Internal"})"), reply(200, "{}"));
    QCOMPARE(errorCodes(errors), QList<int>{7});
    QCOMPARE(pool()->repeatInterval(), Retry);
    QVERIFY(pool()->isRepeating());

    // The next request (the 5 s repetition, sent here at once) gets a configuration.
    m_rest.setReply(PoolPath, reply(200, GoodConfig));
    QSignalSpy finished(pool(), &DownloadManager::finishedSignal);
    pool()->get();
    QVERIFY(finished.wait(Limit));
    QCOMPARE(connectOk.count(), 1);
    QCOMPARE(pool()->repeatInterval(), Hour);
    QVERIFY(pool()->isRepeating());

    // Good again while hourly: nothing more.
    pool()->get();
    QVERIFY(finished.wait(Limit));
    QCOMPARE(connectOk.count(), 1);
    QCOMPARE(errors.count(), 1);
}

void TestServerApiPoolConfig::goodConfigurationAppliesAndCaches_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("plain") << QByteArray();
    QTest::newRow("after a byte-order mark") << QByteArray("\xEF\xBB\xBF");
}

void TestServerApiPoolConfig::goodConfigurationAppliesAndCaches()
{
    QFETCH(QByteArray, prefix);
    const QString cache =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/pools.config");
    QFile::remove(cache);
    QSignalSpy connectOk(api(), &ServerApi::connectOk);
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    startWith(reply(200, prefix + GoodConfig), reply(200, prefix + "{}"));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(connectOk.count(), 0); // hourly from the start
    QVERIFY(CoinManager::instance()->coinById(QStringLiteral("mro")));
    // Written off the GUI thread: it lands a little later.
    const auto cached = [&cache] {
        QFile file(cache);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()) : QJsonDocument();
    };
    QTRY_COMPARE_WITH_TIMEOUT(cached(), QJsonDocument::fromJson(GoodConfig), Limit);
    // The application reports the hardware (earlier cases' reports may still be landing).
    QTRY_VERIFY_WITH_TIMEOUT(!m_rest.requestsTo(WorkerConfPath).isEmpty(), Limit);
}

void TestServerApiPoolConfig::feesAndMinimumsKeepEveryDigit()
{
    // Figures of more significant digits than a double holds, as JSON numbers.
    startWith(reply(200, R"({"mro": {"ticker": "MRO", "name": "Monero", "precision": 12,
        "family": "cryptonightXMR", "withdrawalFee": 0.000123456789012345,
        "withdrawalMin": 12345678.1234567891, "minBalanceTransfer": 1234567.000000000001,
        "server": {"ip": "127.0.0.1", "stratumPort": 3333}}})"),
              reply(200, "{}"));
    const QSharedPointer<Coin> coin = CoinManager::instance()->coinById(QStringLiteral("mro"));
    QVERIFY(coin);
    QCOMPARE(coin->withdrawalFee().shortText(), QString("0.000123456789012345"));
    QCOMPARE(coin->withdrawalMin().shortText(), QString("12345678.1234567891"));
    QCOMPARE(coin->info().minBalanceTransfer.shortText(), QString("1234567.000000000001"));
}

void TestServerApiPoolConfig::failedReplies_data()
{
    QTest::addColumn<FakeRestService::Reply>("failure");
    QTest::addColumn<int>("code");
    QTest::newRow("server error") << reply(500, R"({"error":"Whatever"})") << 7;
    QTest::newRow("not JSON") << reply(502, "<html>") << 1;
    // Nothing to configure: a failure, not a success.
    QTest::newRow("empty body") << reply(200, QByteArray()) << 1;
    // Something in the service's place (a first start behind a hotel's sign-in page): asked
    // again at the failure period, never taken for an empty configuration.
    QTest::newRow("portal page") << FakeRestService::foreignPage(200) << 1;
    QTest::newRow("redirect to a portal") << FakeRestService::foreignPage(302) << 1;
    QTest::newRow("maintenance page") << FakeRestService::foreignPage(503) << 1;
    QTest::newRow("text") << reply(200, "hello") << 1;
}

void TestServerApiPoolConfig::failedReplies()
{
    QFETCH(FakeRestService::Reply, failure);
    QFETCH(int, code);
    const QByteArray body = failure.body;
    LogCapture log;
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy connectOk(api(), &ServerApi::connectOk);
    startWith(failure, reply(200, "{}"));

    // Twice in a row: the retry interval stays.
    m_rest.enqueueReply(PoolPath, failure);
    QSignalSpy finished(pool(), &DownloadManager::finishedSignal);
    pool()->get();
    QVERIFY(finished.wait(Limit));

    QCOMPARE(errorCodes(errors), (QList<int>{code, code}));
    QCOMPARE(connectOk.count(), 0);
    QCOMPARE(pool()->repeatInterval(), Retry);
    QVERIFY(pool()->isRepeating());
    QCOMPARE(log.count(QStringLiteral("POOL response data: ") + QString::fromUtf8(body)), 2);
    QCOMPARE(log.count(QStringLiteral("POOL empty response")), 0);
}

void TestServerApiPoolConfig::hostileRepliesAreRefused_data()
{
    using Head = FakeRestService::Reply::EndlessHead;
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<int>("head");
    QTest::newRow("deflated configuration") << QByteArray("deflate") << int(Head::None);
    QTest::newRow("gzip declared") << QByteArray("gzip") << int(Head::None);
    QTest::newRow("endless header fields") << QByteArray() << int(Head::HeaderFields);
    QTest::newRow("endless status line") << QByteArray() << int(Head::StatusLine);
}

// The configuration's own route: an encoded body is never inflated, a head that never ends is
// cut, and either is a failed request with the usual retry.
void TestServerApiPoolConfig::hostileRepliesAreRefused()
{
    QFETCH(QByteArray, encoding);
    QFETCH(int, head);
    FakeRestService::Reply hostile = reply(200, encoding == "deflate" ? qCompress(GoodConfig).mid(4) : GoodConfig);
    if (!encoding.isEmpty())
        hostile.extraHeaders = {"Content-Encoding: " + encoding};
    hostile.endlessHead = FakeRestService::Reply::EndlessHead(head);
    LogCapture log;
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy connectOk(api(), &ServerApi::connectOk);
    startWith(hostile, reply(200, "{}"));
    m_rest.dropPendingConnections();
    QCOMPARE(m_rest.requestsTo(PoolPath).value(0).header("Accept-Encoding"), QByteArray("identity"));
    QCOMPARE(connectOk.count(), 0);
    QVERIFY(!errors.isEmpty());
    QCOMPARE(log.count("refused: "), 1);
    QCOMPARE(pool()->repeatInterval(), Retry);
}

void TestServerApiPoolConfig::errorTextInLogLinesIsBounded_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("message") << QByteArray("message");
    QTest::newRow("error") << QByteArray("error");
}

// A failing reply may carry megabytes of text; each log line keeps a few KiB of it.
void TestServerApiPoolConfig::errorTextInLogLinesIsBounded()
{
    QFETCH(QByteArray, field);
    const QByteArray body = "{\"" + field + "\":\"" + QByteArray(8 * int(ServiceLimits::MiB), 'm') + "\"}";
    LogCapture log;
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    startWith(reply(500, body), reply(200, "{}"));
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() >= 1, 20000);
    QVERIFY(log.count("API error") >= 1);
    for (const QString& line : log.lines())
        QVERIFY2(line.size() <= 4 * ServiceLimits::KiB, qPrintable(QString::number(line.size())));
}

void TestServerApiPoolConfig::replyWithoutConfiguration_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("array") << QByteArray("[1,2]");
}

void TestServerApiPoolConfig::replyWithoutConfiguration()
{
    QFETCH(QByteArray, body);
    LogCapture log;
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy connectOk(api(), &ServerApi::connectOk);

    // After a failure the retry interval is kept; nothing is signalled.
    startWith(reply(500, "{}"), reply(200, "{}"));
    m_rest.enqueueReply(PoolPath, reply(200, body));
    QSignalSpy finished(pool(), &DownloadManager::finishedSignal);
    pool()->get();
    QVERIFY(finished.wait(Limit));

    QCOMPARE(errors.count(), 1);
    QCOMPARE(connectOk.count(), 0);
    QCOMPARE(pool()->repeatInterval(), Retry);
    QCOMPARE(log.count(QStringLiteral("POOL empty response")), 1);
}

void TestServerApiPoolConfig::updateOffers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("critical");
    QTest::addColumn<QUrl>("page");

    const QUrl page(QStringLiteral("https://www.example.org/download"));
    QTest::newRow("required and available") << QByteArray(
        R"({"clientInfo":{"available":true,"required":true,"webPageUrl":"https://www.example.org/download"}})")
                                            << 0 << 1 << page;
    QTest::newRow("available only") << QByteArray(
        R"({"clientInfo":{"available":true,"required":false,"webPageUrl":"https://www.example.org/download"}})")
                                    << 1 << 0 << page;
    QTest::newRow("required without page") << QByteArray(R"({"clientInfo":{"required":true}})") << 0 << 1 << QUrl();
    QTest::newRow("page without scheme") << QByteArray(
        R"({"clientInfo":{"available":true,"webPageUrl":"www.example.org/download"}})")
                                         << 1 << 0 << QUrl(QStringLiteral("http://www.example.org/download"));
    QTest::newRow("neither") << QByteArray(R"({"clientInfo":{"available":false}})") << 0 << 0 << QUrl();
    // Only JSON true counts: a number or a text never blocks the client.
    QTest::newRow("required as a number") << QByteArray(
        R"({"clientInfo":{"available":true,"required":1,"webPageUrl":"https://www.example.org/download"}})")
                                          << 1 << 0 << page;
    QTest::newRow("flags as texts") << QByteArray(R"({"clientInfo":{"available":"true","required":"true"}})") << 0 << 0
                                    << QUrl();
    QTest::newRow("no client info") << QByteArray(R"({"available":true})") << 0 << 0 << QUrl();
}

void TestServerApiPoolConfig::updateOffers()
{
    QFETCH(QByteArray, body);
    QFETCH(int, available);
    QFETCH(int, critical);
    QFETCH(QUrl, page);
    QSignalSpy availableSpy(api(), &ServerApi::updatesAvailableSignal);
    QSignalSpy criticalSpy(api(), &ServerApi::criticalUpdatesAvailableSignal);
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    startWith(reply(200, GoodConfig), reply(200, body));
    QCOMPARE(availableSpy.count(), available);
    QCOMPARE(criticalSpy.count(), critical);
    QSignalSpy& emitted = available ? availableSpy : criticalSpy;
    if (!emitted.isEmpty())
        QCOMPARE(emitted.constFirst().at(0).toUrl(), page);
    QCOMPARE(errors.count(), 0);
    QCOMPARE(updates()->repeatInterval(), Hour);
}

void TestServerApiPoolConfig::failedUpdateCheck_data()
{
    QTest::addColumn<FakeRestService::Reply>("failure");
    QTest::addColumn<int>("code");
    QTest::newRow("refused") << reply(400, R"({"error":"InvalidEmail"})") << 17;
    // A page in the service's place is a failure, asked again at the check's period.
    QTest::newRow("portal page") << FakeRestService::foreignPage(200) << 1;
    QTest::newRow("redirect to a portal") << FakeRestService::foreignPage(302) << 1;
    QTest::newRow("maintenance page") << FakeRestService::foreignPage(503) << 1;
    QTest::newRow("text") << reply(200, "nope") << 1;
}

void TestServerApiPoolConfig::failedUpdateCheck()
{
    QFETCH(FakeRestService::Reply, failure);
    QFETCH(int, code);
    LogCapture log;
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    startWith(reply(200, GoodConfig), failure);
    QCOMPARE(errorCodes(errors), QList<int>{code});
    QCOMPARE(log.count(QStringLiteral("Updates response data: ")), 1);
    QCOMPARE(updates()->repeatInterval(), Hour);
    QVERIFY(updates()->isRepeating());
}

void TestServerApiPoolConfig::abortWithRequestsInFlight()
{
    m_rest.setReply(PoolPath, silence());
    m_rest.setReply(UpdatesPath, silence());
    api()->start();
    QVERIFY(m_rest.waitForRequestsTo(PoolPath, 1, Limit));
    QVERIFY(m_rest.waitForRequestsTo(UpdatesPath, 1, Limit));

    LogCapture log;
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy connectOk(api(), &ServerApi::connectOk);
    api()->abortRequests();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, Limit);
    QCOMPARE(errorCodes(errors), (QList<int>{7, 7}));
    QCOMPARE(log.count(QStringLiteral("POOL response data: ")), 1);
    QCOMPARE(log.count(QStringLiteral("Updates response data: ")), 1);

    // Stopped for good: the aborted pool reply set the retry interval but did not re-arm.
    QCOMPARE(pool()->repeatInterval(), Retry);
    QVERIFY(!pool()->isRepeating());
    QVERIFY(!updates()->isRepeating());
    QCOMPARE(connectOk.count(), 0);
    m_rest.dropPendingConnections();
}

void TestServerApiPoolConfig::abortWhenIdle()
{
    m_rest.setReply(PoolPath, reply(200, GoodConfig));
    m_rest.setReply(UpdatesPath, reply(200, "{}"));
    startWith(reply(200, GoodConfig), reply(200, "{}"));
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    api()->abortRequests();
    QVERIFY(!pool()->isRepeating());
    QVERIFY(!updates()->isRepeating());
    QCOMPARE(pool()->repeatInterval(), Hour);
    QCOMPARE(errors.count(), 0);
}

void TestServerApiPoolConfig::workerConfiguration()
{
    const QJsonObject hardware{
        {"cpuName", "Test CPU"}, {"gpuNames", QJsonArray()}, {"osVersion", "Debian 12"}, {"kernel", "6.1"}};
    api()->sendWorkerConf(hardware);
    const QByteArray body = QJsonDocument(hardware).toJson(QJsonDocument::Compact);
    auto sent = [&] {
        for (const FakeRestService::Request& request : m_rest.requestsTo(WorkerConfPath))
            if (request.body == body)
                return request;
        return FakeRestService::Request();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!sent().method.isEmpty(), Limit);
    const FakeRestService::Request request = sent();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.header("token"), QByteArray("Bearer tok-123"));
    QCOMPARE(request.header("content-type"), QByteArray("application/json"));
}

void TestServerApiPoolConfig::configurationLoggedBySize()
{
    LogCapture log;
    startWith(reply(200, GoodConfig), reply(200, "{}"));
    QCOMPARE(log.count(QStringLiteral("POOL configuration: %1 bytes, 1 entries").arg(GoodConfig.size())), 1);
    QCOMPARE(log.count(QStringLiteral("stratumPort")), 0); // the document itself is not copied
}

void TestServerApiPoolConfig::longBodiesAreLoggedBySize()
{
    LogCapture log;
    QByteArray body = R"({"error":"Internal","password":"p4ss","detail":")";
    body += QByteArray(ServiceLimits::MaxLoggedBody, 'x') + "\"}";
    startWith(reply(500, body), reply(200, "{}"));
    QCOMPARE(log.count(QStringLiteral("POOL response data: <%1 bytes>").arg(body.size())), 1);
    for (const QString& line : log.lines())
        QVERIFY(line.size() < 2 * ServiceLimits::MaxLoggedBody && !line.contains("p4ss"));
}

void TestServerApiPoolConfig::oversizedReplies_data()
{
    QTest::addColumn<bool>("poolEndless");
    QTest::addColumn<int>("updatesSize");
    QTest::newRow("endless configuration") << true << 2;
    QTest::newRow("update check past its cap") << false << int(ServiceLimits::MaxReplyBody) + 1;
}

// Past its cap a reply is a failed request: logged, nothing parsed, the usual retry.
void TestServerApiPoolConfig::oversizedReplies()
{
    QFETCH(bool, poolEndless);
    QFETCH(int, updatesSize);
    LogCapture log;
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy critical(api(), &ServerApi::criticalUpdatesAvailableSignal);
    FakeRestService::Reply poolReply = reply(200, GoodConfig);
    poolReply.endless = poolEndless;
    // Within its size an update body would block the client: only its size may stop it.
    QByteArray updatesBody = R"({"clientInfo":{"required":true}})";
    updatesBody += QByteArray(qMax(0, updatesSize - updatesBody.size()), ' ');
    const qint64 sentBefore = m_rest.endlessBytesSent();
    startWith(poolReply, reply(200, updatesBody));
    m_rest.dropPendingConnections();

    QCOMPARE(log.count("is larger than"), 1);
    QVERIFY(errorCodes(errors).contains(7));
    if (poolEndless) {
        QCOMPARE(pool()->repeatInterval(), Retry);
        QCOMPARE(pool()->maxBodySize(), ServiceLimits::MaxPoolConfigBody);
        QVERIFY(m_rest.endlessBytesSent() - sentBefore < ServiceLimits::MaxPoolConfigBody + 8 * ServiceLimits::MiB);
    } else {
        QCOMPARE(critical.count(), 0);
    }
}

ORVANTA_GUILESS_TEST_MAIN(TestServerApiPoolConfig)
#include "TestServerApiPoolConfig.moc"
