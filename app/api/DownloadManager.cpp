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
    connect(&m_repeatTimer, &QTimer::timeout, this, &DownloadManager::repeat);
    m_timeoutTimer.setInterval(interval != 0 ? ServiceLimits::RepeatingTimeoutMs : oneShotTimeoutMs);
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, [this] {
        m_timeoutTimer.stop();
        if (!m_reply)
            return;
        // A repeating request's time-out restarts with every piece of the reply.
        QString why = QStringLiteral("timed out after %1 ms").arg(m_timeoutTimer.interval());
        if (isRepeatingRequest())
            why += QStringLiteral(" without new data, %1 bytes received").arg(m_reply->bytesReceived());
        Logger::error(QString(), QStringLiteral("Request to %1 %2").arg(target(), why));
        cancelReply(why);
    });
    m_boundTimer.setInterval(interval != 0 ? ServiceLimits::MaxRepeatingExchangeMs : 0);
    m_boundTimer.setSingleShot(true);
    connect(&m_boundTimer, &QTimer::timeout, this, [this] {
        if (!m_reply)
            return;
        const QString why = QStringLiteral("still arriving after %1 ms, %2 bytes received: ended")
                                .arg(m_boundTimer.interval())
                                .arg(m_reply->bytesReceived());
        Logger::error(QString(), QStringLiteral("Request to %1 %2").arg(target(), why));
        cancelReply(why);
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

void DownloadManager::getOnce()
{
    send(false, true);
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
    // Nothing more goes out, not even a request asked for while a reply was arriving.
    m_sendAgain = false;
}

bool DownloadManager::isArriving() const
{
    return m_reply && !m_reply->isFinished() && m_reply->bytesReceived() > 0;
}

void DownloadManager::send(bool isPost, bool keepPaused)
{
    if (isRepeatingRequest() && !m_repeatTimer.isActive() && !keepPaused) {
        m_repeatPost = isPost;
        m_repeatTimer.start();
    }
    if (isRepeatingRequest() && isArriving()) {
        // Cut, the reply would start over, and on a slow link a long list would never arrive.
        m_sendAgain = true;
        m_sendAgainPost = isPost;
        return;
    }
    if (m_reply)
        dropReply(QStringLiteral("replaced by a new request before an answer"));
    m_lastFailure.clear();

    // The gate: the same client headers, the identity encoding and the caps on every exchange.
    QNetworkRequest gated = NetworkEnvironment::identityEncoded(m_request);
    gated.setHeader(QNetworkRequest::UserAgentHeader, clientIdentifier());
    m_reply = new HttpExchange(this);
    connect(m_reply, &HttpExchange::finishedSignal, this, &DownloadManager::finished);
    if (isRepeatingRequest()) {
        connect(m_reply, &HttpExchange::receivedSignal, this, [this] {
            if (sender() == m_reply && m_timeoutTimer.isActive())
                m_timeoutTimer.start();
        });
    }
    m_reply->start(isPost ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET"), gated, isPost ? m_body : QByteArray(),
                   m_maxBody);

    if (m_reply && !m_reply->isFinished()) {
        if (m_timeoutTimer.interval() > 0)
            m_timeoutTimer.start();
        if (m_boundTimer.interval() > 0)
            m_boundTimer.start();
    }
}

// The period's request; skipped while the last reply is still arriving.
void DownloadManager::repeat()
{
    if (isArriving()) {
        Logger::debug(QString(),
                      QStringLiteral("Reply from %1 still arriving (%2 bytes): this period's request skipped")
                          .arg(target())
                          .arg(m_reply->bytesReceived()));
        return;
    }
    send(m_repeatPost);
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
    m_boundTimer.stop();
    m_sendAgain = false;
    dropReply(QStringLiteral("aborted"));
    emit abortSignal();
}

void DownloadManager::cancelReply(const QString& why)
{
    if (!m_reply || m_reply->isFinished())
        return;
    m_cancelReason = why;
    m_reply->abort();
}

// A reply that has ended was reported already; only a running one reports its cancellation.
void DownloadManager::dropReply(const QString& why)
{
    HttpExchange* dropped = m_reply;
    m_reply = nullptr;
    if (dropped->isFinished())
        dropped->disconnect(this);
    else
        m_cancelReason = why;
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
    const bool current = source == m_reply;
    if (current) {
        m_timeoutTimer.stop();
        m_boundTimer.stop();
    }
    const HttpExchange::Failure failure = source->failure();
    QString why;
    switch (failure) {
    case HttpExchange::Failure::None: break;
    case HttpExchange::Failure::BodyTooLarge:
        why = QStringLiteral("larger than %1 bytes").arg(m_maxBody);
        Logger::error(QString(), QStringLiteral("Reply from %1 is %2: dropped").arg(target(), why));
        break;
    case HttpExchange::Failure::Encoded:
    case HttpExchange::Failure::HeadTooLarge:
    case HttpExchange::Failure::BadHead:
        why = QStringLiteral("refused: %1").arg(source->errorString());
        Logger::error(QString(), QStringLiteral("Reply from %1 %2").arg(target(), why));
        break;
    case HttpExchange::Failure::Transport:
        // A refused certificate, a refused connection: the caller sees only status 0.
        why = source->errorString();
        // A placeholder name was logged once when first met; each request to it is not news.
        if (!NetworkEnvironment::placeholderHost(m_request.url()))
            Logger::error(QString(), QStringLiteral("Request to %1 failed: %2").arg(target(), why));
        break;
    case HttpExchange::Failure::Canceled:
        why = m_cancelReason.isEmpty() ? source->errorString() : m_cancelReason;
        break;
    }
    m_cancelReason.clear();
    m_lastFailure = why;
    m_lastNeverSent = failure != HttpExchange::Failure::None && !source->requestWritten();
    // A reply cut off after its head (aborted, timed out, connection lost, refused) carries the
    // status of a response that never arrived whole.
    const QNetworkReply::NetworkError code = source->error();
    uint status = uint(source->status());
    if (failure != HttpExchange::Failure::None)
        status = 0;
    // The receivers hold their own reference: a large body is not kept until the next request.
    const QByteArray delivered = source->takeBody();
    m_lastHeaders.clear();
    if (status != 0) {
        for (const QByteArray& name : {QByteArrayLiteral("date"), QByteArrayLiteral("retry-after")}) {
            const QByteArray value = source->header(name).trimmed();
            if (!value.isEmpty())
                m_lastHeaders.insert(name, value);
        }
    }
    const QPointer<DownloadManager> alive(this);
    if (code != QNetworkReply::NoError)
        emit errorSignal(code, m_userData);
    m_reportsReplaced = !current;
    emit finishedSignal(status, delivered, m_userData);
    if (alive)
        m_reportsReplaced = false;
    if (alive && current && m_sendAgain) {
        m_sendAgain = false;
        send(m_sendAgainPost);
    }
}

} // namespace Orvanta
