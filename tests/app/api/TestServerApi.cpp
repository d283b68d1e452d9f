#include "api/DownloadManager.h"
#include "api/ServerApi.h"
#include "api/ServerApi_p.h"
#include "api/SignInState.h"
#include "api/SocketIOClient.h"
#include "api/Tracker.h"
#include "core/CoinManager.h"
#include "core/PartStatus.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/ThreadStart.h"

#include "FakeRestService.h"
#include "FakeSocketIoServer.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

using namespace Orvanta;
using OrvantaTest::FakeRestService;
using OrvantaTest::FakeSocketIoServer;

namespace {

const QString TaskPath = QStringLiteral("/api/2.5/sign/task");
const QString LoginPath = QStringLiteral("/api/2.5/auth/login");
const QString RegisterPath = QStringLiteral("/api/2.5/auth/register");

// bcrypt of "hunter2" with the service's fixed setting, from libxcrypt.
const QString Hunter2Hash = QStringLiteral("$2a$10$Tq7hRmZe4WpKd9YsBn3Lc.CZTemAH9nat4ymbuxjYh692.1hSKsPm");

FakeRestService::Reply json(const QByteArray& body, int status = 200)
{
    FakeRestService::Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

QJsonObject bodyOf(const FakeRestService::Request& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QList<int> codes(const QSignalSpy& spy)
{
    QList<int> out;
    for (const auto& args : spy)
        out << int(args.at(0).value<Error>());
    return out;
}

QVariantMap signInMap(const QString& email, const QString& password, const QString& totp = QString())
{
    return {{QStringLiteral("email"), email},
            {QStringLiteral("password"), password},
            {QStringLiteral("totp"), totp},
            {QStringLiteral("simple"), false}};
}

} // namespace

class TestServerApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionWritesEndpoints();
    void startSendsPollersWithClientHeaders();
    void storedSessionSignalsBeforeAnyReply();
    void storedSessionStartShowsListsAndEvents();
    void logoutEmptiesTokenAndSendsHit();

    void decodeApiError_data();
    void decodeApiError();
    void rejectedTokenEndsSession();

    void signInWithProofOfWork();
    void taskReplyVariants_data();
    void taskReplyVariants();
    void failedTaskReplySendsNothing_data();
    void failedTaskReplySendsNothing();
    void needTotpThenCode();
    void needSignRepeatsWithNewSolution();
    void registrationGoesToItsPath();
    void quickSignInWithEmailAlone();
    void storedSessionIgnoresLogin();
    void inputChecks_data();
    void inputChecks();
    void replyWithoutTokenEndsAttempt();
    void proofOfWorkOfAnyDifficulty_data();
    void proofOfWorkOfAnyDifficulty();
    void proofOfWorkLeavesTheEventLoopRunning();
    void needSignRepeatsAreBounded();

    void tokenOnlyOverTls_data();
    void tokenOnlyOverTls();
    void secretsStayOutOfLogs();

    void threadRefused_data();
    void threadRefused();
    void staleSignInRepliesAreDropped();
    void unansweredSignInAsksTheServiceAgain();

private:
    ServerApi* api() const { return ServerApi::instance(); }
    ServerApiPrivate* d() const { return api()->d.get(); }
    void resetSession();

    FakeRestService rest;
    FakeSocketIoServer socketIo;
};

void TestServerApi::initTestCase()
{
    qRegisterMetaType<Orvanta::Error>();
    QVERIFY(rest.listen());
    QVERIFY(socketIo.listen());
    Tracker::setCollectUrlForTesting(rest.url(FakeRestService::collectorPath));
    rest.setReply(FakeRestService::collectorPath, json(QByteArray()));
}

void TestServerApi::init()
{
    resetSession();
    rest.clearRequests();
}

void TestServerApi::cleanup()
{
    // Replies still in flight land before the next test resets the session.
    QTest::qWait(0);
}

void TestServerApi::resetSession()
{
    if (!Settings::instance().value(SettingsKey::RestServer).isValid())
        return; // not constructed yet
    // The profit socket that start() opens stays on this machine.
    Settings::instance().setValue(
        SettingsKey::WsServerNew,
        OrvantaTest::loopbackUrl(QStringLiteral("ws"), OrvantaTest::closedLoopbackPort()).toString());
    Settings::instance().setValue(SettingsKey::Email, QString());
    Settings::instance().setValue(SettingsKey::ApiToken, QString());
    Settings::instance().setValue(SettingsKey::RestServer, rest.url().toString());
    d()->session.setState(UserSession::LoggedOut);
    d()->signedIn = false;
    d()->pendingSolution.reset();
    d()->payoutPollers.clear();
    d()->invoicesPoller.reset();
    d()->transfersPoller.reset();
}

void TestServerApi::constructionWritesEndpoints()
{
    // A Socket.IO endpoint with a path of its own: the client still speaks on "/sio/1/".
    QUrl wsServer = socketIo.url();
    wsServer.setPath(QStringLiteral("/custom/path"));
    Settings::instance().setValue(SettingsKey::WsServer, wsServer.toString());
    QVERIFY(!Settings::instance().value(SettingsKey::RestServer).isValid());
    QVERIFY(!Settings::instance().value(SettingsKey::WsServerNew).isValid());

    QVERIFY(api());
    QCOMPARE(Settings::instance().value(SettingsKey::RestServer).toString(), SettingsDefault::RestServer);
    QCOMPARE(Settings::instance().value(SettingsKey::WsServerNew).toString(), SettingsDefault::WsServerNew);
    QCOMPARE(Settings::instance().value(SettingsKey::WsServer).toString(), wsServer.toString());
    QCOMPARE(api()->userSession()->state(), 0);
    QVERIFY(!api()->isSignedIn());

    d()->socketIo->open();
    QVERIFY(socketIo.ws().waitForAccepted(1));
    QCOMPARE(socketIo.ws().requestUrls().constFirst().path().left(7), QStringLiteral("/sio/1/"));
    QTRY_VERIFY(api()->isSocketIoConnected());
    d()->socketIo->close();
    QVERIFY(socketIo.ws().waitForNoConnection());
}

void TestServerApi::startSendsPollersWithClientHeaders()
{
    resetSession();
    rest.setReply(QStringLiteral("/api/2.11/pool/config"), json("{}"));
    rest.setReply(QStringLiteral("/api/2.9/client/update"), json("{}"));
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);

