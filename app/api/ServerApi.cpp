#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

#include "api/ApiErrors.h"
#include "api/DownloadManager.h"
#include "api/HttpStatus.h"
#include "api/NetworkEnvironment.h"
#include "api/PasswordHash.h"
#include "api/ProofOfWork.h"
#include "api/ServiceLimits.h"
#include "api/ServiceReply.h"
#include "api/SocketIOClient.h"
#include "api/Tracker.h"
#include "core/Logger.h"
#include "core/QuitWait.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/ThreadStart.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>

namespace Orvanta {

namespace {

const QString PoolConfigPath = QStringLiteral("/api/2.11/pool/config");
const QString UpdatesPath = QStringLiteral("/api/2.9/client/update");
const QString TaskPath = QStringLiteral("/api/2.5/sign/task");
const QString LoginPath = QStringLiteral("/api/2.5/auth/login");
const QString RegisterPath = QStringLiteral("/api/2.5/auth/register");
const QString SocketIoPath = QStringLiteral("/sio/1/");
const QByteArray JsonContentType = QByteArrayLiteral("application/json");
const QByteArray TokenHeader = QByteArrayLiteral("token");
const QString RegistrationManagerName = QStringLiteral("registrationManager");
const char* const IsAuthProperty = "isAuth";
// The sign-in attempt a task or sign-in request belongs to: a reply of an earlier one is dropped.
const char* const AttemptProperty = "signInAttempt";

constexpr int HourMs = 3600000;
constexpr int TaskRepeatMs = 60000;

// The sign-in task reply's "_t": with this value the service asks for no search.
enum class TaskMark : int { NoSearch = 1 };

// Secrets that replies and requests may carry; their values never reach a log line.
const QStringList SecretKeys = {QStringLiteral("token"), QStringLiteral("apiToken"), QStringLiteral("password"),
                                QStringLiteral("password2"), QStringLiteral("totp")};

QJsonValue withoutSecrets(const QJsonValue& value);

QJsonObject withoutSecrets(QJsonObject object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (SecretKeys.contains(it.key()))
            it.value() = QStringLiteral("<hidden>");
        else
            it.value() = withoutSecrets(it.value());
    }
    return object;
}

QJsonArray withoutSecrets(QJsonArray array)
{
    for (auto it = array.begin(); it != array.end(); ++it)
        *it = withoutSecrets(QJsonValue(*it));
    return array;
}

// Objects and arrays at any depth; a secret inside an array is as secret as one in an object.
QJsonValue withoutSecrets(const QJsonValue& value)
{
    if (value.isObject())
        return withoutSecrets(value.toObject());
    if (value.isArray())
        return withoutSecrets(value.toArray());
    return value;
}

QJsonObject jsonObject(const QByteArray& body)
{
    return QJsonDocument::fromJson(body).object();
}

// A JSON number in the unsigned 32-bit range; anything else reads as 0.
quint32 readDifficulty(const QJsonValue& value)
{
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 0 || number > 4294967295.0)
        return 0;
    return quint32(number);
}

QString settingText(const QString& key, const QVariant& fallback = QVariant())
{
    return Settings::instance().value(key, fallback).toString();
}

} // namespace

QString logText(const QString& text)
{
    if (text.size() <= ServiceLimits::MaxLoggedText)
        return text;
    return text.left(ServiceLimits::MaxLoggedText) + QStringLiteral("... (%1 characters)").arg(text.size());
}

QString bodyForLog(const QByteArray& body)
{
    // A list or a configuration of megabytes would be parsed again only to be logged.
    if (body.size() > ServiceLimits::MaxLoggedBody)
        return QStringLiteral("<%1 bytes>").arg(body.size());
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // Written out again, escapes can make the text longer than the body.
    if (doc.isObject())
        return logText(QString::fromUtf8(QJsonDocument(withoutSecrets(doc.object())).toJson(QJsonDocument::Compact)));
    if (doc.isArray())
        return logText(QString::fromUtf8(QJsonDocument(withoutSecrets(doc.array())).toJson(QJsonDocument::Compact)));
    return logText(QString::fromUtf8(body));
}

QString replyForLog(uint status, const QByteArray& body, const QObject* request)
{
    const auto* manager = qobject_cast<const DownloadManager*>(request);
    if (status != 0 || !manager || manager->lastFailure().isEmpty())
        return bodyForLog(body);
    return QStringLiteral("<no reply: %1>").arg(logText(manager->lastFailure()));
}

