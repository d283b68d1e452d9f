// The local stand-in service as the client meets it: the real service client signs in with the
// proof of work, applies the pool configuration, follows the event channel, the profit ranking
// and the push channel and sends wallet requests; a coin mines on the processor against the
// stand-in's pool. Everything listens on 127.0.0.1.

#include "LocalService.h"

#include "api/PasswordHash.h"
#include "api/ProofOfWork.h"
#include "api/PushNotification.h"
#include "api/ServerApi.h"
#include "api/Tracker.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Orvanta;
using OrvantaLocal::LocalPools;
using OrvantaLocal::LocalService;

namespace {

const QString TaskPath = QStringLiteral("/api/2.5/sign/task");
const QString LoginPath = QStringLiteral("/api/2.5/auth/login");
const QString RegisterPath = QStringLiteral("/api/2.5/auth/register");

LocalService::Options fastOptions()
{
    LocalService::Options options;
    options.eventIntervalMs = 200;
    options.taskDifficulty = 50;
    return options;
}

struct HttpResult
{
    int status = 0;
    QJsonObject body;
};

// Local addresses of the sockets that listen on the port, as the kernel lists them in
// /proc/net/tcp and /proc/net/tcp6 (hexadecimal, in the kernel's byte order).
QStringList listenersOn(quint16 port)
{
    QStringList addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(' ');
            const bool listening = fields.size() > 3 && fields.at(3) == QLatin1String("0A");
            if (listening && fields.at(1).section(':', 1).toUInt(nullptr, 16) == port)
                addresses << fields.at(1).section(':', 0, 0);
        }
    }
    return addresses;
}

bool isLoopback(const QString& address)
{
    static const QStringList loopback{QStringLiteral("0100007F"), // 127.0.0.1
                                      QStringLiteral("00000000000000000000000001000000"), // ::1
                                      QStringLiteral("0000000000000000FFFF00000100007F")}; // ::ffff:127.0.0.1
    return loopback.contains(address.toUpper());
}

} // namespace

class TestLocalService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listensOnLoopbackOnly();
    void poolConfigurationCreatesEveryCoin();
    void signInRefusals_data();
    void signInRefusals();
    void signInSolvesTheTask();
    void eventChannelBringsBalancesAndProfile();
    void processorMinerGetsSharesAccepted();
    void walletRequests();
    void faultsOnTheirSwitches();
    void invoiceAnsweredOnItsSwitch_data();
    void invoiceAnsweredOnItsSwitch();
    void configurationDropsACoin();
    void profitRankingAndPushMessage();
    void dataFolderHoldsEndpointsAndDemoSession();
    void programPrintsEndpointsAndStopsOnTerm();

private:
    ServerApi* api() const { return ServerApi::instance(); }
    QSharedPointer<Coin> coin(const QString& id) const { return CoinManager::instance()->coinById(id); }
    // A POST of the JSON body to the stand-in, as the client would send it.
    HttpResult post(const QString& path, const QJsonObject& body);
    QJsonObject solvedSignIn(const QString& email, const QString& password);

    LocalService m_service{fastOptions()};
    QNetworkAccessManager m_network;
};