    QVERIFY(api()->start());
    QVERIFY(rest.waitForRequestsTo(QStringLiteral("/api/2.11/pool/config"), 1));
    QVERIFY(rest.waitForRequestsTo(QStringLiteral("/api/2.9/client/update"), 1));
    const auto pool = rest.requestsTo(QStringLiteral("/api/2.11/pool/config"));
    const auto updates = rest.requestsTo(QStringLiteral("/api/2.9/client/update"));
    QCOMPARE(pool.size(), 1);
    QCOMPARE(updates.size(), 1);
    for (const auto& request : {pool.first(), updates.first()}) {
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.header("client-name"), QByteArray("OrvantaBrisaDeb"));
        QCOMPARE(request.header("client-version"), QByteArray("1.7"));
        QVERIFY(!request.header("x-cpu-id").isEmpty());
        QCOMPARE(request.header("user-agent"), QByteArray("OrvantaBrisaDeb/1.7"));
        QVERIFY(!request.hasHeader("token"));
    }
    QCOMPARE(loggedIn.count(), 0);
}

void TestServerApi::storedSessionSignalsBeforeAnyReply()
{
    Settings::instance().setValue(SettingsKey::Email, QStringLiteral("miner@example.org"));
    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("stored-token"));
    QVERIFY(ServerApi::hasStoredSession());
    FakeRestService::Reply never;
    never.neverAnswer = true;
    rest.setReply(QStringLiteral("/api/2.11/pool/config"), never);
    rest.setReply(QStringLiteral("/api/2.9/client/update"), never);

    QStringList order;
    auto c1 = connect(api(), &ServerApi::loggedInSignal, this, [&] { order << "loggedIn"; });
    auto c2 = connect(api(), &ServerApi::stateChangedSignal, this, [&] { order << "stateChanged"; });
    api()->start();
    disconnect(c1);
    disconnect(c2);

    QCOMPARE(order, QStringList({"loggedIn", "stateChanged"}));
    QCOMPARE(api()->userSession()->state(), 1);
    rest.dropPendingConnections();

    // Any one of the four keys empty: no stored session.
    for (const QString& key :
         {SettingsKey::Email, SettingsKey::RestServer, SettingsKey::WsServer, SettingsKey::ApiToken}) {
        const QVariant kept = Settings::instance().value(key);
        Settings::instance().setValue(key, QString());
        QVERIFY2(!ServerApi::hasStoredSession(), qPrintable(key));
        Settings::instance().setValue(key, kept);
    }
}

// Every start after the first sign-in: the stored token asks for the wallet lists and opens the
// live channel, as the sign-in did.
void TestServerApi::storedSessionStartShowsListsAndEvents()
{
    // Run alone, the service's client is made here: its live channel and its lists on this
    // machine's peers, as the first case makes it in a whole run.
    if (!Settings::instance().value(SettingsKey::RestServer).isValid()) {
        Settings::instance().setValue(SettingsKey::WsServer, socketIo.url().toString());
        QVERIFY(api());
        resetSession();
    }
    CoinInfo info;
    info.id = QStringLiteral("zkl");
    info.ticker = QStringLiteral("ZKLT");
    info.family = HashFamily::CryptoNightXmr;
    CoinManager::instance()->addCoin(QSharedPointer<Coin>::create(info), info.id);
    // The channel an earlier case opened goes: only the start may open it.
    d()->socketIo->close();
    QVERIFY(socketIo.ws().waitForNoConnection());
    socketIo.ws().clearReceived();
    const int accepted = socketIo.ws().acceptedConnections();

    Settings::instance().setValue(SettingsKey::Email, QStringLiteral("kestrel@example.net"));
    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("stored-5f3a"));
    rest.setReply(QStringLiteral("/api/2.11/pool/config"), json("{}"));
    rest.setReply(QStringLiteral("/api/2.9/client/update"), json("{}"));
    const QString invoicesPath = QStringLiteral("/api/2.4/invoices");
    rest.setReply(invoicesPath, json(R"([{"token":"inv-stored-31"}])"));
    rest.setReply(QStringLiteral("/api/2.3/user/withdrawals/zkl"), json(R"([{"id":"wd-stored-47"}])"));
    rest.setReply(QStringLiteral("/api/2.4/user/transactions"), json(R"([{"id":"tr-stored-58"}])"));
    QSignalSpy invoices(api(), &ServerApi::newInvoiceSignal);
    QSignalSpy payouts(api(), &ServerApi::newPayoutSignal);
    QSignalSpy transfers(api(), &ServerApi::newTransferSignal);

    QVERIFY(api()->start());
    QTRY_COMPARE_WITH_TIMEOUT(invoices.count(), 1, OrvantaTest::waitLimit(5000));
    QCOMPARE(invoices.at(0).at(0).toJsonObject(), (QJsonObject{{"token", "inv-stored-31"}}));
    // An earlier case's request may reach the service late: the start's carries the stored token.
    const auto invoiceRequests = rest.requestsTo(invoicesPath);
    QVERIFY(std::any_of(invoiceRequests.cbegin(), invoiceRequests.cend(), [](const FakeRestService::Request& request) {
        return request.header("token") == QByteArray("Bearer stored-5f3a");
    }));
    // The wallet page shown: the other lists.
    api()->resumeTransactionPolling();
    QTRY_COMPARE_WITH_TIMEOUT(payouts.count(), 1, OrvantaTest::waitLimit(5000));
    QCOMPARE(payouts.at(0).at(0).toJsonObject(), (QJsonObject{{"id", "wd-stored-47"}}));
    QTRY_COMPARE_WITH_TIMEOUT(transfers.count(), 1, OrvantaTest::waitLimit(5000));
    QCOMPARE(transfers.at(0).at(0).toJsonObject(), (QJsonObject{{"id", "tr-stored-58"}}));

    // The live channel signs on with the stored token and hands its events on.
    QVERIFY(socketIo.ws().waitForAccepted(accepted + 1, OrvantaTest::waitLimit(5000)));
    QVERIFY(socketIo.ws().waitForReceived(2, OrvantaTest::waitLimit(5000)));
    QCOMPARE(socketIo.receivedEvents().constFirst(),
             (QJsonObject{{"name", "auth"}, {"args", QJsonArray{"Bearer stored-5f3a"}}}));
    // The list, asked for again with the others, may come in between.
    const auto pushed = [&invoices] {
        for (const auto& args : invoices)
            if (args.at(0).toJsonObject() == QJsonObject{{"token", "inv-live-62"}})
                return true;
        return false;
    };
    socketIo.sendEvent(QStringLiteral("invoices"), QJsonArray{QJsonObject{{"token", "inv-live-62"}}});
    QTRY_VERIFY_WITH_TIMEOUT(pushed(), OrvantaTest::waitLimit(5000));

    api()->pauseTransactionPolling();
    d()->socketIo->close();
    QVERIFY(socketIo.ws().waitForNoConnection());
}

