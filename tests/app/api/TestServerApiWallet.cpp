#include "TestEnvironment.h"

#include "FakeRestService.h"
#include "LogCapture.h"
#include "Loopback.h"
#include "ServerApiTestSupport.h"
#include "api/ServiceReply.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QScopeGuard>
#include <QtTest>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

const QString WithdrawPath = QStringLiteral("/api/2.2/user/withdraw");
const QString TillboxPath = QStringLiteral("/api/2.4/user/tillbox/transfer");
const QString ApprovePath = QStringLiteral("/api/2.3/invoice/approve");
const QString RejectPath = QStringLiteral("/api/2.3/invoice/reject");

// Records the wallet signals of the service client as one ordered list of texts.
class SignalLog : public QObject
{
public:
    explicit SignalLog(ServerApi* api)
    {
        auto code = [](Error e) { return QString::number(int(e)); };
        connect(api, &ServerApi::payoutError, this, [=](Error e) { entries << "payoutError " + code(e); });
        connect(api, &ServerApi::payoutNotSent, this,
                [this](const QString& coin) { entries << "payoutNotSent " + coin; });
        connect(api, &ServerApi::errorSignal, this, [=](Error e) { entries << "errorSignal " + code(e); });
        connect(api, &ServerApi::invoiceAnswerSignal, this,
                [=](const QString& token, MoneyAnswer, Error e, const QString& text, const QString& name,
                    const QString& why) {
                    entries << QStringLiteral("invoiceAnswer %1 %2").arg(token, code(e))
                            + (text.isEmpty() ? QString() : " \"" + text + "\"")
                            + (name.isEmpty() ? QString() : " name:" + name)
                            + (why.isEmpty() ? QString() : QStringLiteral(" why"));
                });
        connect(api, &ServerApi::newPayoutSignal, this, [this](const QJsonObject& o) {
            entries << "newPayout " + QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
        });
        connect(api, &ServerApi::invoiceOperationFinished, this, [this] { entries << QStringLiteral("finished"); });
        connect(api, &ServerApi::invoiceTotpRequired, this,
                [this](const QString& t) { entries << "totpRequired " + t; });
        connect(api, &ServerApi::invoiceNotEnoughMoney, this,
                [this](const QString& t) { entries << "notEnoughMoney " + t; });
    }
    QStringList entries;
};

} // namespace

class TestServerApiWallet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void requestBodies();
    void replies_data();
    void replies();
    void rejectedTokenOnAWithdrawal_data();
    void rejectedTokenOnAWithdrawal();
    void codesStayOutOfLogs();
    void whetherTheServiceSawIt_data();
    void whetherTheServiceSawIt();
    void refusalInTheServicesWords_data();
    void refusalInTheServicesWords();
    void tokenOnlyOverTls();
    void serviceClockFromTheReplies();
    void retryAfterInSeconds_data();
    void retryAfterInSeconds();

private:
    ServerApi* api() const { return ServerApi::instance(); }

    FakeRestService m_rest;
};

void TestServerApiWallet::initTestCase()
{
    qRegisterMetaType<Orvanta::Error>();
    QVERIFY(m_rest.listen());
    Settings::instance().setValue(SettingsKey::RestServer, m_rest.url().toString());
    Settings::instance().setValue(SettingsKey::WsServerNew,
                                  loopbackUrl(QStringLiteral("ws"), closedLoopbackPort()).toString());
}

void TestServerApiWallet::init()
{
    m_rest.clearRequests();
    Settings::instance().setValue(SettingsKey::ApiToken, QStringLiteral("tok-456"));
    ServerApiTestAccess::d()->session.setState(UserSession::LoggedIn);
}

