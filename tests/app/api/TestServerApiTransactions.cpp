#include "TestEnvironment.h"

#include "FakeRestService.h"
#include "FakeSocketIoServer.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "ServerApiTestSupport.h"
#include "api/DownloadManager.h"
#include "api/HttpExchange.h"
#include "api/ServiceLimits.h"
#include "api/SocketIOClient.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QJsonArray>
#include <QtTest>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

const QString PayoutsPath = QStringLiteral("/api/2.3/user/withdrawals/%1");
const QString InvoicesPath = QStringLiteral("/api/2.4/invoices");
const QString TransfersPath = QStringLiteral("/api/2.4/user/transactions");
const QString WithdrawPath = QStringLiteral("/api/2.2/user/withdraw");
const QString TillboxPath = QStringLiteral("/api/2.4/user/tillbox/transfer");
const QString ApprovePath = QStringLiteral("/api/2.3/invoice/approve");

constexpr int Minute = 60000;
constexpr int FiveMinutes = 300000;

void addCoin(const QString& id, bool custom)
{
    CoinInfo info;
    info.id = id;
    info.ticker = id.toUpper();
    info.isCustom = custom;
    info.family = HashFamily::CryptoNightXmr;
    CoinManager::instance()->addCoin(QSharedPointer<Coin>::create(info), id);
}

QStringList paths(const QList<FakeRestService::Request>& requests)
{
    QStringList out;
    for (const auto& request : requests)
        out << request.path();
    out.sort();
    return out;
}

} // namespace

class TestServerApiTransactions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startRequestsOnlyInvoices();
    void resumeRequestsEveryList();
    void transferIntervalFollowsPending_data();
    void transferIntervalFollowsPending();
    void replyWhilePausedKeepsPollerIdle();
    void failedListKeepsPolling_data();
    void failedListKeepsPolling();
    void failedListGivesNoServiceTime();
    void objectsArriveInArrayOrder_data();
    void objectsArriveInArrayOrder();
    void listsPastTheReplyCapArrive();
    void rejectedTokenOnAListEndsSession();
    void unknownOutcomeAsksForItsList_data();
    void unknownOutcomeAsksForItsList();
    void slowListArrives_data();
    void slowListArrives();
    void droppedListSaysWhy();
    void watchedListsKeepTheirPeriod();

private:
    ServerApi* api() const { return ServerApi::instance(); }
    ServerApiPrivate* d() const { return ServerApiTestAccess::d(); }
    void startAndSettle();

    FakeRestService m_rest;
    FakeSocketIoServer m_socketIo;
};

void TestServerApiTransactions::initTestCase()
{
    qRegisterMetaType<Orvanta::Error>();
    QVERIFY(m_rest.listen());
    QVERIFY(m_socketIo.listen());
    Settings::instance().setValue(SettingsKey::RestServer, m_rest.url().toString());
    QUrl wsServer = m_socketIo.url();
    wsServer.setPath(QString());
    Settings::instance().setValue(SettingsKey::WsServer, wsServer.toString());
    Settings::instance().setValue(SettingsKey::WsServerNew,
                                  loopbackUrl(QStringLiteral("ws"), closedLoopbackPort()).toString());

    addCoin(QStringLiteral("mro"), false);
    addCoin(QStringLiteral("etc"), false);
    addCoin(QStringLiteral("custom-1"), true);
}

void TestServerApiTransactions::init()
{
    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("tok-789"));
    d()->session.setState(UserSession::LoggedIn);
    for (const QString& id : {QStringLiteral("mro"), QStringLiteral("etc")})
        m_rest.setReply(PayoutsPath.arg(id), reply(200, "[]"));
    m_rest.setReply(InvoicesPath, reply(200, "[]"));
    m_rest.setReply(TransfersPath, reply(200, "[]"));
}

void TestServerApiTransactions::cleanup()
{
    api()->pauseTransactionPolling();
    d()->socketIo->close();
    QTest::qWait(20);
    m_rest.clearRequests();
}

// Starts the pollers and lets the one request of the start come back.
void TestServerApiTransactions::startAndSettle()
{
    api()->startTransactionPolling();
    QSignalSpy invoices(d()->invoicesPoller.data(), &DownloadManager::finishedSignal);
    QVERIFY(invoices.wait(OrvantaTest::waitLimit(5000)));
    m_rest.clearRequests();
}