HttpResult TestLocalService::post(const QString& path, const QJsonObject& body)
{
    QNetworkRequest request(m_service.rest().url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = m_network.post(request, QJsonDocument(body).toJson());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    HttpResult result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return result;
}

// A sign-in body with a freshly solved task of the stand-in.
QJsonObject TestLocalService::solvedSignIn(const QString& email, const QString& password)
{
    const QJsonObject task = post(TaskPath, {{"login", email}}).body;
    const QString text = task.value("task").toString();
    const quint32 diff = quint32(task.value("diff").toInt());
    const auto solution = ProofOfWork::solve(text, diff);
    if (!solution)
        return {};
    return {{"email", email},
            {"password", QString::fromLatin1(bcryptHash(password.toUtf8()))},
            {"task", text},
            {"nonce", QString::number(solution->nonce, 16)},
            {"diff", int(diff)}};
}

void TestLocalService::initTestCase()
{
    QVERIFY(m_service.listen());
    Tracker::setCollectUrlForTesting(m_service.rest().url(QStringLiteral("/collect")));
    Settings& settings = Settings::instance();
    settings.setValue(SettingsKey::RestServer, m_service.restUrl().toString());
    settings.setValue(SettingsKey::WsServer, m_service.socketIoUrl().toString());
    settings.setValue(SettingsKey::WsServerNew, m_service.channelUrl().toString());
    QVERIFY(CoinManager::instance());
    QVERIFY(api()->start());
}

void TestLocalService::listensOnLoopbackOnly()
{
    if (!QFile::exists(QStringLiteral("/proc/net/tcp")))
        QSKIP("the kernel's socket tables are not readable here");
    QList<quint16> ports{m_service.rest().port(), quint16(m_service.socketIoUrl().port()),
                         quint16(m_service.channelUrl().port())};
    for (const LocalPools::Coin& coin : m_service.pools().coins())
        ports << coin.port;
    for (quint16 port : ports) {
        const QStringList addresses = listenersOn(port);
        QVERIFY2(!addresses.isEmpty(), qPrintable(QString::number(port)));
        for (const QString& address : addresses)
            QVERIFY2(isLoopback(address), qPrintable(QStringLiteral("%1 on %2").arg(port).arg(address)));
    }
}

void TestLocalService::poolConfigurationCreatesEveryCoin()
{
    const QJsonObject config = m_service.poolConfig();
    for (const auto& c : m_service.pools().coins()) {
        const QString id = QString::fromStdString(c.id);
        QTRY_VERIFY2(coin(id), qPrintable(id));
        QCOMPARE(coin(id)->currentPoolUrl().port(), int(c.port));
        QCOMPARE(coin(id)->currentPoolUrl().host(), QStringLiteral("127.0.0.1"));
    }
    QCOMPARE(coin("mro")->info().family, HashFamily::CryptoNightXmr);
    QCOMPARE(coin("msr")->info().family, HashFamily::CryptonightR);
    QCOMPARE(coin("zec")->info().family, HashFamily::Equihash);
    QCOMPARE(coin("etc")->info().family, HashFamily::Ethereum);
    QCOMPARE(coin("loki")->info().family, HashFamily::RandomX);
    QCOMPARE(coin("etc")->info().precision, quint16(12));
}

void TestLocalService::signInRefusals_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("spoil"); // what is done to the solved body
    QTest::addColumn<QString>("error"); // expected "error", or "needSign"

    const QString demo = LocalService::DemoEmail;
    QTest::newRow("no solution") << demo << "demo" << LoginPath << "drop task"
                                 << "needSign";
    QTest::newRow("wrong nonce") << demo << "demo" << LoginPath << "nonce"
                                 << "needSign";
    QTest::newRow("other difficulty") << demo << "demo" << LoginPath << "diff"
                                      << "needSign";
    QTest::newRow("task used twice") << demo << "demo" << LoginPath << "reuse"
                                     << "needSign";
    QTest::newRow("wrong password") << demo << "nope" << LoginPath << ""
                                    << "WrongEmailOrPassword";
    QTest::newRow("unknown account") << "nobody@orvanta.example"
                                     << "demo" << LoginPath << ""
                                     << "WrongEmailOrPassword";
    QTest::newRow("account exists") << demo << "demo" << RegisterPath << ""
                                    << "UserAlreadyExists";
    QTest::newRow("no e-mail form") << "nobody"
                                    << "demo" << RegisterPath << ""
                                    << "InvalidEmail";
}