void TestServerApiWallet::requestBodies()
{
    for (const QString& path : {WithdrawPath, TillboxPath, ApprovePath, RejectPath})
        m_rest.setReply(path, reply(200, "{}"));

    // The form's text goes out byte for byte.
    const QString withdrawal = QStringLiteral("{\"amount\" : \"1.5\",\n \"address\":\"4Abc\"}");
    api()->withdraw(withdrawal, QStringLiteral("mro"));
    api()->payoutToTillbox(QStringLiteral("{\"amount\":\"2\"}"), QStringLiteral("etc"));
    api()->approveInvoice(QStringLiteral("inv-1"), QString());
    api()->approveInvoice(QStringLiteral("inv-2"), QStringLiteral("123456"));
    api()->rejectInvoice(QStringLiteral("inv-3"));
    for (const auto& sent :
         {qMakePair(WithdrawPath, 1), qMakePair(TillboxPath, 1), qMakePair(ApprovePath, 2), qMakePair(RejectPath, 1)})
        QVERIFY(m_rest.waitForRequestsTo(sent.first, sent.second));

    const FakeRestService::Request withdraw = m_rest.requestsTo(WithdrawPath).value(0);
    QCOMPARE(withdraw.body, withdrawal.toUtf8());
    QCOMPARE(m_rest.requestsTo(TillboxPath).value(0).body, QByteArray("{\"amount\":\"2\"}"));

    const auto approvals = m_rest.requestsTo(ApprovePath);
    QCOMPARE(approvals.size(), 2);
    QList<QJsonObject> bodies{jsonBody(approvals[0]), jsonBody(approvals[1])};
    std::sort(bodies.begin(), bodies.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value("token").toString() < b.value("token").toString();
    });
    QCOMPARE(bodies[0], (QJsonObject{{"token", "inv-1"}}));
    QCOMPARE(bodies[1], (QJsonObject{{"token", "inv-2"}, {"totp", "123456"}}));
    QCOMPARE(jsonBody(m_rest.requestsTo(RejectPath).value(0)), (QJsonObject{{"token", "inv-3"}}));

    for (const FakeRestService::Request& request : m_rest.requests()) {
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("token"), QByteArray("Bearer tok-456"));
        QCOMPARE(request.header("content-type"), QByteArray("application/json"));
        QCOMPARE(request.header("client-version"), QByteArray("1.7"));
    }
    QTest::qWait(50);
}

void TestServerApiWallet::replies_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("signals_");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("withdrawal succeeds") << "withdraw" << 200 << QByteArray(R"({"id":7,"amount":"1.5"})")
                                         << QStringList{"payoutError 0", R"(newPayout {"amount":"1.5","id":7})"}
                                         << QString();
    QTest::newRow("withdrawal without object")
        << "withdraw" << 200 << QByteArray("[1]") << QStringList{"payoutError 0", "newPayout {}"} << QString();
    QTest::newRow("withdrawal to a bad address") << "withdraw" << 400 << QByteArray(R"({"error":"InvalidAddress"})")
                                                 << QStringList{"payoutError 15"} << "Payout response data: ";
    QTest::newRow("withdrawal short of money") << "withdraw" << 400 << QByteArray(R"({"error":"NotEnoughMoney"})")
                                               << QStringList{"payoutError 19"} << "Payout response data: ";
    QTest::newRow("transfer succeeds") << "tillbox" << 200 << QByteArray(R"({"id":8})") << QStringList{"payoutError 0"}
                                       << QString();
    QTest::newRow("transfer refused") << "tillbox" << 403 << QByteArray(R"({"error":"WithdrawalsDisabledForUser"})")
                                      << QStringList{"payoutError 14"} << "Tillbox payout response data: ";
    QTest::newRow("approval succeeds") << "approve" << 200 << QByteArray("{}") << QStringList{"finished"} << QString();
    QTest::newRow("approval needs a code") << "approve" << 400 << QByteArray(R"({"error":"TotpRequired"})")
                                           << QStringList{"finished", "totpRequired inv-9"} << QString();
    QTest::newRow("approval needs a code (401)") << "approve" << 401 << QByteArray(R"({"needTotp":true})")
                                                 << QStringList{"finished", "totpRequired inv-9"} << QString();
    QTest::newRow("approval short of money") << "approve" << 400 << QByteArray(R"({"error":"NotEnoughMoney"})")
                                             << QStringList{"finished", "notEnoughMoney inv-9"} << QString();
    QTest::newRow("approval with a wrong code")
        << "approve" << 400 << QByteArray(R"({"error":"WrongTotp"})")
        << QStringList{"finished", "invoiceAnswer inv-9 4 name:WrongTotp"} << "APPROVE INVOICE response data: ";
    QTest::newRow("approval of no invoice needing a code")
        << "approve-empty" << 400 << QByteArray(R"({"error":"TotpRequired"})") << QStringList{"finished"} << QString();
    QTest::newRow("approval of no invoice short of money")
        << "approve-empty" << 400 << QByteArray(R"({"error":"NotEnoughMoney"})") << QStringList{"finished"}
        << QString();
    QTest::newRow("rejection succeeds") << "reject" << 200 << QByteArray("{}") << QStringList{"finished"} << QString();
    QTest::newRow("rejection fails") << "reject" << 500 << QByteArray(R"({"error":"Oops"})")
                                     << QStringList{"finished", "errorSignal 7"} << "REJECT INVOICE response data: ";
}