void TestServerApiTransactions::startRequestsOnlyInvoices()
{
    const int handshakes = m_socketIo.handshakeCount();
    api()->startTransactionPolling();

    QCOMPARE(d()->payoutPollers.keys(), (QStringList{"etc", "mro"}));
    QVERIFY(d()->invoicesPoller && d()->transfersPoller);
    QVERIFY(m_rest.waitForRequestsTo(InvoicesPath, 1));
    QTRY_COMPARE(m_socketIo.handshakeCount(), handshakes + 1);
    QTest::qWait(50);
    QCOMPARE(paths(m_rest.requests()), QStringList{InvoicesPath});
    QCOMPARE(m_rest.requests().constFirst().header("token"), QByteArray("Bearer tok-789"));
    QCOMPARE(d()->invoicesPoller->repeatInterval(), Minute);
    QVERIFY(d()->invoicesPoller->isRepeating());
    QVERIFY(!d()->transfersPoller->isRepeating());
    for (const auto& poller : qAsConst(d()->payoutPollers))
        QVERIFY(!poller->isRepeating());
}

void TestServerApiTransactions::resumeRequestsEveryList()
{
    startAndSettle();
    api()->resumeTransactionPolling();
    const QStringList lists{PayoutsPath.arg("etc"), PayoutsPath.arg("mro"), InvoicesPath, TransfersPath};
    for (const QString& list : lists)
        QVERIFY(m_rest.waitForRequestsTo(list, 1));
    QTest::qWait(50);
    QCOMPARE(paths(m_rest.requests()), lists);
    for (const auto& request : m_rest.requests()) {
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("token"), QByteArray("Bearer tok-789"));
    }
    for (const auto& poller : qAsConst(d()->payoutPollers))
        QVERIFY(poller->isRepeating());
    QVERIFY(d()->transfersPoller->isRepeating());
}

void TestServerApiTransactions::transferIntervalFollowsPending_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("interval");
    QTest::newRow("pending") << QByteArray(R"([{"id":1,"status":"pending"}])") << Minute;
    QTest::newRow("pending with a suffix") << QByteArray(R"([{"status":"pendingConfirm"}])") << Minute;
    QTest::newRow("blank after colon") << QByteArray(R"([{"id":1,"status": "pending"}])") << FiveMinutes;
    QTest::newRow("done") << QByteArray(R"([{"status":"done"}])") << FiveMinutes;
    QTest::newRow("empty list") << QByteArray("[]") << FiveMinutes;
}

void TestServerApiTransactions::transferIntervalFollowsPending()
{
    QFETCH(QByteArray, body);
    QFETCH(int, interval);
    startAndSettle();
    // From the opposite interval, so that a change is seen.
    d()->transfersPoller->restartRepeatTimer(interval == Minute ? FiveMinutes : Minute);
    m_rest.setReply(TransfersPath, reply(200, body));
    QSignalSpy finished(d()->transfersPoller.data(), &DownloadManager::finishedSignal);
    d()->transfersPoller->resume();
    QVERIFY(finished.wait());
    QCOMPARE(d()->transfersPoller->repeatInterval(), interval);
    QVERIFY(d()->transfersPoller->isRepeating());
}

void TestServerApiTransactions::replyWhilePausedKeepsPollerIdle()
{
    startAndSettle();
    FakeRestService::Reply slow = reply(200, R"([{"status":"done"}])");
    slow.delayMs = 200;
    m_rest.setReply(TransfersPath, slow);
    QSignalSpy finished(d()->transfersPoller.data(), &DownloadManager::finishedSignal);
    api()->resumeTransactionPolling();
    api()->pauseTransactionPolling();
    QVERIFY(finished.wait());
    QCOMPARE(d()->transfersPoller->repeatInterval(), FiveMinutes);
    QVERIFY(!d()->transfersPoller->isRepeating());
}

void TestServerApiTransactions::failedListKeepsPolling_data()
{
    QTest::addColumn<FakeRestService::Reply>("payoutsFailure");
    QTest::addColumn<FakeRestService::Reply>("transfersFailure");
    QTest::addColumn<int>("code");
    QTest::newRow("service errors") << reply(500, R"({"error":"Broken"})") << reply(503, R"({"error":"Busy"})") << 7;
    // A page in the service's place is no list, least of all an empty one: the transfers keep
    // the failure's period instead of the quiet one.
    QTest::newRow("portal page") << FakeRestService::foreignPage(200) << FakeRestService::foreignPage(200) << 1;
    QTest::newRow("redirect to a portal")
        << FakeRestService::foreignPage(302) << FakeRestService::foreignPage(302) << 1;
    QTest::newRow("maintenance page") << FakeRestService::foreignPage(503) << FakeRestService::foreignPage(503) << 1;
}