void TestServerApi::logoutEmptiesTokenAndSendsHit()
{
    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("some-token"));
    d()->session.setState(UserSession::LoggedIn);
    api()->setSignedIn(true);
    d()->payoutPollers.insert(
        QStringLiteral("mro"),
        QSharedPointer<DownloadManager>::create(QNetworkRequest(rest.url()), QVariant(), 60000, QByteArray()));
    QSignalSpy loggedOut(api(), &ServerApi::loggedOutSignal);

    api()->logout();

    QCOMPARE(loggedOut.count(), 1);
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QString());
    QCOMPARE(api()->userSession()->state(), 0);
    QVERIFY(!api()->isSignedIn());
    QVERIFY(d()->payoutPollers.isEmpty());

    QTRY_COMPARE(rest.requestsTo(FakeRestService::collectorPath).size(), 1);
    const auto hit = FakeRestService::formItems(rest.requestsTo(FakeRestService::collectorPath).first().body);
    QVERIFY(hit.contains({QStringLiteral("t"), QStringLiteral("event")}));
    QVERIFY(hit.contains({QStringLiteral("ec"), QStringLiteral("logout")}));
    QVERIFY(hit.contains({QStringLiteral("ea"), QStringLiteral("success")}));
}

void TestServerApi::decodeApiError_data()
{
    QTest::addColumn<uint>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");

    QTest::newRow("200 ignores the body") << 200u << QByteArray(R"({"error":"WrongTotp"})") << 0;
    QTest::newRow("201 empty") << 201u << QByteArray() << 1;
    QTest::newRow("204 empty") << 204u << QByteArray() << 1;
    QTest::newRow("not json") << 500u << QByteArray("<html>oops</html>") << 1;
    // Pages of something between the client and the service are no answer of the service's.
    QTest::newRow("200 page") << 200u << QByteArray("<!DOCTYPE html><html>Sign in to the hotel</html>") << 1;
    QTest::newRow("200 text") << 200u << QByteArray("OK") << 1;
    QTest::newRow("redirect with a JSON body") << 302u << QByteArray(R"({"error":"WrongTotp"})") << 1;
    QTest::newRow("200 JSON after blanks") << 200u << QByteArray(" \r\n\t[]") << 0;
    QTest::newRow("200 blanks") << 200u << QByteArray(" \r\n") << 1;
    // A byte-order mark may stand before the JSON, as the parser reads it; not after blanks.
    QTest::newRow("200 JSON after a byte-order mark") << 200u << QByteArray("\xEF\xBB\xBF\r\n{}") << 0;
    QTest::newRow("refusal after a byte-order mark")
        << 400u << QByteArray("\xEF\xBB\xBF{\"error\":\"InvalidAddress\"}") << 15;
    QTest::newRow("byte-order mark after blanks") << 200u << QByteArray(" \xEF\xBB\xBF{}") << 1;
    // Left to the callers (an empty configuration is a failure of the pool request's own).
    QTest::newRow("200 empty") << 200u << QByteArray() << 0;
    QTest::newRow("no response") << 0u << QByteArray(R"({"error":"WrongTotp"})") << 7;
    QTest::newRow("401 needTotp false") << 401u << QByteArray(R"({"needTotp":false})") << 3;
    QTest::newRow("401 needSign") << 401u << QByteArray(R"({"needSign":{"task":"t","diff":5}})") << 3;
    QTest::newRow("403 needTotp counts only with 401")
        << 403u << QByteArray(R"({"needTotp":true,"error":"WrongTotp"})") << 4;
    QTest::newRow("letter case") << 400u << QByteArray(R"({"error":"wrongtotp"})") << 7;
    QTest::newRow("MissingEmail") << 400u << QByteArray(R"({"error":"MissingEmail"})") << 7;
    QTest::newRow("MissingToken") << 400u << QByteArray(R"({"error":"MissingToken"})") << 7;
    QTest::newRow("no error string") << 500u << QByteArray(R"({"message":"down"})") << 7;
    QTest::newRow("array body") << 500u << QByteArray(R"(["WrongTotp"])") << 7;
    QTest::newRow("TokenExpired") << 401u << QByteArray(R"({"error":"TokenExpired"})") << 1;
    QTest::newRow("TokenInvalid") << 401u << QByteArray(R"({"error":"TokenInvalid"})") << 1;

    const QList<QPair<const char*, int>> known = {{"WrongEmailOrPassword", 2},
                                                  {"TotpRequired", 3},
                                                  {"WrongTotp", 4},
                                                  {"MissingPassword", 6},
                                                  {"MissingArgument", 11},
                                                  {"InvalidPaymentId", 12},
                                                  {"PaymentIdRequired", 13},
                                                  {"WithdrawalsDisabledForUser", 14},
                                                  {"InvalidAddress", 15},
                                                  {"UserAlreadyExists", 16},
                                                  {"InvalidEmail", 17},
                                                  {"NotEnoughMoney", 19},
                                                  {"LoginMaxCountExceeded", 22},
                                                  {"AmountBelowLimit", 23},
                                                  {"RecaptchaNeeded", 25},
                                                  {"WrongPassword", 26},
                                                  {"AccountLocked", 27}};
    for (const auto& [error, code] : known)
        QTest::newRow(error) << 401u << QByteArray(R"({"error":")") + error + R"(","message":"m"})" << code;
}

void TestServerApi::decodeApiError()
{
    QFETCH(uint, status);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QCOMPARE(int(api()->decodeApiError(status, body, QStringLiteral("test"))), code);
}

void TestServerApi::rejectedTokenEndsSession()
{
    // Open the Socket.IO channel so that its closing can be seen.
    d()->socketIo->open();
    QVERIFY(socketIo.ws().waitForAccepted(socketIo.ws().acceptedConnections() + 1));
    QTRY_COMPARE(socketIo.ws().openConnections(), 1);

    QSignalSpy stateChanged(api(), &ServerApi::stateChangedSignal);
    for (int round = 0; round < 2; ++round) {
        Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("dead-token"));
        d()->session.setState(UserSession::LoggedIn);
        auto poller = [this] {
            auto p =
                QSharedPointer<DownloadManager>::create(QNetworkRequest(rest.url()), QVariant(), 60000, QByteArray());
            p->get();
            return p;
        };
        d()->payoutPollers.insert(QStringLiteral("mro"), poller());
        d()->invoicesPoller = poller();
        d()->transfersPoller = poller();
        QVERIFY(d()->invoicesPoller->isRepeating());

        QCOMPARE(int(api()->decodeApiError(401, R"({"error":"TokenInvalid"})", QString())), 1);

        QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QString());
        QCOMPARE(api()->userSession()->state(), 2);
        QCOMPARE(stateChanged.count(), round + 1);
        QVERIFY(!d()->payoutPollers.value(QStringLiteral("mro"))->isRepeating());
        QVERIFY(!d()->invoicesPoller->isRepeating());
        QVERIFY(!d()->transfersPoller->isRepeating());
    }
    QVERIFY(socketIo.ws().waitForNoConnection());
}

