#include "LocalService.h"

#include "api/ExactJson.h"
#include "api/PasswordHash.h"
#include "api/ProofOfWork.h"
#include "api/SocketIOClient.h"
#include "core/FileSettings.h"
#include "core/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QRandomGenerator>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

namespace OrvantaLocal {

using Reply = OrvantaTest::FakeRestService::Reply;
using Request = OrvantaTest::FakeRestService::Request;

const QString LocalService::DemoEmail = QStringLiteral("demo@orvanta.example");
const QString LocalService::DemoPassword = QStringLiteral("demo");
const QString LocalService::DemoToken = QStringLiteral("local-demo-session");

namespace {

constexpr int OpenTasksKept = 64;
const QString ProfitSubscription = QStringLiteral("[5,\"sub\"]");
const QString PushSubscription = QStringLiteral("[10,\"sub\"]");

Reply jsonReply(const QJsonValue& value, int status = 200)
{
    Reply reply;
    reply.status = status;
    reply.body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                 : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return reply;
}

Reply errorReply(const QString& error, int status = 400)
{
    return jsonReply(QJsonObject{{"error", error}, {"message", error}}, status);
}

// An invoice payment answered as the switch asks, nothing paid.
Reply invoiceRefusal(const QString& answer)
{
    const QString kind = answer.section(QLatin1Char(':'), 0, 0);
    const QString rest = answer.section(QLatin1Char(':'), 1);
    if (kind == QLatin1String("wrong-code"))
        return errorReply(QStringLiteral("WrongTotp"));
    if (kind == QLatin1String("code"))
        return errorReply(QStringLiteral("TotpRequired"));
    if (kind == QLatin1String("disabled"))
        return errorReply(QStringLiteral("WithdrawalsDisabledForUser"), 403);
    if (kind == QLatin1String("money"))
        return errorReply(QStringLiteral("NotEnoughMoney"));
    if (kind == QLatin1String("busy"))
        return errorReply(QStringLiteral("TooManyRequests"), 429);
    if (kind == QLatin1String("unnamed"))
        return jsonReply(QJsonObject{{"error", rest}}, 400);
    if (kind == QLatin1String("refused"))
        return jsonReply(QJsonObject{{"error", QStringLiteral("InvoiceRefused")}, {"message", rest}}, 400);
    if (kind == QLatin1String("lost")) {
        Reply reply;
        reply.neverAnswer = true;
        return reply;
    }
    return jsonReply(QJsonObject{}, 400);
}

// A proxy's page for a request it gave up waiting on.
Reply timeoutPage()
{
    Reply reply;
    reply.status = 408;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = "<html><head><title>408 Request Time-out</title></head>"
                 "<body><h1>408 Request Time-out</h1><p>The server did not answer in time.</p></body></html>";
    return reply;
}

// An amount as the request carried it: the number as JSON writes it, or the text sent.
QString amountAsSent(const QJsonValue& value)
{
    if (!value.isDouble())
        return value.toString();
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString randomHex(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    for (char& c : data)
        c = char(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(data.toHex());
}

int walletPrecision(int precision)
{
    return std::min(precision, 12);
}

QString text(const std::string& s)
{
    return QString::fromStdString(s);
}

} // namespace

LocalService::LocalService(const Options& options, QObject* parent)
    : QObject(parent)
    , m_options(options)
{
    QList<LocalWallet::Coin> coins;
    for (const LocalPools::Coin& coin : m_pools.coins())
        coins.append({text(coin.id), walletPrecision(decimalsOf(coin)), coin.withdrawalFee, coin.withdrawalMin});
    m_wallet = std::make_unique<LocalWallet>(coins);
    for (const LocalWallet::Payout& payout : m_options.earlierPayouts)
        m_wallet->addPayout(payout);
    m_wallet->setAddressSpace(m_options.addressSpace);
    for (auto it = m_options.balances.cbegin(); it != m_options.balances.cend(); ++it)
        m_wallet->setBalance(it.key(), it.value());
    m_running.start();
    m_accounts.insert(DemoEmail, QString::fromLatin1(Orvanta::bcryptHash(DemoPassword.toUtf8())));
    m_sessions.insert(DemoToken, DemoEmail);

    m_rest.setResponder(QStringLiteral("/api/"), [this](const Request& request) {
        Reply reply = handle(request);
        // The service's clock, as its replies tell it (shifted when asked).
        const bool shifted = m_running.elapsed() >= qint64(m_options.dateOffsetAfterSecs) * 1000;
        const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(shifted ? m_options.dateOffsetSecs : 0);
        reply.extraHeaders.append(
            "Date: " + QLocale::c().toString(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1());
        return reply;
    });
    Reply page;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<html><body><h1>Orvanta local stand-in</h1>"
                "<p>This service runs on this machine only; it stands in for the real one.</p></body></html>";
    m_rest.setReply(QStringLiteral("/"), page);

    connect(&m_socketIo.ws(), &OrvantaTest::FakeWebSocketServer::textReceived, this, &LocalService::eventReceived);
    m_socketIo.setHeartbeatInterval(m_options.heartbeatMs);
    connect(&m_channels, &OrvantaTest::FakeWebSocketServer::clientConnected, this,
            &LocalService::channelClientConnected);

    connect(&m_eventTimer, &QTimer::timeout, this, &LocalService::sendAccountEvents);
    m_eventTimer.start(m_options.eventIntervalMs);
    connect(&m_jobTimer, &QTimer::timeout, this, [this] { m_pools.rotateJobs(); });
    m_jobTimer.start(m_options.jobIntervalMs);
}

LocalService::~LocalService() = default;

bool LocalService::listen()
{
    return m_rest.listen(m_options.restPort) && m_socketIo.listen() && m_channels.listen();
}

QUrl LocalService::restUrl() const
{
    return m_rest.url();
}

QUrl LocalService::socketIoUrl() const
{
    // The client adds the endpoint's path itself.
    QUrl url = m_socketIo.url();
    url.setPath(QString());
    return url;
}

QUrl LocalService::channelUrl() const
{
    return m_channels.url();
}

int LocalService::decimalsOf(const LocalPools::Coin& coin) const
{
    return m_options.configDecimals.value(text(coin.id), coin.precision);
}

QJsonObject LocalService::poolConfig(bool answered) const
{
    QJsonObject config;
    for (const LocalPools::Coin& coin : m_pools.coins()) {
        if (answered && m_options.configWithout.contains(text(coin.id)))
            continue;
        config.insert(text(coin.id),
                      QJsonObject{
                          {"ticker", text(coin.ticker)},
                          {"name", text(coin.name)},
                          {"family", text(coin.family)},
                          {"precision", answered ? decimalsOf(coin) : coin.precision},
                          {"showByDefault", coin.showByDefault},
                          {"withdrawalFee", coin.withdrawalFee},
                          {"withdrawalMin", coin.withdrawalMin},
                          {"tb_only", false},
                          {"minBalanceTransfer", coin.withdrawalMin},
                          {"orderNumber", coin.orderNumber},
                          {"server", QJsonObject{{"ip", "127.0.0.1"}, {"stratumPort", coin.port}}},
                      });
    }
    const LocalPools::Coin& first = m_pools.coins().front();
    config.insert("devFeeCC", QJsonObject{{"ip", "127.0.0.1"}, {"stratumPort", first.port}});
    return config;
}

QStringList LocalService::profitRanking() const
{
    // The service names the first coin "xmr" in its ranking; the client maps it to "mro".
    QStringList ranking;
    for (const LocalPools::Coin& coin : m_pools.coins())
        ranking << (coin.id == "mro" ? QStringLiteral("xmr") : text(coin.id));
    return ranking;
}

QString LocalService::writeDataFolder(const QString& folder, int cpuThreads) const
{
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create %1").arg(folder);

    QFile cache(QDir(folder).filePath(QStringLiteral("pools.config")));
    if (!cache.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || cache.write(QJsonDocument(poolConfig()).toJson(QJsonDocument::Indented)) < 0)
        return QStringLiteral("cannot write %1").arg(cache.fileName());
    cache.close();

    using namespace Orvanta;
    FileSettings settings(QDir(folder).filePath(SettingsFileName));
    settings.setValue(SettingsKey::RestServer, restUrl().toString());
    settings.setValue(SettingsKey::WsServer, socketIoUrl().toString());
    settings.setValue(SettingsKey::WsServerNew, channelUrl().toString());
    settings.setValue(SettingsKey::WebServer, restUrl().toString());
    settings.setValue(SettingsKey::Email, DemoEmail);
    settings.setValue(SettingsKey::ApiToken, DemoToken);
    // No analytics hits: they would go to the built-in collector, off this machine.
    settings.setValue(SettingsKey::AnalyticsTrackingId, QString());
    // One coin mines on the processor from the start, whatever the profit ranking says.
    settings.setValue(SettingsKey::SmartMiningEnabled, false);
    const QString coin =
        SettingsKey::MinersGroup + QLatin1Char('/') + text(m_pools.coins().front().id) + QLatin1Char('/');
    settings.setValue(coin + SettingsKey::Running, true);
    settings.setValue(coin + SettingsKey::Speed, std::max(1, cpuThreads));
    settings.sync();
    return QString();
}

QString LocalService::sessionOf(const Request& request) const
{
    const QString header = QString::fromUtf8(request.header("token"));
    if (!header.startsWith(QLatin1String("Bearer ")))
        return QString();
    return m_sessions.value(header.mid(7));
}

Reply LocalService::handle(const Request& request)
{
    const QString path = request.path();
    // An amount keeps every digit it came with.
    const QJsonObject body = Orvanta::ExactJson::parse(request.body).object();
    if (path == QLatin1String("/api/2.11/pool/config")) {
        Reply reply = jsonReply(poolConfig(true));
        reply.delayMs = m_options.configDelayMs;
        return reply;
    }
    if (path == QLatin1String("/api/2.9/client/update"))
        return updateOffer();
    if (path == QLatin1String("/api/2.5/sign/task"))
        return task(body);
    if (path == QLatin1String("/api/2.5/auth/login"))
        return signIn(body, false);
    if (path == QLatin1String("/api/2.5/auth/register"))
        return signIn(body, true);
    const QString email = sessionOf(request);
    if (email.isEmpty())
        return errorReply(QStringLiteral("TokenInvalid"), 401);
    return walletRequest(path, body, m_accounts.value(email));
}

Reply LocalService::updateOffer() const
{
    const bool required = m_options.update == QLatin1String("required");
    const bool available = required || m_options.update == QLatin1String("available");
    QJsonObject info{{"available", available}, {"required", required}};
    if (available)
        info.insert("webPageUrl", restUrl().toString());
    return jsonReply(QJsonObject{{"clientInfo", info}});
}

QString LocalService::newTask()
{
    const QString task = randomHex(8);
    m_tasks.insert(task, m_options.taskDifficulty);
    m_taskOrder.append(task);
    while (m_taskOrder.size() > OpenTasksKept)
        m_tasks.remove(m_taskOrder.takeFirst());
    return task;
}

Reply LocalService::task(const QJsonObject& body)
{
    if (body.value("login").toString().trimmed().isEmpty())
        return errorReply(QStringLiteral("MissingEmail"));
    const QString t = newTask();
    return jsonReply(QJsonObject{{"task", t}, {"diff", double(m_tasks.value(t))}});
}

// A task counts once, with the difficulty it was handed out with.
bool LocalService::solved(const QJsonObject& body)
{
    const QString t = body.value("task").toString();
    if (!m_tasks.contains(t))
        return false;
    const quint32 diff = m_tasks.take(t);
    m_taskOrder.removeAll(t);
    bool ok = false;
    const quint32 nonce = body.value("nonce").toString().toUInt(&ok, 16);
    return ok && quint32(body.value("diff").toInt()) == diff
        && Orvanta::ProofOfWork::meetsDifficulty(Orvanta::ProofOfWork::hash(t, nonce), diff);
}

Reply LocalService::signIn(const QJsonObject& body, bool registration)
{
    if (!solved(body)) {
        const QString t = newTask();
        return jsonReply(QJsonObject{{"needSign", QJsonObject{{"task", t}, {"diff", double(m_tasks.value(t))}}}}, 401);
    }
    const QString email = body.value("email").toString().trimmed().toLower();
    const QString password = body.value("password").toString();
    if (password.isEmpty())
        return errorReply(QStringLiteral("MissingPassword"));
    if (registration) {
        if (!email.contains(QLatin1Char('@')))
            return errorReply(QStringLiteral("InvalidEmail"));
        if (m_accounts.contains(email))
            return errorReply(QStringLiteral("UserAlreadyExists"));
        m_accounts.insert(email, password);
    } else if (m_accounts.value(email) != password || password.isEmpty()) {
        return errorReply(QStringLiteral("WrongEmailOrPassword"));
    }
    const QString token = QStringLiteral("local-") + randomHex(16);
    m_sessions.insert(token, email);
    ++m_signIns;
    emit signedInSignal(email);
    return jsonReply(QJsonObject{{"token", token}});
}

Reply LocalService::walletRequest(const QString& path, const QJsonObject& body, const QString& passwordHash)
{
    static const QString payoutsPrefix = QStringLiteral("/api/2.3/user/withdrawals/");
    if (path.startsWith(payoutsPrefix)) {
        const QString coinId = path.mid(payoutsPrefix.size());
        Reply reply = jsonReply(m_wallet->payouts(coinId));
        if (!m_listedCoins.contains(coinId)) {
            m_listedCoins.insert(coinId);
            reply.delayMs = m_options.firstListDelayMs;
        }
        return reply;
    }
    if (path == QLatin1String("/api/2.4/invoices"))
        return jsonReply(m_wallet->invoices());
    if (path == QLatin1String("/api/2.4/user/transactions"))
        return jsonReply(m_wallet->transfers());
    if (path == QLatin1String("/api/2.4/workerConf"))
        return jsonReply(QJsonObject{});

    QString error;
    QJsonObject result;
    if (path == QLatin1String("/api/2.2/user/withdraw")) {
        const QString coinId = body.value("currency").toString();
        const QString answer = m_options.withdrawAnswers.value(coinId);
        Reply reply;
        QString outcome;
        if (answer == QLatin1String("408")) {
            reply = timeoutPage();
            outcome = QStringLiteral("408 page, nothing made");
        } else {
            error = answer == QLatin1String("refused") ? QStringLiteral("NotEnoughMoney")
                                                       : m_wallet->withdraw(body, passwordHash, result);
            reply = error.isEmpty() ? jsonReply(result) : errorReply(error);
            outcome = error.isEmpty() ? QStringLiteral("made") : QStringLiteral("refused: ") + error;
        }
        reply.delayMs = m_options.withdrawDelayMs;
        emit moneyRequestSignal(QStringLiteral("withdrawal %1 amount %2 to \"%3\" fee %4: %5")
                                    .arg(coinId, amountAsSent(body.value("amount")), body.value("address").toString(),
                                         body.value("fee").toString(), outcome));
        return reply;
    } else if (path == QLatin1String("/api/2.4/user/tillbox/transfer")) {
        error = m_wallet->transferToPartner(body, passwordHash);
        emit moneyRequestSignal(
            QStringLiteral("transfer %1 amount %2 to \"%3\": %4")
                .arg(body.value("cc").toString(), amountAsSent(body.value("amount")), body.value("email").toString(),
                     error.isEmpty() ? QStringLiteral("made") : QStringLiteral("refused: ") + error));
    } else if (path == QLatin1String("/api/2.3/invoice/approve") && !m_options.invoiceAnswer.isEmpty()) {
        const Reply reply = invoiceRefusal(m_options.invoiceAnswer);
        emit moneyRequestSignal(QStringLiteral("invoice payment %1: answered %2, nothing paid")
                                    .arg(body.value("token").toString(), m_options.invoiceAnswer));
        return reply;
    } else if (path == QLatin1String("/api/2.3/invoice/approve") || path == QLatin1String("/api/2.3/invoice/reject")) {
        const bool approve = path.endsWith(QLatin1String("approve"));
        error = approve ? m_wallet->approveInvoice(body, result) : m_wallet->rejectInvoice(body, result);
        if (approve) {
            emit moneyRequestSignal(
                QStringLiteral("invoice payment %1 amount %2: %3")
                    .arg(body.value("token").toString(), result.value("amount").toString(),
                         error.isEmpty() ? QStringLiteral("made") : QStringLiteral("refused: ") + error));
        }
        // The changed invoice also reaches the client as an event, as the service does it.
        if (error.isEmpty() && m_eventChannelSignedIn)
            m_socketIo.sendEvent(QStringLiteral("invoices"), QJsonArray{result});
    } else {
        return errorReply(QStringLiteral("NotFound"), 404);
    }
    if (!error.isEmpty())
        return errorReply(error);
    return jsonReply(result);
}

void LocalService::eventReceived(const QString& packetText)
{
    const auto packet = Orvanta::SocketIOClient::Packet::parse(packetText);
    if (packet.type != Orvanta::SocketIOClient::PacketType::Event)
        return;
    const QJsonObject event = QJsonDocument::fromJson(packet.data.toUtf8()).object();
    if (event.value("name").toString() != QLatin1String("auth"))
        return;
    const QString bearer = event.value("args").toArray().at(0).toString();
    const QString email = bearer.startsWith(QLatin1String("Bearer ")) ? m_sessions.value(bearer.mid(7)) : QString();
    if (email.isEmpty()) {
        m_socketIo.sendEvent(QStringLiteral("auth"), QJsonArray{QJsonObject{{"error", "TokenInvalid"}}});
        return;
    }
    m_eventChannelSignedIn = true;
    m_socketIo.sendEvent(QStringLiteral("auth"),
                         QJsonArray{QJsonObject{{"user", QJsonObject{{"id", 1}, {"email", email}}}}});
    QJsonObject models;
    for (const LocalPools::Coin& coin : m_pools.coins())
        models.insert(text(coin.id), QStringLiteral("PPS"));
    m_socketIo.sendEvent(QStringLiteral("channel:user.profile"),
                         QJsonArray{QJsonObject{{"paymentModels", models},
                                                {"totp", QJsonObject{{"state", "disabled"}}},
                                                {"verifyEmailSent", false}}});
    sendAccountEvents();
}

// Balances, the pool's share counts and the open miner connections of every coin.
void LocalService::sendAccountEvents()
{
    if (m_socketIo.ws().openConnections() == 0)
        m_eventChannelSignedIn = false;
    if (!m_eventChannelSignedIn)
        return;
    QJsonObject balances;
    QJsonObject stats;
    QJsonObject workers;
    for (const LocalPools::Coin& coin : m_pools.coins()) {
        const QString id = text(coin.id);
        const qint64 accepted = qint64(m_pools.accepted(coin.id));
        // Each accepted share is worth 0.00001 of the coin, in the smallest units the client
        // keeps; the service counts ethereum-family balances in units a million times smaller.
        qint64 poolBalance = accepted * qint64(std::pow(10.0, walletPrecision(decimalsOf(coin)) - 5));
        if (coin.family == "ethereum")
            poolBalance *= 1000000;
        balances.insert(id, m_wallet->balanceText(id));
        stats.insert(
            id,
            QJsonObject{
                {"poolBalance", double(poolBalance)},
                {"shares", QJsonObject{{"good", double(accepted)}, {"bad", double(m_pools.rejected(coin.id))}}}});
        workers.insert(id, QJsonObject{{"minersCount", double(m_pools.openConnections(coin.id))}});
    }
    m_socketIo.sendEvent(QStringLiteral("channel:user.balance"), QJsonArray{balances});
    m_socketIo.sendEvent(QStringLiteral("channel:mining.stats.changes"), QJsonArray{stats});
    m_socketIo.sendEvent(QStringLiteral("workers.statuses"), QJsonArray{workers});
}

// The profit ranking and the push messages share one endpoint; each subscription is answered
// on its own socket only.
void LocalService::channelClientConnected(QWebSocket* socket)
{
    QPointer<QWebSocket> guard(socket);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, guard](const QString& message) {
        if (!guard)
            return;
        if (message == ProfitSubscription) {
            const QJsonArray reply{5, QJsonArray::fromStringList(profitRanking())};
            guard->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        } else if (message == PushSubscription) {
            sendPushMessages(guard, 1);
        }
    });
}

void LocalService::sendPushMessages(const QPointer<QWebSocket>& socket, int count)
{
    if (!socket)
        return;
    const QStringList& texts = m_options.pushMessages;
    QJsonArray list;
    if (texts.isEmpty()) {
        list.append(QJsonObject{
            {"uuid", "local-stand-in-welcome"},
            {"title", "Local stand-in"},
            {"desc",
             "This client talks to a stand-in service on 127.0.0.1: sign-in, coins, pools, "
             "balances and the wallet are simulated here."},
            {"url", restUrl().toString()},
        });
    }
    for (int i = 0; i < std::min(count, int(texts.size())); ++i) {
        list.append(QJsonObject{
            {"uuid", QStringLiteral("local-stand-in-message-%1").arg(i + 1)},
            {"title", QStringLiteral("Stand-in message %1").arg(i + 1)},
            {"desc", texts.at(i)},
            {"url", restUrl().toString()},
        });
    }
    const QJsonArray reply{10, list};
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
    // The next one while this one may still be shown.
    if (count < texts.size())
        QTimer::singleShot(m_options.pushIntervalMs, socket,
                           [this, socket, count] { sendPushMessages(socket, count + 1); });
}

} // namespace OrvantaLocal