void TestServerApiWallet::replies()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QStringList, signals_);
    QFETCH(QString, logLine);

    const QHash<QString, QString> paths{{"withdraw", WithdrawPath},
                                        {"tillbox", TillboxPath},
                                        {"approve", ApprovePath},
                                        {"approve-empty", ApprovePath},
                                        {"reject", RejectPath}};
    m_rest.setReply(paths.value(operation), reply(status, body));
    LogCapture log;
    SignalLog signalLog(api());

    if (operation == QLatin1String("withdraw"))
        api()->withdraw(QStringLiteral("{}"), QStringLiteral("mro"));
    else if (operation == QLatin1String("tillbox"))
        api()->payoutToTillbox(QStringLiteral("{}"), QStringLiteral("mro"));
    else if (operation == QLatin1String("approve"))
        api()->approveInvoice(QStringLiteral("inv-9"), QString());
    else if (operation == QLatin1String("approve-empty"))
        api()->approveInvoice(QString(), QString());
    else
        api()->rejectInvoice(QStringLiteral("inv-9"));

    QTRY_VERIFY(!signalLog.entries.isEmpty());
    QTest::qWait(20);
    QCOMPARE(signalLog.entries, signals_);
    if (!logLine.isEmpty())
        QCOMPARE(log.count(logLine + QString::fromUtf8(body)), 1);
    else
        QCOMPARE(log.count(QStringLiteral("response data: ")), 0);
}

void TestServerApiWallet::rejectedTokenOnAWithdrawal_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("signals_");
    // Whatever the status, a rejected token ends the sign-in: the money did not move.
    for (const int status : {401, 503}) {
        QTest::addRow("withdrawal, %d", status) << WithdrawPath << status << QStringList{"payoutError 1"};
        QTest::addRow("transfer, %d", status) << TillboxPath << status << QStringList{"payoutError 1"};
        QTest::addRow("payment, %d", status)
            << ApprovePath << status << QStringList{"finished", "invoiceAnswer inv-4 1 name:TokenExpired"};
    }
}