ServerApi* ServerApi::instance()
{
    static ServerApi api;
    return &api;
}

ServerApi::ServerApi()
    : d(std::make_unique<ServerApiPrivate>())
{
    qRegisterMetaType<Orvanta::Error>();
    Settings& settings = Settings::instance();

    NetworkEnvironment::instance().setProxy(
        {{QStringLiteral("proxy"), settings.value(SettingsKey::Proxy, SettingsDefault::Proxy)},
         {QStringLiteral("proxy-url"), settings.value(SettingsKey::ProxyUrl)}});

    const QUrl restServer = settings.value(SettingsKey::RestServer, SettingsDefault::RestServer).toUrl();
    const QUrl wsServer = settings.value(SettingsKey::WsServer, SettingsDefault::WsServer).toUrl();
    QUrl socketIoUrl = wsServer;
    socketIoUrl.setPath(SocketIoPath);

    d->socketIo = NetworkEnvironment::instance().createSocketIOClient(socketIoUrl);
    d->socketIo->setEventFilter(&ServerApi::reduceEvent);
    connect(
        d->socketIo.data(), &SocketIOClient::connectedSignal, this,
        [this] {
            d->socketIoConnected = true;
            wsConnected();
        },
        Qt::DirectConnection);
    connect(d->socketIo.data(), &SocketIOClient::disconnectedSignal, this, &ServerApi::wsDisconnected);
    connect(d->socketIo.data(), &SocketIOClient::jsonSignal, this, &ServerApi::wsJson);
    connect(d->socketIo.data(), &SocketIOClient::messageSignal, this, &ServerApi::wsMessage);
    // The cache writer's task uses the coin manager, which is destroyed before this object: its
    // last write and the pool's thread end at the quit, not after main has returned.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(
            app, &QCoreApplication::aboutToQuit, this,
            [this] { waitForPoolAtQuit(d->cacheWriter, "Pool configuration cache writer"); }, Qt::DirectConnection);

    settings.setValue(SettingsKey::WsServer, wsServer.toString());
    settings.setValue(SettingsKey::WsServerNew, settings.value(SettingsKey::WsServerNew, SettingsDefault::WsServerNew));
    settings.setValue(SettingsKey::RestServer, restServer.toString());
}

ServerApi::~ServerApi()
{
    cancelSolver();
}

bool ServerApi::start()
{
    openWsa();

    d->poolConfigPoller.reset(new DownloadManager(serviceRequest(PoolConfigPath), QStringLiteral("pool"), HourMs, {}));
    d->poolConfigPoller->setMaxBodySize(ServiceLimits::MaxPoolConfigBody);
    connect(d->poolConfigPoller.data(), &DownloadManager::finishedSignal, this, &ServerApi::poolResp);
    d->poolConfigPoller->get();

    d->updatesPoller.reset(new DownloadManager(serviceRequest(UpdatesPath), QStringLiteral("updates"), HourMs, {}));
    connect(d->updatesPoller.data(), &DownloadManager::finishedSignal, this, &ServerApi::updatesResp);
    d->updatesPoller->get();

    if (hasStoredSession()) {
        d->session.setState(UserSession::LoggedIn);
        startTransactionPolling();
        emit loggedInSignal();
        emit stateChangedSignal();
    }
    return true;
}

bool ServerApi::hasStoredSession()
{
    Settings& settings = Settings::instance();
    return !settings.value(SettingsKey::Email).toString().isEmpty()
        && !settings.value(SettingsKey::RestServer).toUrl().isEmpty()
        && !settings.value(SettingsKey::WsServer).toUrl().isEmpty()
        && !settings.value(SettingsKey::ApiToken).toString().isEmpty();
}

UserSession* ServerApi::userSession()
{
    return &d->session;
}

bool ServerApi::isSignedIn() const
{
    return d->signedIn;
}

void ServerApi::setSignedIn(bool signedIn)
{
    d->signedIn = signedIn;
}

bool ServerApi::handingOutReplyRow() const
{
    return d->replyRowOut;
}

bool ServerApi::isSocketIoConnected() const
{
    return d->socketIoConnected;
}