void TestLocalService::signInRefusals()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, path);
    QFETCH(QString, spoil);
    QFETCH(QString, error);

    QJsonObject body = solvedSignIn(email, password);
    QVERIFY(!body.isEmpty());
    if (spoil == "drop task") {
        body.remove("task");
    } else if (spoil == "nonce") {
        // The next nonce that does not win.
        const QString task = body.value("task").toString();
        const quint32 diff = quint32(body.value("diff").toInt());
        quint32 nonce = body.value("nonce").toString().toUInt(nullptr, 16) + 1;
        while (ProofOfWork::meetsDifficulty(ProofOfWork::hash(task, nonce), diff))
            ++nonce;
        body.insert("nonce", QString::number(nonce, 16));
    } else if (spoil == "diff") {
        body.insert("diff", 1);
    } else if (spoil == "reuse") {
        QCOMPARE(post(path, body).status, 200);
    }

    const int before = m_service.signIns();
    const HttpResult result = post(path, body);
    if (error == "needSign") {
        QCOMPARE(result.status, 401);
        const QJsonObject again = result.body.value("needSign").toObject();
        QVERIFY(!again.value("task").toString().isEmpty());
        QVERIFY(again.value("diff").toInt() > 0);
    } else {
        QCOMPARE(result.status, 400);
        QCOMPARE(result.body.value("error").toString(), error);
    }
    QCOMPARE(m_service.signIns(), before);
}

void TestLocalService::signInSolvesTheTask()
{
    QSignalSpy loggedIn(api(), &ServerApi::loggedInSignal);
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    const int before = m_service.signIns();
    const int tasks = m_service.rest().requestsTo(TaskPath).size();
    api()->login({{"email", LocalService::DemoEmail},
                  {"password", LocalService::DemoPassword},
                  {"totp", ""},
                  {"simple", false}});
    QVERIFY(loggedIn.wait(10000));
    QVERIFY(errors.isEmpty());
    QCOMPARE(m_service.signIns(), before + 1);
    QCOMPARE(m_service.rest().requestsTo(TaskPath).size(), tasks + 1);
    QVERIFY(Settings::instance().value(SettingsKey::ApiToken).toString().startsWith("local-"));
    QCOMPARE(api()->userSession()->state(), int(UserSession::LoggedIn));
}

void TestLocalService::eventChannelBringsBalancesAndProfile()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_service.eventChannelSignedIn(), 10000);
    // The stand-in's wallet starts at 25 withdrawal minimums: 0.25 XMR.
    QTRY_COMPARE_WITH_TIMEOUT(coin("mro")->balance(), quint64(250000000000), 10000);
    QTRY_COMPARE(coin("mro")->rewardMethod(), QStringLiteral("PPS"));
    QVERIFY(!api()->userSession()->totpEnabled());
}