void TestServerApi::signInWithProofOfWork()
{
    rest.setReply(TaskPath, json(R"({"task":"5f3c2a9e","diff":1000})"));
    rest.setReply(LoginPath, json(R"({"token":"tok-123"})"));
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    QSignalSpy errors(api(), &ServerApi::errorSignal);

    api()->login(signInMap(QStringLiteral("miner@example.org"), QStringLiteral("hunter2")));
    QCOMPARE(Settings::instance().value(SettingsKey::Email).toString(), QStringLiteral("miner@example.org"));
    QVERIFY(loggedIn.wait());

    const auto task = rest.requestsTo(TaskPath);
    QCOMPARE(task.size(), 1);
    QCOMPARE(task.first().method, QByteArray("POST"));
    QCOMPARE(bodyOf(task.first()), QJsonObject({{"login", "miner@example.org"}}));
    QVERIFY(!task.first().hasHeader("token"));

    // The first nonce whose SHA-256(Keccak-512("5f3c2a9e" + hex nonce)) is below 2^32 / 1000 is 89.
    const auto login = rest.requestsTo(LoginPath);
    QCOMPARE(login.size(), 1);
    QCOMPARE(login.first().header("content-type"), QByteArray("application/json"));
    QVERIFY(!login.first().hasHeader("token"));
    QCOMPARE(bodyOf(login.first()),
             QJsonObject({{"email", "miner@example.org"},
                          {"password", Hunter2Hash},
                          {"task", "5f3c2a9e"},
                          {"nonce", "59"},
                          {"diff", 1000}}));

    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QStringLiteral("tok-123"));
    QCOMPARE(api()->userSession()->state(), 1);
    QVERIFY(api()->isSignedIn());
    QVERIFY(errors.isEmpty());
    QVERIFY(!d()->pendingSolution);
}

void TestServerApi::taskReplyVariants_data()
{
    QTest::addColumn<QByteArray>("taskReply");
    QTest::addColumn<QJsonObject>("solution");
    QTest::newRow("diff 1: nonce 0 wins")
        << QByteArray(R"({"task":"abc","diff":1})") << QJsonObject({{"task", "abc"}, {"nonce", "0"}, {"diff", 1}});
    QTest::newRow("diff 0: no search") << QByteArray(R"({"task":"abc","diff":0})") << QJsonObject();
    QTest::newRow("_t 1: no search") << QByteArray(R"({"task":"abc","diff":1000,"_t":1})") << QJsonObject();
    QTest::newRow("diff as text") << QByteArray(R"({"task":"abc","diff":"1000"})") << QJsonObject();
}

