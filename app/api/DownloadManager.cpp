#include "api/DownloadManager.h"

#include "api/HttpExchange.h"
#include "api/NetworkEnvironment.h"
#include "api/OsRelease.h"
#include "core/AppInfo.h"
#include "core/Logger.h"

#include <cpuid.h>

namespace Orvanta {

namespace {

// The edition part of the client identifier ("OrvantaBrisaDeb/1.7").
QByteArray clientName()
{
    return clientIdentifier().section(QLatin1Char('/'), 0, 0).toUtf8();
}

} // namespace

QByteArray DownloadManager::cpuId()
{
    static const QByteArray id = [] {
        unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
        __get_cpuid(1, &eax, &ebx, &ecx, &edx);
        return QByteArray::number(eax, 16) + ',' + QByteArray::number(ebx, 16) + ',' + QByteArray::number(ecx, 16) + ','
            + QByteArray::number(edx, 16);
    }();
    return id;
}

DownloadManager::DownloadManager(const QNetworkRequest& request, const QVariant& userData, int interval,
                                 const QByteArray& body)
    : m_userData(userData)
    , m_body(body)
    , m_request(request)
{
    init(interval);
}

DownloadManager::DownloadManager(const QUrl& url, const QVariant& userData, int interval, const QByteArray& body)
    : m_userData(userData)
    , m_body(body)
    , m_request(url)
{
    m_request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    init(interval);
}

void DownloadManager::init(int interval)
{
    cpuId();
    const QHash<QString, QString> os = OsRelease::read();
    // A null value would drop the header; a missing key still sends it, empty.
    auto headerValue = [](const QString& text) { return text.isEmpty() ? QByteArray("") : text.toUtf8(); };
    m_request.setRawHeader("client-name", clientName());
    m_request.setRawHeader("client-os-family", headerValue(os.value(QStringLiteral("NAME"))));
    m_request.setRawHeader("client-os-version", headerValue(os.value(QStringLiteral("VERSION_ID"))));
    m_request.setRawHeader("client-version", appVersion().toUtf8());
    m_request.setRawHeader("x-cpu-id", cpuId());

    m_repeatTimer.setInterval(interval);
    m_timeoutTimer.setInterval(interval != 0 ? ServiceLimits::RepeatingTimeoutMs : oneShotTimeoutMs);
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, [this] {
        m_timeoutTimer.stop();
        if (!m_reply)
            return;
        Logger::error(
            QString(),
            QStringLiteral("Request to %1 timed out after %2 ms").arg(target()).arg(m_timeoutTimer.interval()));
        m_reply->abort();
    });
}

DownloadManager::~DownloadManager()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void DownloadManager::get()
{
    send(false);
}

void DownloadManager::post()
{
    send(true);
}

void DownloadManager::resume()
{
    get();
}

void DownloadManager::pause()
{
    m_repeatTimer.stop();
}

void DownloadManager::send(bool isPost)
{
    if (m_reply)
        dropReply();

    // The gate: the same client headers, the identity encoding and the caps on every exchange.
    QNetworkRequest gated = NetworkEnvironment::identityEncoded(m_request);
    gated.setHeader(QNetworkRequest::UserAgentHeader, clientIdentifier());
    m_reply = new HttpExchange(this);
    connect(m_reply, &HttpExchange::finishedSignal, this, &DownloadManager::finished);
    m_reply->start(isPost ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET"), gated, isPost ? m_body : QByteArray(),
                   m_maxBody);

    if (m_repeatTimer.interval() > 0 && !m_repeatTimer.isActive()) {
        if (isPost)
            connect(&m_repeatTimer, &QTimer::timeout, this, &DownloadManager::post, Qt::UniqueConnection);
        else
            connect(&m_repeatTimer, &QTimer::timeout, this, &DownloadManager::get, Qt::UniqueConnection);
        m_repeatTimer.start();
    }
    if (m_timeoutTimer.interval() > 0 && m_reply && !m_reply->isFinished())
        m_timeoutTimer.start();
}

void DownloadManager::restartRepeatTimer(int msec)
{
    m_repeatTimer.stop();
    m_repeatTimer.start(msec);
}

void DownloadManager::abort()
{
    if (!m_reply)
        return;
    m_repeatTimer.stop();
    m_timeoutTimer.stop();
    dropReply();
    emit abortSignal();
}

// A reply that has ended was reported already; only a running one reports its cancellation.
void DownloadManager::dropReply()
{
    HttpExchange* dropped = m_reply;
    m_reply = nullptr;
    if (dropped->isFinished())
        dropped->disconnect(this);
    dropped->abort();
    dropped->deleteLater();
}

QString DownloadManager::target() const
{
    return m_request.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

void DownloadManager::finished()
{
    auto* source = qobject_cast<HttpExchange*>(sender());
    if (!source)
        return;
    if (source == m_reply)
        m_timeoutTimer.stop();
    const HttpExchange::Failure failure = source->failure();
    switch (failure) {
    case HttpExchange::Failure::BodyTooLarge:
        Logger::error(QString(),
                      QStringLiteral("Reply from %1 is larger than %2 bytes: dropped").arg(target()).arg(m_maxBody));
        break;
    case HttpExchange::Failure::Encoded:
    case HttpExchange::Failure::HeadTooLarge:
    case HttpExchange::Failure::BadHead:
        Logger::error(QString(), QStringLiteral("Reply from %1 refused: %2").arg(target(), source->errorString()));
        break;
    case HttpExchange::Failure::Transport:
        // A refused certificate, a refused connection: the caller sees only status 0.
        Logger::error(QString(), QStringLiteral("Request to %1 failed: %2").arg(target(), source->errorString()));
        break;
    default: break;
    }
    // A reply cut off after its head (aborted, timed out, connection lost, refused) carries the
    // status of a response that never arrived whole.
    const QNetworkReply::NetworkError code = source->error();
    uint status = uint(source->status());
    if (failure != HttpExchange::Failure::None)
        status = 0;
    // The receivers hold their own reference: a large body is not kept until the next request.
    const QByteArray delivered = source->takeBody();
    if (code != QNetworkReply::NoError)
        emit errorSignal(code, m_userData);
    emit finishedSignal(status, delivered, m_userData);
}

} // namespace Orvanta