void TestLocalService::processorMinerGetsSharesAccepted()
{
    const QSharedPointer<Coin> mro = coin("mro");
    mro->setCpuCores(1);
    mro->startCpu();
    QVERIFY(mro->isCpuRunning());
    QTRY_VERIFY_WITH_TIMEOUT(m_service.pools().accepted("mro") > 0, 60000);
    QVERIFY(m_service.pools().rejections("mro").empty());
    // The share counts and the open connection come back as events.
    QTRY_VERIFY_WITH_TIMEOUT(mro->goodShares() >= 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(mro->workersCount(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(mro->unconfirmedBalance() > 0, 10000);
    mro->stopCpu();
}

void TestLocalService::walletRequests()
{
    const QString password =
        QString::fromLatin1(ServerApi::hashPassword(LocalService::DemoPassword.toUtf8(), PasswordSetting));
    QSignalSpy payoutErrors(api(), &ServerApi::payoutError);
    QSignalSpy payouts(api(), &ServerApi::newPayoutSignal);

    const QJsonObject wrong{{"address", "4abc"}, {"amount", 0.05}, {"currency", "mro"},
                            {"fee", "0.0001"},   {"totp", ""},     {"password", "not the hash"}};
    api()->withdraw(QString::fromUtf8(QJsonDocument(wrong).toJson()), "mro");
    QVERIFY(payoutErrors.wait());
    QCOMPARE(payoutErrors.takeFirst().at(0).value<Error>(), Error(26));

    QJsonObject request = wrong;
    request.insert("password", password);
    request.insert("amount", 1000.0);
    api()->withdraw(QString::fromUtf8(QJsonDocument(request).toJson()), "mro");
    QVERIFY(payoutErrors.wait());
    QCOMPARE(payoutErrors.takeFirst().at(0).value<Error>(), Error(19));

    request.insert("amount", 0.05);
    api()->withdraw(QString::fromUtf8(QJsonDocument(request).toJson()), "mro");
    QVERIFY(payoutErrors.wait());
    QCOMPARE(payoutErrors.takeFirst().at(0).value<Error>(), Error(0));
    QTRY_COMPARE(payouts.count(), 1);
    const QJsonObject payout = payouts.takeFirst().at(0).toJsonObject();
    QCOMPARE(payout.value("status").toString(), QStringLiteral("pending"));
    QCOMPARE(payout.value("address").toString(), QStringLiteral("4abc"));
    // 0.25 less the amount and the fee.
    QTRY_COMPARE_WITH_TIMEOUT(coin("mro")->balance(), quint64(199900000000), 10000);

    // Approving the stand-in's invoice: the changed invoice comes back as an event.
    QSignalSpy finished(api(), &ServerApi::invoiceOperationFinished);
    QSignalSpy invoices(api(), &ServerApi::newInvoiceSignal);
    api()->approveInvoice(QStringLiteral("invoice-1"), QString());
    QVERIFY(finished.wait());
    QTRY_VERIFY(!invoices.isEmpty());
    QCOMPARE(invoices.constLast().at(0).toJsonObject().value("status").toInt(), 7);
    QSignalSpy errors(api(), &ServerApi::errorSignal);
    api()->rejectInvoice(QStringLiteral("invoice-1"));
    QVERIFY(errors.wait());
}

void TestLocalService::invoiceAnsweredOnItsSwitch_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong code") << "wrong-code" << 400 << "WrongTotp"
                                << "WrongTotp";
    QTest::newRow("code asked for") << "code" << 400 << "TotpRequired"
                                    << "TotpRequired";
    QTest::newRow("disabled") << "disabled" << 403 << "WithdrawalsDisabledForUser"
                              << "WithdrawalsDisabledForUser";
    QTest::newRow("not enough money") << "money" << 400 << "NotEnoughMoney"
                                      << "NotEnoughMoney";
    QTest::newRow("busy") << "busy" << 429 << "TooManyRequests"
                          << "TooManyRequests";
    QTest::newRow("unsaid") << "unsaid" << 400 << ""
                            << "";
    QTest::newRow("unnamed") << "unnamed:InvoiceExpired" << 400 << "InvoiceExpired"
                             << "";
    QTest::newRow("in its words") << "refused:This invoice: expired" << 400 << "InvoiceRefused"
                                  << "This invoice: expired";
}

// Every payment of an invoice answered as the switch says, the invoice unpaid.
void TestLocalService::invoiceAnsweredOnItsSwitch()
{
    QFETCH(QString, answer);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(QString, message);
    LocalService::Options options = fastOptions();
    options.invoiceAnswer = answer;
    LocalService service(options);
    QVERIFY(service.listen());
    QSignalSpy logged(&service, &LocalService::moneyRequestSignal);
    QNetworkRequest request(service.rest().url("/api/2.3/invoice/approve"));
    request.setRawHeader("token", "Bearer " + LocalService::DemoToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = m_network.post(request, QJsonDocument(QJsonObject{{"token", "invoice-1"}}).toJson());
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    QCOMPARE(body.value("error").toString(), error);
    QCOMPARE(body.value("message").toString(), message);
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.at(0).at(0).toString(),
             QString("invoice payment invoice-1: answered %1, nothing paid").arg(answer));
    // The program takes the switch as written here, and refuses one it would not know how to answer.
    for (const QString& given : {answer, QString("nonsense"), QString("refused:"), QString("unnamed")}) {
        QTemporaryDir folder;
        QProcess program;
        program.start(QStringLiteral(ORVANTA_LOCAL_SERVICE_PATH),
                      {"--data-folder", folder.filePath("data"), "--invoice-answer", given});
        QVERIFY(program.waitForStarted());
        const bool known = given == answer;
        QByteArray output;
        if (known) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    output += program.readAllStandardOutput();
                    return output.contains("ready\n") || program.state() == QProcess::NotRunning;
                },
                30000));
            QVERIFY2(output.contains("ready\n"), output.constData());
            program.terminate();
        }
        QVERIFY(program.waitForFinished(30000));
        if (!known) {
            QCOMPARE(program.exitCode(), 2);
            QVERIFY(program.readAllStandardError().contains("unknown invoice answer: " + given.toUtf8()));
        }
    }
}