void TestServerApi::taskReplyVariants()
{
    QFETCH(QByteArray, taskReply);
    QFETCH(QJsonObject, solution);
    rest.setReply(TaskPath, json(taskReply));
    rest.setReply(LoginPath, json(R"({"token":"t"})"));
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);

    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2")));
    QVERIFY(loggedIn.wait());

    QJsonObject sent = bodyOf(rest.requestsTo(LoginPath).value(0));
    sent.remove(QStringLiteral("email"));
    sent.remove(QStringLiteral("password"));
    QCOMPARE(sent, solution);
}

void TestServerApi::failedTaskReplySendsNothing_data()
{
    QTest::addColumn<FakeRestService::Reply>("reply");
    QTest::addColumn<int>("code");
    QTest::newRow("code needed") << json(R"({"needTotp":true})", 401) << 3;
    // Nothing of the password goes to a page that is not the service's.
    QTest::newRow("portal page") << FakeRestService::foreignPage(200) << 1;
    QTest::newRow("redirect to a portal") << FakeRestService::foreignPage(302) << 1;
    QTest::newRow("maintenance page") << FakeRestService::foreignPage(503) << 1;
}

void TestServerApi::failedTaskReplySendsNothing()
{
    QFETCH(FakeRestService::Reply, reply);
    QFETCH(int, code);
    rest.setReply(TaskPath, reply);
    QSignalSpy errors(api(), &ServerApi::errorSignal);

    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2")));
    QVERIFY(errors.wait());
    QCOMPARE(codes(errors), QList<int>{code});
    QTest::qWait(50);
    QVERIFY(rest.requestsTo(LoginPath).isEmpty());
}

void TestServerApi::needTotpThenCode()
{
    rest.setReply(TaskPath, json(R"({"task":"5f3c2a9e","diff":1000})"));
    rest.enqueueReply(LoginPath, json(R"({"needTotp":true})", 401));
    rest.enqueueReply(LoginPath, json(R"({"token":"tok-2fa"})"));
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);

    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2")));
    QVERIFY(errors.wait());
    QCOMPARE(codes(errors), QList<int>{3});
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QString());

    // With the code filled the sign-in goes out at once, without a task and without the
    // solution that the refusal used up.
    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2"), QStringLiteral("123456")));
    QVERIFY(loggedIn.wait());
    QCOMPARE(rest.requestsTo(TaskPath).size(), 1);
    const auto login = rest.requestsTo(LoginPath);
    QCOMPARE(login.size(), 2);
    QCOMPARE(bodyOf(login.at(1)), QJsonObject({{"email", "a@b.c"}, {"password", Hunter2Hash}, {"totp", "123456"}}));
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QStringLiteral("tok-2fa"));
}

void TestServerApi::needSignRepeatsWithNewSolution()
{
    rest.setReply(TaskPath, json(R"({"task":"5f3c2a9e","diff":1000})"));
    rest.enqueueReply(LoginPath, json(R"({"needSign":{"task":"orvanta-task-17","diff":5000}})", 401));
    rest.enqueueReply(LoginPath, json(R"({"token":"tok-signed"})"));
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    QSignalSpy errors(api(), &ServerApi::errorSignal);

    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2")));
    QVERIFY(loggedIn.wait());

    const auto login = rest.requestsTo(LoginPath);
    QCOMPARE(login.size(), 2);
    QCOMPARE(bodyOf(login.at(0)).value("nonce").toString(), QStringLiteral("59"));
    // First winning nonce for "orvanta-task-17" at 5000 is 3036.
    QCOMPARE(bodyOf(login.at(1)),
             QJsonObject({{"email", "a@b.c"},
                          {"password", Hunter2Hash},
                          {"task", "orvanta-task-17"},
                          {"nonce", "bdc"},
                          {"diff", 5000}}));
    QVERIFY(errors.isEmpty());
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QStringLiteral("tok-signed"));
}

void TestServerApi::registrationGoesToItsPath()
{
    rest.setReply(TaskPath, json(R"({"task":"abc","diff":1})"));
    rest.enqueueReply(RegisterPath, json(R"({"needSign":{"task":"5f3c2a9e","diff":1000}})", 401));
    rest.enqueueReply(RegisterPath, json(R"({"token":"tok-new"})"));
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);

    QVariantMap map = signInMap(QStringLiteral("new@example.org"), QStringLiteral("hunter2"), QStringLiteral("999999"));
    map.insert(QStringLiteral("password2"), QStringLiteral("hunter2"));
    map.insert(QStringLiteral("affiliateToken"), QStringLiteral("aff"));
    api()->registerAccount(map);
    QVERIFY(loggedIn.wait());

    QVERIFY(rest.requestsTo(LoginPath).isEmpty());
    const auto reg = rest.requestsTo(RegisterPath);
    QCOMPARE(reg.size(), 2);
    QCOMPARE(
        bodyOf(reg.at(0)),
        QJsonObject(
            {{"email", "new@example.org"}, {"password", Hunter2Hash}, {"task", "abc"}, {"nonce", "0"}, {"diff", 1}}));
    QCOMPARE(bodyOf(reg.at(1)).value("nonce").toString(), QStringLiteral("59"));
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QStringLiteral("tok-new"));

    const auto hits = rest.requestsTo(FakeRestService::collectorPath);
    QCOMPARE(hits.size(), 1);
    QVERIFY(
        FakeRestService::formItems(hits.first().body).contains({QStringLiteral("ec"), QStringLiteral("registration")}));
}

void TestServerApi::quickSignInWithEmailAlone()
{
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    api()->login({{QStringLiteral("email"), QStringLiteral("solo@example.org")}, {QStringLiteral("simple"), true}});

    QCOMPARE(loggedIn.count(), 1);
    QVERIFY(api()->isSignedIn());
    QCOMPARE(api()->userSession()->state(), 0);
    QCOMPARE(Settings::instance().value(SettingsKey::Email).toString(), QStringLiteral("solo@example.org"));
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QString());
    QTest::qWait(50);
    // Only sign-in traffic counts: the invoice list of the previous case's sign-in may still land.
    QCOMPARE(
        rest.requestsTo(TaskPath).size() + rest.requestsTo(LoginPath).size() + rest.requestsTo(RegisterPath).size(), 0);
}