void TestServerApiTransactions::failedListKeepsPolling()
{
    QFETCH(FakeRestService::Reply, payoutsFailure);
    QFETCH(FakeRestService::Reply, transfersFailure);
    QFETCH(int, code);
    startAndSettle();
    m_rest.setReply(PayoutsPath.arg("mro"), payoutsFailure);
    m_rest.setReply(TransfersPath, transfersFailure);
    LogCapture log;
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy payouts(api(), &ServerApi::newPayoutSignal);
    QSignalSpy transfersDone(d()->transfersPoller.data(), &DownloadManager::finishedSignal);
    QSignalSpy mroDone(d()->payoutPollers.value("mro").data(), &DownloadManager::finishedSignal);
    QSignalSpy failed(api(), &ServerApi::listFailedSignal);
    api()->resumeTransactionPolling();
    QTRY_COMPARE(transfersDone.count(), 1);
    QTRY_COMPARE(mroDone.count(), 1);
    // Each failed list says which coin's it is, why, and when it is asked again.
    QStringList said;
    for (const QList<QVariant>& failure : qAsConst(failed))
        said << failure.at(0).toString() + "|" + failure.at(2).toString();
    said.sort();
    QCOMPARE(said, (QStringList{"mro|60", "|60"}));
    for (const QList<QVariant>& failure : qAsConst(failed))
        QVERIFY(!failure.at(1).toString().isEmpty());

    QCOMPARE(errorCodes(errors), (QList<int>{code, code}));
    QCOMPARE(log.count(QStringLiteral("PAYOUTS response data: ") + QString::fromUtf8(payoutsFailure.body)), 1);
    QCOMPARE(log.count(QStringLiteral("TRANSFERS response data: ") + QString::fromUtf8(transfersFailure.body)), 1);
    // The service's own refusal names the list; a page in its place carries no refusal.
    QCOMPARE(log.count(QStringLiteral("Category: payouts:mro")), code == 7 ? 1 : 0);
    QCOMPARE(d()->transfersPoller->repeatInterval(), Minute);
    QVERIFY(d()->transfersPoller->isRepeating());
    QVERIFY(d()->payoutPollers.value("mro")->isRepeating());
    QTest::qWait(50);
    QCOMPARE(payouts.count(), 0);
}

void TestServerApiTransactions::failedListGivesNoServiceTime()
{
    // A list that did not come says nothing of the service's clock: the Date of the poller's
    // earlier reply would date the next send early.
    startAndSettle();
    FakeRestService::Reply dated = reply(200, "[]");
    dated.extraHeaders = {"Date: Wed, 16 Dec 2026 04:23:25 GMT"};
    m_rest.setReply(PayoutsPath.arg("mro"), dated);
    QSignalSpy clock(api(), &ServerApi::serverTimeSignal);
    QSignalSpy failed(api(), &ServerApi::listFailedSignal);
    api()->refreshPayouts("mro");
    QTRY_COMPARE(clock.count(), 1);
    // A proxy's page with a Date of its own, 13 days ahead.
    FakeRestService::Reply page = reply(502, "<html><body>Bad gateway</body></html>");
    page.extraHeaders = {"Date: Tue, 29 Dec 2026 04:23:25 GMT"};
    m_rest.setReply(PayoutsPath.arg("mro"), page);
    api()->refreshPayouts("mro");
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(failed.at(0).at(1).toString(), QString("the service answered HTTP 502"));
    m_rest.setReply(PayoutsPath.arg("mro"), silence());
    api()->refreshPayouts("mro");
    QVERIFY(m_rest.waitForRequestsTo(PayoutsPath.arg("mro"), 3));
    m_rest.dropPendingConnections();
    QTRY_COMPARE(failed.count(), 2);
    QCOMPARE(clock.count(), 1);
    // Without an answer the user reads the request's own failure, not a general "no answer".
    const QString dropped = d()->payoutPollers.value("mro")->lastFailure();
    QVERIFY(!dropped.isEmpty());
    QCOMPARE(failed.at(1).at(1).toString(), dropped);

    // Each list that came tells it; one that failed does not.
    for (const QString& path : {InvoicesPath, TransfersPath}) {
        FakeRestService::Reply page = reply(503, "<html><body>Down</body></html>");
        page.extraHeaders = {"Date: Tue, 29 Dec 2026 04:23:25 GMT"};
        m_rest.setReply(path, page);
    }
    api()->refreshInvoices();
    api()->refreshTransfers();
    QTRY_COMPARE(failed.count(), 4);
    QCOMPARE(clock.count(), 1);
    for (const QString& path : {InvoicesPath, TransfersPath}) {
        FakeRestService::Reply listed = reply(200, "[]");
        listed.extraHeaders = {"Date: Thu, 17 Dec 2026 04:23:25 GMT"};
        m_rest.setReply(path, listed);
    }
    api()->refreshInvoices();
    api()->refreshTransfers();
    QTRY_COMPARE(clock.count(), 3);
}