// Each fault a switch asks for, met over HTTP with the demo session, and every money request
// logged as it came.
void TestLocalService::faultsOnTheirSwitches()
{
    LocalService::Options options = fastOptions();
    options.withdrawAnswers = {{"mro", "408"}, {"msr", "refused"}};
    options.dateOffsetSecs = -3600;
    options.addressSpace = true;
    options.earlierPayouts = {{"zec", "0.0125", "t1-earlier", 600}};
    LocalService service(options);
    QVERIFY(service.listen());
    QSignalSpy logged(&service, &LocalService::moneyRequestSignal);
    const QString password =
        QString::fromLatin1(ServerApi::hashPassword(LocalService::DemoPassword.toUtf8(), PasswordSetting));

    struct Answer
    {
        int status = 0;
        QByteArray date;
        QByteArray body;
    };
    auto ask = [&](const QString& path, const QJsonObject& body) {
        QNetworkRequest request(service.rest().url(path));
        request.setRawHeader("token", "Bearer " + LocalService::DemoToken.toUtf8());
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        QNetworkReply* reply =
            body.isEmpty() ? m_network.get(request) : m_network.post(request, QJsonDocument(body).toJson());
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(10000);
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->rawHeader("Date"),
                      reply->readAll()};
        reply->deleteLater();
        return answer;
    };
    auto withdrawal = [&](const QString& coin, double amount, const QString& address) {
        return QJsonObject{{"address", address}, {"amount", amount}, {"currency", coin},
                           {"fee", "0"},         {"totp", ""},       {"password", password}};
    };

    // The earlier withdrawal is listed 10 minutes back on the computer's clock, while the Date
    // runs an hour behind it.
    const Answer zec = ask("/api/2.3/user/withdrawals/zec", {});
    QCOMPARE(zec.status, 200);
    QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(zec.date).chopped(4), "ddd, dd MMM yyyy hh:mm:ss");
    QVERIFY2(date.isValid(), zec.date.constData());
    date.setTimeSpec(Qt::UTC);
    QVERIFY(qAbs(date.secsTo(QDateTime::currentDateTimeUtc()) - 3600) < 60);
    const QJsonObject earlier = QJsonDocument::fromJson(zec.body).array().at(0).toObject();
    QCOMPARE(earlier.value("address").toString(), QStringLiteral("t1-earlier"));
    QCOMPARE(earlier.value("amount").toString(), QStringLiteral("0.0125"));
    QVERIFY(qAbs(QDateTime::currentSecsSinceEpoch() - 600 - qint64(earlier.value("created").toDouble())) < 60);

    // A proxy's 408 page, and nothing made.
    const Answer page = ask("/api/2.2/user/withdraw", withdrawal("mro", 0.05, "4abc"));
    QCOMPARE(page.status, 408);
    QVERIFY(page.body.contains("408 Request Time-out"));
    QCOMPARE(QJsonDocument::fromJson(ask("/api/2.3/user/withdrawals/mro", {}).body).array().size(), 1);
    // A refusal whatever the balance.
    const Answer refused = ask("/api/2.2/user/withdraw", withdrawal("msr", 1.5, "5msr"));
    QCOMPARE(refused.status, 400);
    QCOMPARE(QJsonDocument::fromJson(refused.body).object().value("error").toString(),
             QStringLiteral("NotEnoughMoney"));
    // A made withdrawal listed with a space after its address.
    QCOMPARE(ask("/api/2.2/user/withdraw", withdrawal("loki", 1.25, "Lk1")).status, 200);
    const QJsonObject made =
        QJsonDocument::fromJson(ask("/api/2.3/user/withdrawals/loki", {}).body).array().at(0).toObject();
    QCOMPARE(made.value("address").toString(), QStringLiteral("Lk1 "));
    QCOMPARE(made.value("amount").toString(), QStringLiteral("1.250000000"));

    // A Date shifted only later in the run is the computer's until then; the REST service listens
    // on the port asked for, so a stand-in started again is found where it was.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    LocalService::Options laterOptions = fastOptions();
    laterOptions.dateOffsetSecs = 13 * 24 * 3600;
    laterOptions.dateOffsetAfterSecs = 3600;
    laterOptions.restPort = port;
    LocalService later(laterOptions);
    QVERIFY(later.listen());
    QCOMPARE(later.rest().port(), port);
    QNetworkReply* reply = m_network.get(QNetworkRequest(later.rest().url("/api/2.11/pool/config")));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait());
    QDateTime unshifted =
        QLocale::c().toDateTime(QString::fromLatin1(reply->rawHeader("Date")).chopped(4), "ddd, dd MMM yyyy hh:mm:ss");
    unshifted.setTimeSpec(Qt::UTC);
    reply->deleteLater();
    QVERIFY(qAbs(unshifted.secsTo(QDateTime::currentDateTimeUtc())) < 60);

    QCOMPARE(logged.size(), 3);
    const QStringList lines{logged.at(0).at(0).toString(), logged.at(1).at(0).toString(),
                            logged.at(2).at(0).toString()};
    QCOMPARE(lines.at(0), QStringLiteral("withdrawal mro amount 0.05 to \"4abc\" fee 0: 408 page, nothing made"));
    QCOMPARE(lines.at(1), QStringLiteral("withdrawal msr amount 1.5 to \"5msr\" fee 0: refused: NotEnoughMoney"));
    QCOMPARE(lines.at(2), QStringLiteral("withdrawal loki amount 1.25 to \"Lk1\" fee 0: made"));
}