void ServerApi::logout()
{
    Settings::instance().setValue(SettingsKey::ApiToken, QString());
    d->socketIo->close();
    d->payoutPollers.clear();
    d->session.setState(UserSession::LoggedOut);
    d->signedIn = false;
    ++d->signOuts;
    d->signInState.reset();
    emit loggedOutSignal();
    Tracker::instance().sendEvent(QStringLiteral("logout"), QStringLiteral("success"), QString(), 0);
}

bool ServerApi::canCarryCredentials(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return true;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QUrl ServerApi::restUrl(const QString& path) const
{
    QUrl url = Settings::instance().value(SettingsKey::RestServer, SettingsDefault::RestServer).toUrl();
    url.setPath(path);
    return url;
}

QNetworkRequest ServerApi::serviceRequest(const QString& path) const
{
    QNetworkRequest request(restUrl(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, JsonContentType);
    return request;
}

std::optional<QNetworkRequest> ServerApi::authorizedRequest(const QString& path)
{
    QNetworkRequest request = serviceRequest(path);
    if (!canCarryCredentials(request.url())) {
        refuseCleartext(request.url());
        return std::nullopt;
    }
    const QString token = settingText(SettingsKey::ApiToken);
    request.setRawHeader(TokenHeader, QStringLiteral("Bearer %1").arg(token).toUtf8());
    return request;
}

void ServerApi::refuseCleartext(const QUrl& url, bool reportError)
{
    Logger::error(
        QString(),
        QStringLiteral("Refused to send credentials without TLS to %1").arg(url.toString(QUrl::RemoveUserInfo)));
    if (reportError)
        emit errorSignal(Error::NetworkError);
}

// --- error replies ---

Error ServerApi::decodeApiError(uint status, const QByteArray& body, const QString& category)
{
    const bool serviceReply = ServiceReply::isServiceReply(status, body);
    // Every reply says whether the service answers, whoever asked: the sign-in dialog's lines
    // about the network go with it.
    if (status == 0)
        d->signInState.exchangeEnded(SignInState::Reach::NoAnswer);
    else if (serviceReply || (status == HttpStatus::Ok && body.isEmpty()))
        d->signInState.exchangeEnded(SignInState::Reach::Answering);
    else
        d->signInState.exchangeEnded(SignInState::Reach::NotTheService);
    // An empty 200 is left to the callers: for some it is a failure of its own.
    if (status == HttpStatus::Ok && (serviceReply || body.isEmpty()))
        return Error::Success;
    Logger::debug(QString(), QStringLiteral("Http error %1").arg(status));
    if (status == 0)
        return Error::NetworkError;

    // Not the service's reply: a failure like a body that is no JSON, for every request.
    const QJsonDocument doc = serviceReply ? QJsonDocument::fromJson(body) : QJsonDocument();
    if (doc.isNull()) {
        qCritical("JSON error: %s", qUtf8Printable(bodyForLog(body)));
        return Error::InvalidReply;
    }
    const QVariantMap map = doc.object().toVariantMap();
    if (status == HttpStatus::Unauthorized
        && (map.contains(QStringLiteral("needTotp")) || map.contains(QStringLiteral("needSign"))))
        return Error::TotpRequired;

    const QString error = map.value(QStringLiteral("error")).toString();
    const QString message = map.value(QStringLiteral("message")).toString();
    Logger::error(QString(),
                  QStringLiteral("API error. Error: %1  Category: %2 Message: %3")
                      .arg(logText(error), category, logText(message)));

    if (ApiErrors::rejectsSession(error)) {
        rejectSession(error);
        return Error::InvalidReply;
    }
    return ApiErrors::fromServerString(error);
}

void ServerApi::rejectSession(const QString& error)
{
    Settings::instance().setValue(SettingsKey::ApiToken, QString());
    d->session.setState(UserSession::Rejected);
    // Every poller carries the token read when it was made; none may send it again.
    pauseTransactionPolling();
    d->socketIo->close();
    emit stateChangedSignal();
    qCritical("Error: %s", qUtf8Printable(logText(error)));
}

// --- sign-in and registration ---

QByteArray ServerApi::hashPassword(const QByteArray& password, const QByteArray& setting)
{
    return bcryptHash(password, setting);
}

void ServerApi::rejectInput(Error code, const QString& text)
{
    // Refused before anything is sent: the earlier attempt's search and replies are dropped too.
    cancelSolver();
    ++d->signInAttempt;
    d->signInState.inputRefused(code);
    emit errorSignal(code);
    Logger::error(QString(), text);
}

void ServerApi::login(const QVariantMap& map)
{
    if (hasStoredSession())
        return;

    const QString email = map.value(QStringLiteral("email")).toString();
    const QString password = map.value(QStringLiteral("password")).toString();
    const QString totp = map.value(QStringLiteral("totp")).toString();
    const bool simple = map.value(QStringLiteral("simple")).toBool();

    if (email.trimmed().isEmpty())
        return rejectInput(Error::MissingEmail, QStringLiteral("Missing email"));
    if (password.isEmpty() && !simple)
        return rejectInput(Error::MissingPassword, QStringLiteral("Missing password"));

    Settings::instance().setValue(SettingsKey::Email, email);
    beginSignInAttempt();

    if (simple) {
        d->session.setState(UserSession::LoggedOut);
        d->signedIn = true;
        d->signInState.attemptEnded(Error::Success);
        emit loggedInSignal();
    } else if (!totp.isEmpty()) {
        sendAuthRequest(map, true);
    } else {
        sendTaskRequest(map, true);
    }
}

void ServerApi::registerAccount(const QVariantMap& map)
{
    Tracker::instance().sendEvent(QStringLiteral("registration"), QStringLiteral("try"), QString(), 0);

    const QString email = map.value(QStringLiteral("email")).toString();
    const QString password = map.value(QStringLiteral("password")).toString();
    const QString password2 = map.value(QStringLiteral("password2")).toString();

    if (email.trimmed().isEmpty())
        return rejectInput(Error::MissingEmail, QStringLiteral("Missing email"));
    // An account is never created without a password, whatever the form's mode.
    if (password.isEmpty())
        return rejectInput(Error::MissingPassword, QStringLiteral("Missing password"));
    if (password != password2)
        return rejectInput(Error::PasswordsDiffer, QStringLiteral("Passwords didn't match, please try again."));

    Settings::instance().setValue(SettingsKey::Email, email);
    beginSignInAttempt();
    sendTaskRequest(map, false);
    Logger::info(QString(),
                 QStringLiteral("Register %1 on server %2 ...")
                     .arg(settingText(SettingsKey::Email), settingText(SettingsKey::RestServer)));
}

void ServerApi::sendTaskRequest(const QVariantMap& map, bool signIn)
{
    const QNetworkRequest request = serviceRequest(TaskPath);
    const QJsonObject body{{QStringLiteral("login"), map.value(QStringLiteral("email")).toString()}};
    const QByteArray text = QJsonDocument(body).toJson();
    auto* task = new DownloadManager(request, map, TaskRepeatMs, text);
    task->setProperty(IsAuthProperty, signIn);
    task->setProperty(AttemptProperty, d->signInAttempt);
    connect(task, &DownloadManager::finishedSignal, this, &ServerApi::taskResp);
    task->post();
    Logger::debug(
        QString(),
        QStringLiteral("Task request URL: %1, json: %2").arg(request.url().toString(), QString::fromUtf8(text)));
}

void ServerApi::taskResp(uint status, const QByteArray& body, const QVariant& userData)
{
    Logger::debug(QString(), QStringLiteral("TASK response: %1").arg(bodyForLog(body)));

    bool signIn = true;
    if (auto* task = qobject_cast<DownloadManager*>(sender())) {
        signIn = task->property(IsAuthProperty).toBool();
        // The task request repeats until its first reply; this was it.
        task->pause();
        task->deleteLater();
    }
    const QVariantMap map = userData.toMap();

    const Error code = decodeApiError(status, body, QString());
    if (staleSignInReply())
        return;
    if (code != Error::Success) {
        Logger::error(QString(), QStringLiteral("Task response data (error): %1").arg(bodyForLog(body)));
        endSignInAttempt(code);
        return;
    }

    const QJsonObject reply = jsonObject(body);
    const QString task = reply.value(QStringLiteral("task")).toString();
    const quint32 diff = readDifficulty(reply.value(QStringLiteral("diff")));
    if (diff != 0 && reply.value(QStringLiteral("_t")).toInt() != int(TaskMark::NoSearch))
        solveAntiBruteforce(task, diff, map, signIn);
    else
        sendAuthRequest(map, signIn);
}

void ServerApi::beginSignInAttempt()
{
    cancelSolver();
    ++d->signInAttempt;
    d->signInRepeats = 0;
    d->signInState.attemptStarted();
}

void ServerApi::cancelSignIn()
{
    // A result already on its way to the GUI thread is dropped with the attempt, and so are the
    // replies of its requests.
    ++d->signInAttempt;
    cancelSolver();
    if (d->signInState.phase() == SignInState::Phase::Working)
        d->signInState.reset();
}

SignInState* ServerApi::signInState()
{
    return &d->signInState;
}

void ServerApi::endSignInAttempt(Error code)
{
    d->signInState.attemptEnded(code);
    if (code == Error::NetworkError)
        recheckService();
    if (code != Error::Success)
        emit errorSignal(code);
}

bool ServerApi::staleSignInReply() const
{
    const QObject* request = sender();
    if (!request || !request->property(AttemptProperty).isValid())
        return false;
    if (request->property(AttemptProperty).toULongLong() == d->signInAttempt)
        return false;
    Logger::info(QString(), QStringLiteral("Reply of an earlier sign-in attempt dropped"));
    return true;
}

void ServerApi::cancelSolver()
{
    if (d->solverCancel)
        d->solverCancel->store(true);
    // The search looks at the flag every few thousand tries: the wait is short. A search past
    // the limit touches nothing of ours once it sees the flag.
    if (d->solver)
        waitForThreadAtQuit(*d->solver, "Sign-in check");
    setSolving(false);
}

void ServerApi::setSolving(bool solving)
{
    if (d->solving == solving)
        return;
    d->solving = solving;
    d->signInState.setChecking(solving);
    emit proofOfWorkSignal(solving);
}

void ServerApi::solveAntiBruteforce(const QString& task, quint32 diff, const QVariantMap& map, bool signIn)
{
    cancelSolver();
    Logger::info(QString(), QStringLiteral("Solving the sign-in task (difficulty %1)").arg(diff));
    const quint64 attempt = d->signInAttempt;
    auto cancel = std::make_shared<std::atomic_bool>(false);
    d->solverCancel = cancel;
    setSolving(true);
    // The search takes about diff tries, up to every nonce for a hard task: the window goes on
    // while it runs, and closing the dialog, a new attempt or quitting ends it.
    QThread* solver = QThread::create([this, task, diff, map, signIn, attempt, cancel] {
        QElapsedTimer stopwatch;
        stopwatch.start();
        const auto solution = ProofOfWork::solve(task, diff, ProofOfWork::LastNonce, cancel.get());
        const qint64 elapsed = stopwatch.elapsed();
        if (cancel->load())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, task, diff, map, signIn, attempt, solution, elapsed] {
                if (attempt != d->signInAttempt)
                    return;
                setSolving(false);
                if (!solution) {
                    qWarning("solution for signature not found");
                } else {
                    Logger::info(QString(),
                                 QStringLiteral("[antibruteforce check] found solution %1 with nonce %2 tm: %3")
                                     .arg(QString::fromLatin1(solution->hash.toHex()))
                                     .arg(solution->nonce)
                                     .arg(elapsed));
                    d->pendingSolution = std::make_unique<TaskSolution>(TaskSolution{task, solution->nonce, diff});
                }
                sendAuthRequest(map, signIn);
            },
            Qt::QueuedConnection);
    });
    connect(solver, &QThread::finished, solver, &QObject::deleteLater);
    if (!startThread(*solver, QStringLiteral("sign-in check"), tr("Signing in with a password does not work"))) {
        delete solver;
        setSolving(false);
        endSignInAttempt(Error::SignInCheckNotStarted);
        return;
    }
    d->solver = solver;
}