void TestServerApiTransactions::objectsArriveInArrayOrder_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("plain") << QByteArray();
    QTest::newRow("after a byte-order mark") << QByteArray("\xEF\xBB\xBF");
}

void TestServerApiTransactions::objectsArriveInArrayOrder()
{
    QFETCH(QByteArray, prefix);
    startAndSettle();
    QJsonArray payoutList;
    for (int i = 0; i < 300; ++i)
        payoutList.append(i % 7 == 3 ? QJsonValue(QJsonObject()) : QJsonValue(QJsonObject{{"n", i}}));
    m_rest.setReply(PayoutsPath.arg("mro"), reply(200, prefix + QJsonDocument(payoutList).toJson()));
    m_rest.setReply(InvoicesPath, reply(200, prefix + R"([{}, 5, {"token":"inv-1"}])"));
    m_rest.setReply(TransfersPath, reply(200, prefix + R"([{"id":"t1","status":"done"},{"id":"t2"}])"));

    QList<int> payoutOrder;
    QList<bool> onGuiThread;
    connect(api(), &ServerApi::newPayoutSignal, this, [&](const QJsonObject& o) {
        payoutOrder << o.value("n").toInt();
        onGuiThread << (QThread::currentThread() == thread());
    });
    QSignalSpy invoices(api(), &ServerApi::newInvoiceSignal);
    QSignalSpy transfers(api(), &ServerApi::newTransferSignal);
    api()->resumeTransactionPolling();

    QList<int> expected;
    for (int i = 0; i < 300; ++i)
        if (i % 7 != 3)
            expected << i;
    QTRY_COMPARE(payoutOrder.size(), expected.size());
    QCOMPARE(payoutOrder, expected);
    QVERIFY(!onGuiThread.contains(false));
    QTRY_COMPARE(invoices.count(), 1);
    QCOMPARE(invoices.constFirst().at(0).toJsonObject(), (QJsonObject{{"token", "inv-1"}}));
    QTRY_COMPARE(transfers.count(), 2);
    QCOMPARE(transfers.at(0).at(0).toJsonObject().value("id").toString(), QStringLiteral("t1"));
    QCOMPARE(transfers.at(1).at(0).toJsonObject().value("id").toString(), QStringLiteral("t2"));
    disconnect(api(), &ServerApi::newPayoutSignal, this, nullptr);
}

// Wallet lists grow with the account: every list poller takes bodies far past the cap of a
// one-shot reply.
void TestServerApiTransactions::listsPastTheReplyCapArrive()
{
    startAndSettle();
    for (const auto& poller : d()->payoutPollers)
        QCOMPARE(poller->maxBodySize(), ServiceLimits::MaxListBody);
    QCOMPARE(d()->invoicesPoller->maxBodySize(), ServiceLimits::MaxListBody);
    QCOMPARE(d()->transfersPoller->maxBodySize(), ServiceLimits::MaxListBody);

    QJsonArray list;
    const QString padding(200, QLatin1Char('x'));
    const int count = int(2 * ServiceLimits::MaxReplyBody / padding.size());
    for (int i = 0; i < count; ++i)
        list.append(QJsonObject{{"id", QString::number(i)}, {"status", "done"}, {"note", padding}});
    const QByteArray body = QJsonDocument(list).toJson(QJsonDocument::Compact);
    QVERIFY(body.size() > ServiceLimits::MaxReplyBody);
    m_rest.setReply(TransfersPath, reply(200, body));
    QSignalSpy transfers(api(), &ServerApi::newTransferSignal);
    api()->resumeTransactionPolling();
    QTRY_COMPARE_WITH_TIMEOUT(transfers.count(), count, 20000);
}

