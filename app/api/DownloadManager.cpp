#include "api/DownloadManager.h"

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
    : userData(userData)
    , body(body)
    , request(request)
{
    init(interval);
}

DownloadManager::DownloadManager(const QUrl& url, const QVariant& userData, int interval, const QByteArray& body)
    : userData(userData)
    , body(body)
    , request(url)
{
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    init(interval);
}

void DownloadManager::init(int interval)
{
    cpuId();
    const QHash<QString, QString> os = OsRelease::read();
    // A null value would drop the header; a missing key still sends it, empty.
    auto headerValue = [](const QString& text) { return text.isEmpty() ? QByteArray("") : text.toUtf8(); };
    request.setRawHeader("client-name", clientName());
    request.setRawHeader("client-os-family", headerValue(os.value(QStringLiteral("NAME"))));
    request.setRawHeader("client-os-version", headerValue(os.value(QStringLiteral("VERSION_ID"))));
    request.setRawHeader("client-version", appVersion().toUtf8());
    request.setRawHeader("x-cpu-id", cpuId());

    repeatTimer.setInterval(interval);
    timeoutTimer.setInterval(interval != 0 ? ServiceLimits::RepeatingTimeoutMs : oneShotTimeoutMs);
    timeoutTimer.setSingleShot(true);
    connect(&timeoutTimer, &QTimer::timeout, this, [this] {
        timeoutTimer.stop();
        if (!reply)
            return;
        Logger::error(QString(),
                      QStringLiteral("Request to %1 timed out after %2 ms")
                          .arg(request.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))
                          .arg(timeoutTimer.interval()));
        reply->abort();
    });
}

DownloadManager::~DownloadManager()
{
    if (reply) {
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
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
    repeatTimer.stop();
}

void DownloadManager::send(bool isPost)
{
    if (reply)
        dropReply();
    received.clear();
    overLimit = false;
    refused = false;

    NetworkEnvironment& network = NetworkEnvironment::instance();
    reply = isPost ? network.post(request, body) : network.get(request);
    // The stack holds only this much unread; the rest waits on the connection.
    reply->setReadBufferSize(ServiceLimits::ReplyReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &DownloadManager::headArrived);
    connect(reply, &QNetworkReply::readyRead, this, &DownloadManager::readyRead);
    connect(reply, &QNetworkReply::finished, this, &DownloadManager::finished);
    connect(reply, &QNetworkReply::errorOccurred, this, &DownloadManager::error, Qt::UniqueConnection);

    if (repeatTimer.interval() > 0 && !repeatTimer.isActive()) {
        if (isPost)
            connect(&repeatTimer, &QTimer::timeout, this, &DownloadManager::post, Qt::UniqueConnection);
        else
            connect(&repeatTimer, &QTimer::timeout, this, &DownloadManager::get, Qt::UniqueConnection);
        repeatTimer.start();
    }
    if (timeoutTimer.interval() > 0)
        timeoutTimer.start();
}

void DownloadManager::restartRepeatTimer(int msec)
{
    repeatTimer.stop();
    repeatTimer.start(msec);
}

void DownloadManager::abort()
{
    if (!reply)
        return;
    repeatTimer.stop();
    timeoutTimer.stop();
    dropReply();
    emit abortSignal();
}

// A reply that has ended was reported already; only a running one reports its cancellation.
void DownloadManager::dropReply()
{
    QNetworkReply* dropped = reply;
    reply = nullptr;
    if (dropped->isFinished())
        dropped->disconnect(this);
    dropped->abort();
    dropped->deleteLater();
}

// The body was asked for unencoded; one that comes encoded all the same is not taken.
void DownloadManager::headArrived()
{
    auto* source = qobject_cast<QNetworkReply*>(sender());
    if (!source || refused || !source->hasRawHeader("Content-Encoding"))
        return;
    const QByteArray encoding = source->rawHeader("Content-Encoding").trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return;
    Logger::error(QString(),
                  QStringLiteral("Reply from %1 encoded as \"%2\": dropped")
                      .arg(request.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))
                      .arg(QString::fromLatin1(encoding.left(64))));
    refused = true;
    received = QByteArray();
    source->abort();
}

void DownloadManager::readyRead()
{
    auto* source = qobject_cast<QNetworkReply*>(sender());
    if (!source || overLimit || refused)
        return;
    if (received.size() + source->bytesAvailable() > maxBody) {
        Logger::error(QString(),
                      QStringLiteral("Reply from %1 is larger than %2 bytes: dropped")
                          .arg(request.url().toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery))
                          .arg(maxBody));
        overLimit = true;
        received = QByteArray();
        source->abort();
        return;
    }
    if (received.isEmpty()) {
        // A declared length within the cap is taken at once instead of by doublings.
        const qint64 declared = source->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > 0 && declared <= maxBody)
            received.reserve(int(declared));
    }
    received += source->readAll();
}

void DownloadManager::finished()
{
    auto* source = qobject_cast<QNetworkReply*>(sender());
    if (source == reply)
        timeoutTimer.stop();
    bool ok = false;
    uint status = source ? source->attribute(QNetworkRequest::HttpStatusCodeAttribute).toUInt(&ok) : 0;
    // A reply cut off after its headers (aborted, timed out, connection lost) carries the status
    // of a response that never arrived whole.
    const QNetworkReply::NetworkError code = source ? source->error() : QNetworkReply::UnknownNetworkError;
    if (!ok || overLimit || refused || (code > QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied))
        status = 0;
    // The receivers hold their own reference: a large body is not kept until the next request.
    const QByteArray delivered = overLimit || refused ? QByteArray() : received;
    received = QByteArray();
    emit finishedSignal(status, delivered, userData);
}

void DownloadManager::error(QNetworkReply::NetworkError code)
{
    emit errorSignal(code, userData);
}

} // namespace Orvanta