void ServerApi::sendAuthRequest(const QVariantMap& map, bool signIn)
{
    const QNetworkRequest request = serviceRequest(signIn ? LoginPath : RegisterPath);
    // The password hash is all the service asks for, so it is as secret as the password.
    if (!canCarryCredentials(request.url())) {
        refuseCleartext(request.url(), false);
        return endSignInAttempt(Error::NetworkError);
    }

    QJsonObject body;
    body.insert(QStringLiteral("email"), map.value(QStringLiteral("email")).toString());
    const QByteArray password = map.value(QStringLiteral("password")).toString().toUtf8();
    body.insert(QStringLiteral("password"), QString::fromLatin1(hashPassword(password, PasswordSetting)));
    if (d->pendingSolution) {
        body.insert(QStringLiteral("task"), d->pendingSolution->task);
        body.insert(QStringLiteral("nonce"), QString::number(d->pendingSolution->nonce, 16));
        body.insert(QStringLiteral("diff"), qint32(d->pendingSolution->diff));
    }
    const QString totp = map.value(QStringLiteral("totp")).toString();
    if (signIn && !totp.isEmpty())
        body.insert(QStringLiteral("totp"), totp);

    auto* auth = new DownloadManager(request, map, 0, QJsonDocument(body).toJson(QJsonDocument::Indented));
    if (!signIn)
        auth->setObjectName(RegistrationManagerName);
    auth->setProperty(AttemptProperty, d->signInAttempt);
    connect(auth, &DownloadManager::finishedSignal, this, &ServerApi::authResp);
    auth->post();

    QJsonObject params = body;
    params.remove(QStringLiteral("password"));
    params.remove(QStringLiteral("totp"));
    Logger::debug(QString(),
                  QStringLiteral("Log in %1 on server %2, params: %3 ...")
                      .arg(map.value(QStringLiteral("email")).toString(), settingText(SettingsKey::RestServer),
                           QString::fromUtf8(QJsonDocument(params).toJson(QJsonDocument::Compact))));
}