void TestServerApiWallet::rejectedTokenOnAWithdrawal()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QStringList, signals_);
    m_rest.setReply(path, reply(status, R"({"error":"TokenExpired"})"));
    QSignalSpy stateChanged(api(), &ServerApi::stateChangedSignal);
    QSignalSpy unknownPayout(api(), &ServerApi::payoutOutcomeUnknownSignal);
    QSignalSpy unknownPayment(api(), &ServerApi::invoiceOutcomeUnknownSignal);
    SignalLog signalLog(api());
    if (path == WithdrawPath)
        api()->withdraw(QStringLiteral("{}"), QStringLiteral("mro"));
    else if (path == TillboxPath)
        api()->payoutToTillbox(QStringLiteral("{}"), QStringLiteral("mro"));
    else
        api()->approveInvoice(QStringLiteral("inv-4"), QString());
    QTRY_COMPARE(signalLog.entries, signals_);
    QCOMPARE(stateChanged.count(), 1);
    QCOMPARE(unknownPayout.count() + unknownPayment.count(), 0);
    QCOMPARE(api()->userSession()->state(), int(UserSession::Rejected));
    QCOMPARE(Settings::instance().value(SettingsKey::ApiToken).toString(), QString());
}

void TestServerApiWallet::whetherTheServiceSawIt_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("answer"); // MoneyAnswer, for the record of sends
    QTest::addColumn<QStringList>("signals_");
    QTest::addColumn<QString>("serviceText"); // with the withdrawal's or transfer's answer
    const int notSent = int(MoneyAnswer::NotSent);
    const int unknown = int(MoneyAnswer::Unknown);
    const int refused = int(MoneyAnswer::Refused);
    for (const QString& path : {WithdrawPath, TillboxPath, ApprovePath}) {
        const bool invoice = path == ApprovePath;
        const QStringList nothingMoved =
            invoice ? QStringList{"finished", "invoiceAnswer inv-6 7 why"} : QStringList{"payoutNotSent mro"};
        const QStringList unknownLine = invoice ? QStringList{"unknown inv-6"} : QStringList{"unknown"};
        QTest::addRow("%s, connection refused", qPrintable(path))
            << path << "refused" << notSent << nothingMoved << QString();
        QTest::addRow("%s, host not found", qPrintable(path))
            << path << "no host" << notSent << nothingMoved << QString();
        QTest::addRow("%s, reply lost after sending", qPrintable(path))
            << path << "lost" << unknown << unknownLine << QString();
        QTest::addRow("%s, 400 with an unknown name", qPrintable(path))
            << path << "unknown name" << refused
            << (invoice ? QStringList{"finished",
                                      "invoiceAnswer inv-6 7 \"Daily withdrawal limit reached\" name:DailyLimit"}
                        : QStringList{"payoutError 7"})
            << (invoice ? QString() : QString("Daily withdrawal limit reached"));
    }
}

void TestServerApiWallet::whetherTheServiceSawIt()
{
    // Only a request no connection carried is certainly not made; one that went out and got no
    // answer may have been.
    QFETCH(QString, path);
    QFETCH(QString, fault);
    QFETCH(int, answer);
    QFETCH(QStringList, signals_);
    QFETCH(QString, serviceText);
    const auto restore = qScopeGuard([this, path] {
        Settings::instance().setValue(SettingsKey::RestServer, m_rest.url().toString());
        m_rest.setReply(path, reply(200, "{}"));
    });
    FakeRestService::Reply scripted =
        reply(400, R"({"error":"DailyLimit","message":"Daily withdrawal limit reached"})");
    scripted.neverAnswer = fault == "lost";
    m_rest.setReply(path, scripted);
    if (fault == "refused")
        Settings::instance().setValue(SettingsKey::RestServer, loopbackUrl("http", closedLoopbackPort()).toString());
    else if (fault == "no host")
        Settings::instance().setValue(SettingsKey::RestServer, QStringLiteral("https://rest.orvanta.invalid"));
    SignalLog signalLog(api());
    connect(api(), &ServerApi::payoutOutcomeUnknownSignal, &signalLog, [&] { signalLog.entries << "unknown"; });
    connect(api(), &ServerApi::invoiceOutcomeUnknownSignal, &signalLog,
            [&](const QString& token) { signalLog.entries << "unknown " + token; });
    QStringList texts;
    connect(api(), &ServerApi::payoutError, &signalLog,
            [&](Error, const QString&, qint64, const QString& text) { texts << text; });
    QSignalSpy answered(api(), &ServerApi::sendAnswered);
    if (path == WithdrawPath)
        api()->withdraw(QStringLiteral("{}"), QStringLiteral("mro"), 41);
    else if (path == TillboxPath)
        api()->payoutToTillbox(QStringLiteral("{}"), QStringLiteral("mro"), 41);
    else
        api()->approveInvoice(QStringLiteral("inv-6"), QString(), 41);
    if (fault == "lost") {
        QVERIFY(m_rest.waitForRequestsTo(path, 1));
        m_rest.dropPendingConnections();
    }
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(1).toLongLong(), 41);
    QCOMPARE(int(answered.at(0).at(2).value<MoneyAnswer>()), answer);
    QCOMPARE(signalLog.entries, signals_);
    if (path != ApprovePath && fault == "unknown name")
        QCOMPARE(texts, QStringList{serviceText});
    QCOMPARE(m_rest.requestsTo(path).size(), fault == "refused" || fault == "no host" ? 0 : 1);
}