void TestServerApi::storedSessionIgnoresLogin()
{
    Settings::instance().setValue(SettingsKey::Email, QStringLiteral("kept@example.org"));
    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("kept-token"));
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    QSignalSpy errors(api(), &ServerApi::errorSignal);

    api()->login(signInMap(QString(), QString()));
    api()->login(signInMap(QStringLiteral("other@example.org"), QStringLiteral("x")));

    QVERIFY(loggedIn.isEmpty());
    QVERIFY(errors.isEmpty());
    QCOMPARE(Settings::instance().value(SettingsKey::Email).toString(), QStringLiteral("kept@example.org"));
    QTest::qWait(50);
    QCOMPARE(rest.requestCount(), 0);
}

void TestServerApi::inputChecks_data()
{
    QTest::addColumn<bool>("registration");
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<int>("code");

    auto map = [](const char* email, const char* password, bool simple, const char* password2 = "") {
        return QVariantMap{{"email", email}, {"password", password}, {"password2", password2}, {"simple", simple}};
    };
    QTest::newRow("sign-in, no e-mail") << false << map("", "pw", false) << 5;
    QTest::newRow("sign-in, e-mail of blanks") << false << map("   ", "pw", true) << 5;
    QTest::newRow("sign-in, no password") << false << map("a@b.c", "", false) << 6;
    QTest::newRow("registration, no e-mail") << true << map(" ", "pw", false, "pw") << 5;
    QTest::newRow("registration, no password") << true << map("a@b.c", "", false) << 6;
    // An account always gets a password, whatever the form's mode says.
    QTest::newRow("registration, simple, no password") << true << map("a@b.c", "", true) << 6;
    QTest::newRow("registration, passwords differ") << true << map("a@b.c", "pw", false, "pW") << 8;
}

void TestServerApi::inputChecks()
{
    QFETCH(bool, registration);
    QFETCH(QVariantMap, map);
    QFETCH(int, code);
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);

    if (registration)
        api()->registerAccount(map);
    else
        api()->login(map);

    QCOMPARE(codes(errors), QList<int>{code});
    QVERIFY(loggedIn.isEmpty());
    QCOMPARE(Settings::instance().value(SettingsKey::Email).toString(), QString());
    QTest::qWait(50);
    QVERIFY(rest.requestsTo(TaskPath).isEmpty());
}

void TestServerApi::replyWithoutTokenEndsAttempt()
{
    rest.setReply(TaskPath, json(R"({"task":"abc","diff":1})"));
    rest.enqueueReply(LoginPath, json(R"({"ok":true})"));
    rest.enqueueReply(LoginPath, json(R"({"error":"TotpRequired"})", 401));
    QSignalSpy errors(api(), &ServerApi::errorSignal);

    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("pw")));
    QVERIFY(errors.wait());
    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("pw")));
    QVERIFY(errors.wait());
    QCOMPARE(codes(errors), QList<int>({1, 3}));
    QCOMPARE(api()->userSession()->state(), 0);
}

void TestServerApi::proofOfWorkOfAnyDifficulty_data()
{
    QTest::addColumn<QByteArray>("taskReply");
    QTest::addColumn<QByteArray>("firstLoginReply"); // empty: the token comes at once
    // 2^24, far above a million tries; 0x231f is the first nonce of this task that wins.
    const QByteArray hard = R"({"task":"above-427","diff":16777216})";
    QTest::newRow("task") << hard << QByteArray();
    QTest::newRow("needSign") << QByteArray(R"({"task":"abc","diff":1})") << QByteArray(R"({"needSign":)" + hard + "}");
}

// Whatever difficulty the service sets, the client searches and sends the solution.
void TestServerApi::proofOfWorkOfAnyDifficulty()
{
    QFETCH(QByteArray, taskReply);
    QFETCH(QByteArray, firstLoginReply);
    rest.setReply(TaskPath, json(taskReply));
    if (!firstLoginReply.isEmpty())
        rest.enqueueReply(LoginPath, json(firstLoginReply, 401));
    rest.setReply(LoginPath, json(R"({"token":"tok-hard"})"));
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    QSignalSpy errors(api(), &ServerApi::errorSignal);

    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2")));
    QVERIFY(loggedIn.wait(30000));
    QVERIFY(errors.isEmpty());
    const QJsonObject body = bodyOf(rest.requestsTo(LoginPath).last());
    QCOMPARE(body.value("task").toString(), QStringLiteral("above-427"));
    QCOMPARE(body.value("nonce").toString(), QStringLiteral("231f"));
    QCOMPARE(body.value("diff").toInt(), 16777216);
}

namespace {

std::function<void(const QString&)> g_onMessage;
QtMessageHandler g_previousHandler = nullptr;

void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_onMessage)
        g_onMessage(message);
    g_previousHandler(type, context, message);
}

} // namespace

// The search runs on a thread of its own: right after it starts the event loop turns before any
// solution exists.
void TestServerApi::proofOfWorkLeavesTheEventLoopRunning()
{
    rest.setReply(TaskPath, json(R"({"task":"5f3c2a9e","diff":1000})"));
    rest.setReply(LoginPath, json(R"({"token":"tok-123"})"));
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    int checks = 0;
    bool solvedBeforeTheLoopTurned = false;
    g_onMessage = [&](const QString& message) {
        if (!message.contains("Solving the sign-in task"))
            return;
        QMetaObject::invokeMethod(
            this,
            [&] {
                ++checks;
                solvedBeforeTheLoopTurned = bool(d()->pendingSolution);
            },
            Qt::QueuedConnection);
    };
    g_previousHandler = qInstallMessageHandler(watchMessages);
    api()->login(signInMap(QStringLiteral("miner@example.org"), QStringLiteral("hunter2")));
    const bool signedIn = loggedIn.wait();
    qInstallMessageHandler(g_previousHandler);
    g_onMessage = nullptr;
    QVERIFY(signedIn);
    QCOMPARE(checks, 1);
    QVERIFY(!solvedBeforeTheLoopTurned);
    QCOMPARE(bodyOf(rest.requestsTo(LoginPath).value(0)).value("nonce").toString(), QStringLiteral("59"));
}