void ServerApi::authResp(uint status, const QByteArray& body, const QVariant& userData)
{
    QObject* auth = sender();
    const bool registration = auth && auth->objectName() == RegistrationManagerName;
    const QString kind = registration ? QStringLiteral("registration") : QStringLiteral("login");
    Logger::debug(QString(), QStringLiteral("%1 response: [code=%3]%2").arg(kind, bodyForLog(body)).arg(status));

    d->pendingSolution.reset();
    if (auth)
        auth->deleteLater();

    const Error code = decodeApiError(status, body, kind);
    if (staleSignInReply())
        return;
    if (code != Error::Success && code != Error::TotpRequired) {
        Logger::error(QString(), QStringLiteral("Login response data: %1").arg(bodyForLog(body)));
        endSignInAttempt(code);
        return;
    }

    const QJsonObject reply = jsonObject(body);
    const bool needTotp = reply.contains(QStringLiteral("needTotp"));
    if (needTotp)
        emit errorSignal(Error::TotpRequired);

    if (reply.contains(QStringLiteral("needSign"))) {
        // A service that asks again and again gets an error in the dialog, not an endless loop
        // of requests that each carry the password hash.
        if (++d->signInRepeats > ServiceLimits::MaxSignInRepeats) {
            Logger::error(QString(),
                          QStringLiteral("The service asked for a new sign-in task more than %1 times: "
                                         "attempt ended")
                              .arg(ServiceLimits::MaxSignInRepeats));
            endSignInAttempt(Error::SignInRepeatsExceeded);
            return;
        }
        const QJsonObject sign = reply.value(QStringLiteral("needSign")).toObject();
        const quint32 diff = readDifficulty(sign.value(QStringLiteral("diff")));
        Logger::info(QString(), QStringLiteral("repeat task calculation"));
        if (diff != 0)
            solveAntiBruteforce(sign.value(QStringLiteral("task")).toString(), diff, userData.toMap(), !registration);
        else
            sendAuthRequest(userData.toMap(), !registration);
        return;
    }

    if (reply.contains(QStringLiteral("token"))) {
        Settings::instance().setValue(SettingsKey::ApiToken, reply.value(QStringLiteral("token")).toString());
        d->session.setState(UserSession::LoggedIn);
        startTransactionPolling();
        d->signedIn = true;
        d->signInState.attemptEnded(Error::Success);
        emit loggedInSignal();
        Logger::info(QString(), QStringLiteral("Logged in successfully: %1").arg(settingText(SettingsKey::Email)));
        return;
    }

    Logger::error(QString(), QStringLiteral("LOGIN response: %1").arg(bodyForLog(body)));
    // The dialog waits for an answer: a refusal that asks for a code, or a reply without a
    // token, must still end the attempt.
    if (!needTotp)
        endSignInAttempt(code == Error::TotpRequired ? Error::TotpRequired : Error::InvalidReply);
    else
        d->signInState.attemptEnded(Error::TotpRequired);
}

} // namespace Orvanta