// A service that dropped a coin: the data folder's cached configuration still has it, so the
// client shows it until the (late) answer leaves it out.
void TestLocalService::configurationDropsACoin()
{
    LocalService::Options options = fastOptions();
    options.configWithout = QStringList{"msr"};
    // And states other decimals for a coin it keeps.
    options.configDecimals = {{"mro", 8}};
    options.configDelayMs = 200;
    LocalService service(options);
    QVERIFY(service.listen());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QCOMPARE(service.writeDataFolder(folder.filePath("data"), 1), QString());
    QFile cache(folder.filePath("data/pools.config"));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    const QJsonObject cached = QJsonDocument::fromJson(cache.readAll()).object();
    QVERIFY(cached.contains("msr"));
    QCOMPARE(cached.value("mro").toObject().value("precision").toInt(), 12);

    QNetworkReply* reply = m_network.get(QNetworkRequest(service.rest().url("/api/2.11/pool/config")));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    const QJsonObject answered = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    QVERIFY(!answered.contains("msr"));
    QJsonObject rest = cached;
    rest.remove("msr");
    QJsonObject mro = rest.value("mro").toObject();
    mro.insert("precision", 8);
    rest.insert("mro", mro);
    QCOMPARE(answered, rest);
}

void TestLocalService::profitRankingAndPushMessage()
{
    QTRY_COMPARE_WITH_TIMEOUT(api()->profitData().value(0), QStringLiteral("mro"), 10000);
    QCOMPARE(api()->profitData().size(), int(m_service.pools().coins().size()));

    PushNotification push(m_service.channelUrl());
    QSignalSpy shown(&push, &PushNotification::showMessage);
    QVERIFY(shown.wait(10000));
    QCOMPARE(shown.constFirst().at(0).value<PushMessage>().title, QStringLiteral("Local stand-in"));

    // Messages of the switches instead of the welcome: each text whole, the second coming while
    // the first is still shown.
    LocalService::Options options = fastOptions();
    const QString whole = QString(QStringLiteral("A long message from the stand-in, ")).repeated(9).left(300);
    options.pushMessages = QStringList{whole, QStringLiteral("A second message")};
    options.pushIntervalMs = 100;
    LocalService service(options);
    QVERIFY(service.listen());
    PushNotification pushes(service.channelUrl());
    QSignalSpy messages(&pushes, &PushNotification::showMessage);
    QTRY_COMPARE_WITH_TIMEOUT(messages.size(), 2, 10000);
    const PushMessage first = messages.at(0).at(0).value<PushMessage>();
    const PushMessage second = messages.at(1).at(0).value<PushMessage>();
    QCOMPARE(first.desc, whole);
    QCOMPARE(first.title, QStringLiteral("Stand-in message 1"));
    QCOMPARE(second.desc, QStringLiteral("A second message"));
    QCOMPARE(second.title, QStringLiteral("Stand-in message 2"));
    QVERIFY(first.uuid != second.uuid);
}