// A service that answers every sign-in with "needSign" gets a bounded number of requests.
void TestServerApi::needSignRepeatsAreBounded()
{
    rest.setReply(TaskPath, json(R"({"task":"abc","diff":1})"));
    rest.setReply(LoginPath, json(R"({"needSign":{"task":"abc","diff":1}})", 401));
    QSignalSpy errors(api(), &ServerApi::errorSignal);

    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2")));
    QTRY_VERIFY(codes(errors).contains(int(Error::SignInRepeatsExceeded)));
    QTest::qWait(100);
    QCOMPARE(rest.requestsTo(LoginPath).size(), ServiceLimits::MaxSignInRepeats + 1);

    // A new attempt of the user starts the count again.
    rest.clearRequests();
    errors.clear();
    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2")));
    QTRY_VERIFY(codes(errors).contains(int(Error::SignInRepeatsExceeded)));
    QCOMPARE(rest.requestsTo(LoginPath).size(), ServiceLimits::MaxSignInRepeats + 1);
}

void TestServerApi::tokenOnlyOverTls_data()
{
    QTest::addColumn<QString>("restServer");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://api.example.org" << true;
    QTest::newRow("plain http elsewhere") << "http://api.example.org" << false;
    QTest::newRow("loopback v4") << "http://127.0.0.1:8080" << true;
    QTest::newRow("loopback v6") << "http://[::1]:8080" << true;
    QTest::newRow("localhost") << "http://localhost:8080" << true;
    QTest::newRow("private address") << "http://192.168.1.5" << false;
}

void TestServerApi::tokenOnlyOverTls()
{
    QFETCH(QString, restServer);
    QFETCH(bool, allowed);
    Settings::instance().setValue(SettingsKey::RestServer, restServer);
    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("secret-token"));
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    OrvantaTest::LogCapture log;

    const auto request = api()->authorizedRequest(QStringLiteral("/api/2.4/invoices"));

    QCOMPARE(bool(request), allowed);
    if (allowed) {
        QCOMPARE(request->rawHeader("token"), QByteArray("Bearer secret-token"));
        QCOMPARE(request->url().path(), QStringLiteral("/api/2.4/invoices"));
        QVERIFY(errors.isEmpty());
    } else {
        QCOMPARE(codes(errors), QList<int>{7});
        QCOMPARE(log.count(QStringLiteral("Refused to send credentials without TLS")), 1);
        // The password hash is held to the same rule: the sign-in is refused before sending.
        errors.clear();
        api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2"), QStringLiteral("123456")));
        QCOMPARE(codes(errors), QList<int>{7});
    }
    QCOMPARE(ServerApi::canCarryCredentials(QUrl(QStringLiteral("wss://ws.example.org/sio/1/"))), true);
    QCOMPARE(ServerApi::canCarryCredentials(QUrl(QStringLiteral("ws://ws.example.org/sio/1/"))), false);
}

void TestServerApi::secretsStayOutOfLogs()
{
    rest.enqueueReply(LoginPath, json(R"({"token":"tok-secret-1"})"));
    rest.enqueueReply(LoginPath, json(R"({"error":"Odd","token":"tok-secret-2"})", 500));
    rest.enqueueReply(
        LoginPath,
        json(R"({"error":"Odd","sessions":[{"token":"tok-secret-3"}],"data":[[{"password":"pw-secret-4"}]]})", 500));
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    OrvantaTest::LogCapture log;

    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2"), QStringLiteral("424242")));
    QVERIFY(loggedIn.wait());
    resetSession();
    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2"), QStringLiteral("424242")));
    QVERIFY(errors.wait());
    resetSession();
    api()->login(signInMap(QStringLiteral("a@b.c"), QStringLiteral("hunter2"), QStringLiteral("424242")));
    QVERIFY(errors.wait());

    const QString all = log.lines().join('\n');
    QVERIFY(!all.isEmpty());
    for (const QString& secret :
         {QStringLiteral("tok-secret-1"), QStringLiteral("tok-secret-2"), QStringLiteral("tok-secret-3"),
          QStringLiteral("pw-secret-4"), QStringLiteral("424242"), QStringLiteral("hunter2"), Hunter2Hash})
        QVERIFY2(!all.contains(secret), qPrintable(secret));
}

void TestServerApi::threadRefused_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("line");
    const QString why = ": the system would not make the thread it needs (a limit on the user's processes or "
                        "threads, or no memory left).";
    QTest::newRow("sign-in check") << "sign-in check"
                                   << "Signing in with a password does not work" + why;
    QTest::newRow("wallet list") << "wallet list"
                                 << "Withdrawals, invoices and transfers are not shown" + why;
}