void TestServerApiWallet::refusalInTheServicesWords_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("shown");
    const QString long201 = QString(201, QChar('w'));
    QTest::newRow("known name") << QByteArray(R"({"error":"NotEnoughMoney","message":"Balance too low"})") << QString();
    QTest::newRow("unknown name, no message") << QByteArray(R"({"error":"DailyLimit"})") << QString();
    QTest::newRow("on one line") << QByteArray(R"({"error":"DailyLimit","message":"  Limit\n of 2\t ETC "})")
                                 << "Limit of 2 ETC";
    QTest::newRow("whole at its bound")
        << QJsonDocument(QJsonObject{{"error", "DailyLimit"}, {"message", long201.left(200)}}).toJson()
        << long201.left(200);
    QTest::newRow("cut past its bound")
        << QJsonDocument(QJsonObject{{"error", "DailyLimit"}, {"message", long201}}).toJson()
        << QString(199, QChar('w')) + QChar(0x2026);
}

void TestServerApiWallet::refusalInTheServicesWords()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, shown);
    m_rest.setReply(WithdrawPath, reply(400, body));
    QSignalSpy answered(api(), &ServerApi::payoutError);
    api()->withdraw(QStringLiteral("{}"), QStringLiteral("mro"), 42);
    QTRY_COMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(3).toString(), shown);
}

void TestServerApiWallet::codesStayOutOfLogs()
{
    m_rest.setReply(ApprovePath, reply(400, R"({"error":"WrongTotp","totp":"654321"})"));
    m_rest.setReply(TillboxPath, reply(200, "{}"));
    LogCapture log;
    SignalLog signalLog(api());
    api()->approveInvoice(QStringLiteral("inv-5"), QStringLiteral("654321"));
    api()->payoutToTillbox(QStringLiteral(R"({"amount":"1","password":"$2a$10$secrethash","totp":"777111"})"),
                           QStringLiteral("mro"));
    QTRY_COMPARE(signalLog.entries.size(), 3);
    const QString all = log.lines().join('\n');
    QVERIFY(!all.contains(QStringLiteral("654321")));
    QVERIFY(!all.contains(QStringLiteral("777111")));
    QVERIFY(!all.contains(QStringLiteral("secrethash")));
    QVERIFY(!all.contains(QStringLiteral("tok-456")));
}