void TestServerApiTransactions::rejectedTokenOnAListEndsSession()
{
    startAndSettle();
    QTRY_VERIFY(m_socketIo.ws().openConnections() == 1);
    m_rest.setReply(PayoutsPath.arg("etc"), reply(401, R"({"error":"TokenExpired"})"));
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy stateChanged(api(), &ServerApi::stateChangedSignal);
    QSignalSpy payouts(api(), &ServerApi::newPayoutSignal);
    QSignalSpy etcDone(d()->payoutPollers.value("etc").data(), &DownloadManager::finishedSignal);
    d()->payoutPollers.value("etc")->resume();
    QVERIFY(etcDone.wait());

    QCOMPARE(errorCodes(errors), QList<int>{1});
    QCOMPARE(stateChanged.count(), 1);
    QCOMPARE(api()->userSession()->state(), int(UserSession::Rejected));
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QString());
    for (const auto& poller : qAsConst(d()->payoutPollers))
        QVERIFY(!poller->isRepeating());
    QVERIFY(m_socketIo.ws().waitForNoConnection());
    QTest::qWait(50);
    QCOMPARE(payouts.count(), 0);
}

void TestServerApiTransactions::unknownOutcomeAsksForItsList_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("list"); // asked for again at once, or empty
    QTest::addColumn<QStringList>("expected");

    // What each answer means for money: open (the list tells), refused, or done.
    const QList<QPair<QString, QString>> answers{
        {"answered late", "open"},
        {"connection lost", "open"},
        {"gateway page", "open"},
        {"portal page", "open"},
        {"empty 200", "open"},
        {"204", "open"},
        {"gateway time-out in JSON", "open"},
        {"201 with JSON", "open"},
        {"202 with JSON", "open"},
        {"500 with JSON naming no error", "open"},
        {"503 with JSON naming no error", "open"},
        {"429 in JSON", "busy"},
        // A proxy's 408 as often as the service's: the money may have moved.
        {"408 page", "no answer in time"},
        {"429 with a known refusal", "refused"},
        {"refused", "refused"},
        {"500 with a known refusal", "refused"},
        {"503 with a known string without a code", "refused without a code"},
        {"byte-order mark", "done"},
    };
    struct Operation
    {
        QString name, noun, list;
        QStringList open, refused, refusedWithoutCode, done, busy;
    };
    const QList<Operation> operations{
        {"withdraw",
         "withdrawal",
         PayoutsPath.arg("mro"),
         {"payoutOutcomeUnknown", "payoutsArrived mro"},
         {"payoutError 19"},
         {"payoutError 7"},
         {"payoutError 0", R"(newPayout {"id":7})"},
         {"payoutBusy 30"}},
        {"tillbox",
         "transfer",
         TransfersPath,
         {"payoutOutcomeUnknown", "transfersArrived"},
         {"payoutError 19"},
         {"payoutError 7"},
         {"payoutError 0"},
         {"payoutBusy 30"}},
        {"approve",
         "payment",
         InvoicesPath,
         {"invoiceOutcomeUnknown inv-9", "invoicesArrived"},
         {"finished", "notEnoughMoney inv-9"},
         {"finished", "invoiceAnswer 7"},
         {"finished"},
         {"finished", "invoiceAnswer 7"}},
    };
    for (const Operation& op : operations) {
        for (const auto& answer : answers) {
            const QString name = op.noun + ", " + answer.first;
            const bool open = answer.second == "open" || answer.second == "no answer in time";
            const QStringList expected = open               ? op.open
                : answer.second == "refused"                ? op.refused
                : answer.second == "refused without a code" ? op.refusedWithoutCode
                : answer.second == "busy"                   ? op.busy
                                                            : op.done;
            // The record of sends hears first, with the send's id; an invoice's row is freed by
            // its payment's answer.
            const QString said = answer.second == "no answer in time" ? "no answer in time"
                : open                                                ? "unknown"
                : answer.second == "busy"                             ? "not taken"
                : answer.second.startsWith("refused")                 ? "refused"
                                                                      : "made";
            QStringList heard{"answered 31 " + said};
            if (op.name == "approve" && !open)
                heard << QString("paymentAnswered inv-9 ") + (said == "made" ? "yes" : "no");
            QTest::newRow(qPrintable(name))
                << op.name << answer.first << (open ? op.list : QString()) << heard + expected;
        }
    }
}