void TestLocalService::dataFolderHoldsEndpointsAndDemoSession()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString data = folder.filePath("data");
    QCOMPARE(m_service.writeDataFolder(data, 3), QString());

    QSettings ini(QDir(data).filePath(SettingsFileName), QSettings::IniFormat);
    QCOMPARE(ini.value(SettingsKey::RestServer).toString(), m_service.restUrl().toString());
    QCOMPARE(ini.value(SettingsKey::WsServer).toString(), m_service.socketIoUrl().toString());
    QCOMPARE(ini.value(SettingsKey::WsServerNew).toString(), m_service.channelUrl().toString());
    QCOMPARE(ini.value(SettingsKey::Email).toString(), LocalService::DemoEmail);
    QCOMPARE(ini.value(SettingsKey::ApiToken).toString(), LocalService::DemoToken);
    QCOMPARE(ini.value(QStringLiteral("%1/mro/%2").arg(SettingsKey::MinersGroup, SettingsKey::Running)).toBool(), true);
    QCOMPARE(ini.value(QStringLiteral("%1/mro/%2").arg(SettingsKey::MinersGroup, SettingsKey::Speed)).toInt(), 3);
    QCOMPARE(ini.value(SettingsKey::SmartMiningEnabled).toBool(), false);
    QVERIFY(ini.contains(SettingsKey::AnalyticsTrackingId));
    QCOMPARE(ini.value(SettingsKey::AnalyticsTrackingId).toString(), QString());
    // The session token is in the file: owner-only.
    QCOMPARE(QFile::permissions(QDir(data).filePath(SettingsFileName)) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    QFile cache(data + "/pools.config");
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(cache.readAll()).object(), m_service.poolConfig());

    // The demo token is a session of the stand-in.
    QNetworkRequest request(m_service.rest().url("/api/2.4/invoices"));
    request.setRawHeader("token", "Bearer " + LocalService::DemoToken.toUtf8());
    QNetworkReply* reply = m_network.get(request);
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(QJsonDocument::fromJson(reply->readAll()).array().size(), 1);
    reply->deleteLater();
}

void TestLocalService::programPrintsEndpointsAndStopsOnTerm()
{
    QTemporaryDir folder;
    QProcess program;
    program.start(QStringLiteral(ORVANTA_LOCAL_SERVICE_PATH),
                  {"--data-folder", folder.filePath("data"), "--report-interval", "100", "--config-decimals", "mro:8"});
    QVERIFY(program.waitForStarted());
    QByteArray output;
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += program.readAllStandardOutput();
            return output.contains("ready\n");
        },
        30000));
    QVERIFY(output.contains("rest-server    http://127.0.0.1:"));
    QVERIFY(output.contains("pool zec"));
    QSettings ini(QDir(folder.filePath("data")).filePath(SettingsFileName), QSettings::IniFormat);
    QVERIFY(ini.value(SettingsKey::RestServer).toString().startsWith("http://127.0.0.1:"));
    // A coin's decimals as the switch gave them, in the answered configuration only.
    QNetworkReply* reply =
        m_network.get(QNetworkRequest(QUrl(ini.value(SettingsKey::RestServer).toString() + "api/2.11/pool/config")));
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value("mro").toObject().value("precision").toInt(), 8);
    reply->deleteLater();
    QFile cache(folder.filePath("data/pools.config"));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(cache.readAll()).object().value("mro").toObject().value("precision").toInt(), 12);

    program.terminate();
    QVERIFY(program.waitForFinished(15000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(program.readAllStandardOutput().contains("stopped"));
}

QTEST_GUILESS_MAIN(TestLocalService)
#include "TestLocalService.moc"