void TestServerApiWallet::tokenOnlyOverTls()
{
    // Refused before anything is sent; each operation answers through its own signals.
    Settings::instance().setValue(SettingsKey::RestServer, QStringLiteral("http://wallet.example.invalid"));
    LogCapture log;
    SignalLog signalLog(api());
    api()->withdraw(QStringLiteral("{}"), QStringLiteral("mro"));
    api()->payoutToTillbox(QStringLiteral("{}"), QStringLiteral("mro"));
    api()->approveInvoice(QStringLiteral("inv-1"), QStringLiteral("123456"));
    api()->rejectInvoice(QStringLiteral("inv-1"));
    Settings::instance().setValue(SettingsKey::RestServer, m_rest.url().toString());
    QCOMPARE(signalLog.entries,
             (QStringList{"payoutNotSent mro", "payoutNotSent mro", "finished", "invoiceAnswer inv-1 7 why", "finished",
                          "errorSignal 7"}));
    QCOMPARE(log.count(QStringLiteral("Refused to send credentials without TLS")), 4);
    QTest::qWait(50);
    QCOMPARE(m_rest.requestCount(), 0);
}

void TestServerApiWallet::serviceClockFromTheReplies()
{
    // The record of sends takes the time of a send, and the age of its records, from the service's
    // own clock: only a reply that made the request says it. A gateway's time-out or a proxy's
    // page carries a Date of its own, which may be days off.
    QSignalSpy clock(api(), &ServerApi::serverTimeSignal);
    const QList<QPair<QString, QByteArray>> answers{{WithdrawPath, "Wed, 16 Dec 2026 04:23:25 GMT"},
                                                    {TillboxPath, "Thu, 17 Dec 2026 05:24:26 GMT"},
                                                    {ApprovePath, "Fri, 18 Dec 2026 06:25:27 GMT"}};
    const auto send = [this](const QString& path) {
        if (path == WithdrawPath)
            api()->withdraw(QStringLiteral("{}"), QStringLiteral("mro"));
        else if (path == TillboxPath)
            api()->payoutToTillbox(QStringLiteral("{}"), QStringLiteral("mro"));
        else
            api()->approveInvoice(QStringLiteral("inv-7"), QString());
    };
    for (const auto& answer : answers) {
        int requests = 0;
        for (const int status : {504, 408, 500}) {
            FakeRestService::Reply failed = reply(status, status == 500 ? R"({"code":19})" : "<html>Gateway</html>");
            failed.extraHeaders = {"Date: Mon, 01 Jan 2024 00:00:00 GMT"};
            m_rest.setReply(answer.first, failed);
            send(answer.first);
            QVERIFY(m_rest.waitForRequestsTo(answer.first, ++requests));
        }
        FakeRestService::Reply dated = reply(200, R"({"id":7})");
        dated.extraHeaders = {"Date: " + answer.second};
        m_rest.setReply(answer.first, dated);
        send(answer.first);
        QVERIFY(m_rest.waitForRequestsTo(answer.first, ++requests));
    }
    QTRY_COMPARE(clock.count(), 3);
    QCOMPARE(clock.at(0).at(0).toDateTime(), QDateTime(QDate(2026, 12, 16), QTime(4, 23, 25), Qt::UTC));
    QCOMPARE(clock.at(1).at(0).toDateTime(), QDateTime(QDate(2026, 12, 17), QTime(5, 24, 26), Qt::UTC));
    QCOMPARE(clock.at(2).at(0).toDateTime(), QDateTime(QDate(2026, 12, 18), QTime(6, 25, 27), Qt::UTC));
}

void TestServerApiWallet::retryAfterInSeconds_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<int>("secs");
    QTest::newRow("seconds") << QByteArray("20") << 20;
    QTest::newRow("padded") << QByteArray(" 7 ") << 7;
    QTest::newRow("a day at most") << QByteArray("999999") << 86400;
    QTest::newRow("a date") << QByteArray("Wed, 21 Oct 2026 07:28:00 GMT") << -1;
    QTest::newRow("negative") << QByteArray("-5") << -1;
    QTest::newRow("none") << QByteArray() << -1;
}

void TestServerApiWallet::retryAfterInSeconds()
{
    QFETCH(QByteArray, header);
    QFETCH(int, secs);
    QCOMPARE(ServiceReply::retryAfterSecs(header), secs);
}

ORVANTA_GUILESS_TEST_MAIN(TestServerApiWallet)
#include "TestServerApiWallet.moc"