void TestServerApiTransactions::unknownOutcomeAsksForItsList()
{
    // Whether money moved is not known without an answer the service wrote: the list tells, and
    // nothing may call the request refused.
    QFETCH(QString, operation);
    QFETCH(QString, answer);
    QFETCH(QString, list);
    QFETCH(QStringList, expected);
    QSignalSpy started(api(), &ServerApi::invoicesArrivedSignal);
    startAndSettle();
    QTRY_COMPARE(started.count(), 1); // the list of the start, out of the way

    const QHash<QString, FakeRestService::Reply> scripted{
        {"answered late", reply(200, R"({"id":7})")},
        {"connection lost", silence()},
        {"gateway page", reply(502, "<html><body>Bad gateway</body></html>")},
        {"portal page", reply(200, "<html><body>Please sign in</body></html>")},
        {"empty 200", reply(200, QByteArray())},
        {"204", reply(204, QByteArray())},
        {"gateway time-out in JSON", reply(504, R"({"message":"Endpoint request timed out"})")},
        {"201 with JSON", reply(201, R"({"id":7})")},
        {"202 with JSON", reply(202, R"({"id":7})")},
        {"500 with JSON naming no error", reply(500, R"({"message":"Internal"})")},
        {"503 with JSON naming no error", reply(503, R"({"error":"Overloaded"})")},
        {"429 in JSON", reply(429, R"({"error":"TooManyRequests"})")},
        {"408 page", reply(408, "<html><body>Request Timeout</body></html>")},
        {"429 with a known refusal", reply(429, R"({"error":"NotEnoughMoney"})")},
        {"refused", reply(400, R"({"error":"NotEnoughMoney"})")},
        {"500 with a known refusal", reply(500, R"({"error":"NotEnoughMoney"})")},
        {"503 with a known string without a code", reply(503, R"({"error":"MissingEmail"})")},
        {"byte-order mark", reply(200, "\xEF\xBB\xBF{\"id\":7}")},
    };
    FakeRestService::Reply answered = scripted.value(answer);
    if (answer == "answered late")
        answered.delayMs = 2000; // past the request's time-out, shortened below
    if (answer.endsWith("page"))
        answered.contentType = "text/html";
    // The wait a rate limiter asks for.
    if (answer == "429 in JSON")
        answered.extraHeaders = {"Retry-After: 30"};
    const QString path = operation == "withdraw" ? WithdrawPath : operation == "tillbox" ? TillboxPath : ApprovePath;
    m_rest.setReply(path, answered);

    QStringList seen;
    QObject scope;
    const auto note = [&seen](const QString& entry) { seen << entry; };
    connect(api(), &ServerApi::payoutError, &scope, [=](Error e) { note("payoutError " + QString::number(int(e))); });
    connect(api(), &ServerApi::errorSignal, &scope, [=](Error e) { note("errorSignal " + QString::number(int(e))); });
    connect(api(), &ServerApi::invoiceAnswerSignal, &scope,
            [=](const QString&, MoneyAnswer, Error e) { note("invoiceAnswer " + QString::number(int(e))); });
    connect(api(), &ServerApi::newPayoutSignal, &scope, [=](const QJsonObject& o) {
        note("newPayout " + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
    });
    connect(api(), &ServerApi::invoiceOperationFinished, &scope, [=] { note("finished"); });
    connect(api(), &ServerApi::invoiceNotEnoughMoney, &scope, [=](const QString& t) { note("notEnoughMoney " + t); });
    connect(api(), &ServerApi::payoutOutcomeUnknownSignal, &scope, [=] { note("payoutOutcomeUnknown"); });
    connect(api(), &ServerApi::payoutBusySignal, &scope,
            [=](int secs) { note("payoutBusy " + QString::number(secs)); });
    connect(api(), &ServerApi::invoiceOutcomeUnknownSignal, &scope,
            [=](const QString& t) { note("invoiceOutcomeUnknown " + t); });
    connect(api(), &ServerApi::payoutsArrivedSignal, &scope, [=](const QString& c) { note("payoutsArrived " + c); });
    connect(api(), &ServerApi::transfersArrivedSignal, &scope, [=] { note("transfersArrived"); });
    connect(api(), &ServerApi::invoicesArrivedSignal, &scope, [=] { note("invoicesArrived"); });
    connect(api(), &ServerApi::invoicePaymentAnswered, &scope,
            [=](const QString& t, bool made) { note("paymentAnswered " + t + (made ? " yes" : " no")); });
    connect(api(), &ServerApi::sendAnswered, &scope, [=](const QString&, qint64 id, MoneyAnswer a) {
        const char* said[] = {"made", "refused", "not taken", "unknown", "no answer in time"};
        note("answered " + QString::number(id) + " " + said[int(a)]);
    });
    LogCapture log;

    if (operation == "withdraw")
        api()->withdraw(QStringLiteral("{}"), QStringLiteral("mro"), 31);
    else if (operation == "tillbox")
        api()->payoutToTillbox(QStringLiteral("{}"), QStringLiteral("mro"), 31);
    else
        api()->approveInvoice(QStringLiteral("inv-9"), QString(), 31);
    QVERIFY(m_rest.waitForRequestsTo(path, 1));
    if (answer == "answered late") {
        for (DownloadManager* request : api()->findChildren<DownloadManager*>())
            request->setTimeout(100);
    } else if (answer == "connection lost") {
        m_rest.dropPendingConnections();
    }

    QTRY_COMPARE(seen, expected);
    QCOMPARE(m_rest.requestsTo(path).size(), 1);
    // The list's request is on its way once the answer is told: the service sees it a moment later.
    QTRY_COMPARE(m_rest.requestsTo(list).size(), list.isEmpty() ? 0 : 1);
    QCOMPARE(log.count(QStringLiteral("outcome unknown")), list.isEmpty() ? 0 : 1);
    // Without a reply, the line says why none came.
    const bool noReply = answer == "answered late" || answer == "connection lost";
    QCOMPARE(log.count(QStringLiteral("asking for the list again: <no reply: ")), noReply ? 1 : 0);
}

void TestServerApiTransactions::slowListArrives_data()
{
    QTest::addColumn<int>("period");
    QTest::addColumn<bool>("askedAgain");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<int>("requests"); // in all, once the list has arrived
    // Many periods pass while the list arrives; none cuts it.
    QTest::newRow("next periods") << 200 << false << false << 1;
    // Asked for at once (a withdrawal without an answer): the new request follows the list.
    QTest::newRow("asked for again") << Minute << true << false << 2;
    // Paused (another page, a rejected token) before it ends: nothing follows.
    QTest::newRow("asked for again, then paused") << Minute << true << true << 1;
}

// A few hundred rows on a slow link take longer than a period.
void TestServerApiTransactions::slowListArrives()
{
    QFETCH(int, period);
    QFETCH(bool, askedAgain);
    QFETCH(bool, paused);
    QFETCH(int, requests);
    startAndSettle();
    QJsonArray list;
    for (int i = 0; i < 300; ++i)
        list.append(QJsonObject{{"id", i}, {"status", "done"}});
    FakeRestService::Reply slow = reply(200, QJsonDocument(list).toJson(QJsonDocument::Compact));
    slow.trickleBytes = slow.body.size() / 40 + 1;
    slow.trickleMs = 50;
    m_rest.enqueueReply(PayoutsPath.arg("mro"), slow);
    DownloadManager* poller = d()->payoutPollers.value("mro").data();
    LogCapture log;
    QSignalSpy payouts(api(), &ServerApi::newPayoutSignal);
    QList<int> requestsAtEnd;
    connect(poller, &DownloadManager::finishedSignal, this, [&] {
        requestsAtEnd << m_rest.requestsTo(PayoutsPath.arg("mro")).size();
        // Polls after the list are the period's own: with a short one they would go on while the
        // rows are taken, as many as a slow build lets pass.
        if (!askedAgain)
            poller->pause();
    });

    poller->get();
    QTRY_VERIFY(poller->findChild<HttpExchange*>() && poller->findChild<HttpExchange*>()->bytesReceived() > 0);
    if (askedAgain)
        api()->refreshPayouts(QStringLiteral("mro"));
    else
        poller->restartRepeatTimer(period);
    if (paused)
        poller->pause();

    QTRY_COMPARE_WITH_TIMEOUT(payouts.count(), 300, waitLimit(30000));
    QCOMPARE(requestsAtEnd.value(0), 1);
    QTRY_COMPARE(requestsAtEnd.size(), requests);
    poller->pause();
    // Whatever went out has been answered: the service's count is final.
    const auto running = [poller] {
        const auto exchanges = poller->findChildren<HttpExchange*>();
        return std::any_of(exchanges.begin(), exchanges.end(), [](HttpExchange* e) { return !e->isFinished(); });
    };
    QTRY_VERIFY(!running());
    QCOMPARE(m_rest.requestsTo(PayoutsPath.arg("mro")).size(), requests);
    QCOMPARE(log.count(QStringLiteral("PAYOUTS response data: ")), 0);
    disconnect(poller, &DownloadManager::finishedSignal, this, nullptr);
}

// A list that brought no reply says why in its line.
void TestServerApiTransactions::droppedListSaysWhy()
{
    startAndSettle();
    FakeRestService::Reply stalled = reply(200, R"([{"id":1},{"id":2}])");
    stalled.stallAfter = 5;
    m_rest.enqueueReply(PayoutsPath.arg("mro"), stalled);
    DownloadManager* poller = d()->payoutPollers.value("mro").data();
    poller->setTimeout(300);
    LogCapture log;
    QSignalSpy done(poller, &DownloadManager::finishedSignal);
    poller->get();
    QVERIFY(done.wait(waitLimit(10000)));
    poller->pause();
    poller->setTimeout(ServiceLimits::RepeatingTimeoutMs);
    QCOMPARE(log.count(QStringLiteral("PAYOUTS response data: <no reply: timed out after 300 ms without new data")), 1);
    m_rest.dropPendingConnections();
}

void TestServerApiTransactions::watchedListsKeepTheirPeriod()
{
    // A list asked for after an unknown outcome leaves a paused poller paused; a list that will
    // show an outcome nobody knows is asked at the withdrawal list's period whatever the page,
    // transfers too, until the watch ends.
    for (const char* coin : {"mro", "etc"})
        m_rest.setReply(PayoutsPath.arg(coin), reply(200, "[]"));
    m_rest.setReply(TransfersPath, reply(200, "[]"));
    startAndSettle();
    api()->pauseTransactionPolling();
    DownloadManager* mro = d()->payoutPollers.value("mro").data();
    DownloadManager* etc = d()->payoutPollers.value("etc").data();
    DownloadManager* transfers = d()->transfersPoller.data();
    QVERIFY(mro && etc && transfers);
    api()->refreshPayouts("mro");
    api()->refreshTransfers();
    QTRY_COMPARE(m_rest.requestsTo(PayoutsPath.arg("mro")).size(), 1);
    QTRY_COMPARE(m_rest.requestsTo(TransfersPath).size(), 1);
    QVERIFY(!mro->isRepeating());
    QVERIFY(!transfers->isRepeating());

    api()->watchOutcomes({"mro"}, true, false);
    QVERIFY(mro->isRepeating());
    QCOMPARE(mro->repeatInterval(), 60000);
    QVERIFY(!etc->isRepeating());
    QVERIFY(transfers->isRepeating());
    QCOMPARE(transfers->repeatInterval(), 60000);
    // A quiet transfer list does not stretch the period while a transfer is watched.
    api()->refreshTransfers();
    QTRY_COMPARE(m_rest.requestsTo(TransfersPath).size(), 2);
    QTest::qWait(50);
    QCOMPARE(transfers->repeatInterval(), 60000);
    QVERIFY(transfers->isRepeating());

    api()->watchOutcomes({}, false, false);
    QVERIFY(!mro->isRepeating());
    QVERIFY(!transfers->isRepeating());

    // On the wallet page every list repeats, and the end of a watch leaves them so.
    api()->watchOutcomes({"etc"}, false, false);
    api()->resumeTransactionPolling();
    api()->watchOutcomes({}, false, false);
    QVERIFY(mro->isRepeating());
    QVERIFY(etc->isRepeating());
    api()->pauseTransactionPolling();
    QVERIFY(!etc->isRepeating());
}

ORVANTA_GUILESS_TEST_MAIN(TestServerApiTransactions)
#include "TestServerApiTransactions.moc"