// A part whose thread the system refuses is said in the window, with what does not work and
// why, and its line goes once a later start of the part gets its thread.
void TestServerApi::threadRefused()
{
    QFETCH(QString, part);
    QFETCH(QString, line);
    const auto shown = [&line] { return PartStatus::instance().texts().contains(line); };
    QVERIFY(!shown());

    if (part == "sign-in check") {
        rest.setReply(TaskPath, json(R"({"task":"5f3c2a9e","diff":1000})"));
        rest.setReply(LoginPath, json(R"({"error":"WrongEmailOrPassword"})", 400));
        QSignalSpy errors(api(), &ServerApi::errorSignal);
        QSignalSpy searching(api(), &ServerApi::proofOfWorkSignal);
        refuseThreadStarts(1);
        api()->login(signInMap(QStringLiteral("heron@example.net"), QStringLiteral("hunter2")));
        QVERIFY(errors.wait());
        QCOMPARE(codes(errors), QList<int>{int(Error::SignInCheckNotStarted)});
        QCOMPARE(api()->signInState()->outcome(), Error::SignInCheckNotStarted);
        QVERIFY(rest.requestsTo(LoginPath).isEmpty());
        QTRY_VERIFY(shown());
        // Nothing is said to be searching once the check could not start.
        QVERIFY(!searching.isEmpty());
        QCOMPARE(searching.constLast().at(0).toBool(), false);
        QVERIFY(!api()->signInState()->checking());
        searching.clear();

        api()->login(signInMap(QStringLiteral("heron@example.net"), QStringLiteral("hunter2")));
        QVERIFY(errors.wait());
        // The next attempt's search is said again, and its end.
        QCOMPARE(searching.size(), 2);
        QCOMPARE(searching.at(0).at(0).toBool(), true);
        QCOMPARE(codes(errors).last(), int(Error::WrongEmailOrPassword));
        QCOMPARE(rest.requestsTo(LoginPath).size(), 1);
    } else {
        QSignalSpy invoices(api(), &ServerApi::newInvoiceSignal);
        QSignalSpy arrived(api(), &ServerApi::invoicesArrivedSignal);
        refuseThreadStarts(1);
        api()->invoicesResp(200, R"([{"token":"inv-refused-3"}])", QVariant());
        QTRY_VERIFY(shown());
        QCoreApplication::processEvents();
        QCOMPARE(invoices.count(), 0);
        // The list's next reply gets a thread: its rows are shown and the line goes.
        api()->invoicesResp(200, R"([{"token":"inv-later-4"}])", QVariant());
        QVERIFY(arrived.wait());
        QCOMPARE(invoices.count(), 1);
        QCOMPARE(invoices.at(0).at(0).toJsonObject(), (QJsonObject{{"token", "inv-later-4"}}));
    }
    QTRY_VERIFY(!shown());
}

// A reply of an attempt the user has since replaced, or closed the dialog on, is dropped: it
// neither signs in nor puts its refusal beside the newer attempt.
void TestServerApi::staleSignInRepliesAreDropped()
{
    FakeRestService::Reply slowTask = json(R"({"task":"t","diff":0})");
    slowTask.neverAnswer = true;
    rest.setReply(TaskPath, slowTask);
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    api()->login(signInMap(QStringLiteral("wren@example.net"), QStringLiteral("hunter2")));
    QVERIFY(rest.waitForRequestsTo(TaskPath, 1));
    QCOMPARE(api()->signInState()->phase(), SignInState::Phase::Working);

    api()->cancelSignIn();
    QCOMPARE(api()->signInState()->phase(), SignInState::Phase::Idle);
    rest.setReply(TaskPath, json(R"({"task":"t","diff":0})"));
    rest.setReply(LoginPath, json(R"({"token":"tok-stale-9"})"));
    OrvantaTest::LogCapture log;
    rest.dropPendingConnections();
    // The dropped connection's failure belongs to the cancelled attempt: nothing is reported.
    QTRY_COMPARE(log.count("Reply of an earlier sign-in attempt dropped"), 1);
    QVERIFY(errors.isEmpty());
    QVERIFY(loggedIn.isEmpty());
    QVERIFY(rest.requestsTo(LoginPath).isEmpty());
}

// A sign-in that got no answer has the configuration asked again at its failure pace, so the
// dialog hears when the service is back without another press.
void TestServerApi::unansweredSignInAsksTheServiceAgain()
{
    // A configuration that names no coin of this client: taken, and nothing changes.
    rest.setReply(QStringLiteral("/api/2.11/pool/config"), json(R"({"devFeeCC":{"ip":"127.0.0.1"}})"));
    rest.setReply(QStringLiteral("/api/2.9/client/update"), json("{}"));
    QVERIFY(api()->start());
    // The first answers of the start are in.
    QSignalSpy polled(d()->poolConfigPoller.data(), &DownloadManager::finishedSignal);
    QSignalSpy checked(d()->updatesPoller.data(), &DownloadManager::finishedSignal);
    QTRY_VERIFY(polled.count() == 1 && checked.count() == 1);
    QCOMPARE(d()->poolConfigPoller->repeatInterval(), 3600000);

    Settings::instance().setValue(
        SettingsKey::RestServer,
        OrvantaTest::loopbackUrl(QStringLiteral("http"), OrvantaTest::closedLoopbackPort()).toString());
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    QSignalSpy connectOk(api(), &ServerApi::connectOk);
    api()->login(signInMap(QStringLiteral("finch@example.net"), QStringLiteral("hunter2")));
    QVERIFY(errors.wait());
    QCOMPARE(codes(errors), QList<int>{int(Error::NetworkError)});
    QCOMPARE(api()->signInState()->reach(), SignInState::Reach::NoAnswer);
    QCOMPARE(d()->poolConfigPoller->repeatInterval(), 5000);
    QVERIFY(d()->poolConfigPoller->isRepeating());
    // The configuration request, asked again, finds the service: the network line ends.
    QVERIFY(polled.wait(OrvantaTest::waitLimit(15000)));
    QCOMPARE(api()->signInState()->reach(), SignInState::Reach::Answering);
    // The configuration itself never failed: the sign-in form is not sent back to its start.
    QCOMPARE(d()->poolConfigPoller->repeatInterval(), 3600000);
    QCOMPARE(connectOk.count(), 0);
}

ORVANTA_GUILESS_TEST_MAIN(TestServerApi)
#include "TestServerApi.moc"
