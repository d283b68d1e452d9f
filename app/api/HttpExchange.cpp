#include "api/HttpExchange.h"

#include "api/OutgoingBound.h"
#include "api/ServiceLimits.h"

#include <QSslSocket>
#include <QUrl>

namespace Orvanta {

namespace {

QNetworkReply::NetworkError statusError(int status)
{
    switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: break;
    }
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    return status >= 400 ? QNetworkReply::UnknownContentError : QNetworkReply::NoError;
}

QNetworkReply::NetworkError networkError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError: return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError: return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyConnectionRefusedError: return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError: return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyNotFoundError: return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyConnectionTimeoutError: return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyAuthenticationRequiredError: return QNetworkReply::ProxyAuthenticationRequiredError;
    default: return QNetworkReply::UnknownNetworkError;
    }
}

// A header value may not end the line it stands on.
bool headerSafe(const QByteArray& text)
{
    return !text.contains('\r') && !text.contains('\n') && !text.contains('\0');
}

} // namespace

HttpExchange::HttpExchange(QObject* parent)
    : QObject(parent)
{
}

HttpExchange::~HttpExchange()
{
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

void HttpExchange::start(const QByteArray& method, const QNetworkRequest& request, const QByteArray& requestBody,
                         qint64 bodyCap)
{
    maxBody = bodyCap;
    headRequest = method == "HEAD";
    const QUrl url = request.url();
    const bool tls = url.scheme() == QLatin1String("https");
    if (!url.isValid() || (!tls && url.scheme() != QLatin1String("http")) || url.host().isEmpty()) {
        state = State::Connecting;
        fail(Failure::Transport, QNetworkReply::ProtocolUnknownError,
             QStringLiteral("unsupported URL %1").arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
        return;
    }
    const int port = url.port(tls ? 443 : 80);
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (target.isEmpty())
        target = "/";
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (port != (tls ? 443 : 80))
        host += ':' + QByteArray::number(port);

    requestBytes = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        // These belong to the exchange itself.
        if (lower == "host" || lower == "connection" || lower == "content-length" || lower == "accept-encoding"
            || lower == "transfer-encoding")
            continue;
        const QByteArray value = request.rawHeader(name);
        if (!headerSafe(name) || !headerSafe(value) || name.contains(':'))
            continue;
        requestBytes += name + ": " + value + "\r\n";
    }
    requestBytes += "Accept-Encoding: identity\r\nConnection: close\r\n";
    if (method == "POST" || method == "PUT" || !requestBody.isEmpty())
        requestBytes += "Content-Length: " + QByteArray::number(requestBody.size()) + "\r\n";
    requestBytes += "\r\n" + requestBody;

    state = State::Connecting;
    if (tls) {
        auto* ssl = new QSslSocket(this);
        socket = ssl;
        connect(ssl, &QSslSocket::encrypted, this, &HttpExchange::connected);
        connect(ssl, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this, &HttpExchange::tlsRefused);
        ssl->setReadBufferSize(ServiceLimits::ReplyReadBuffer);
        ssl->connectToHostEncrypted(url.host(), quint16(port));
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QTcpSocket::connected, this, &HttpExchange::connected);
        socket->setReadBufferSize(ServiceLimits::ReplyReadBuffer);
        socket->connectToHost(url.host(), quint16(port));
    }
    connect(socket, &QTcpSocket::readyRead, this, &HttpExchange::readSome);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpExchange::socketError);
    connect(socket, &QTcpSocket::disconnected, this, &HttpExchange::socketClosed);
    OutgoingBound::watch(socket, QStringLiteral("HTTP %1").arg(url.host()));
}

void HttpExchange::abort()
{
    if (state == State::Idle || state == State::Done)
        return;
    fail(Failure::Canceled, QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

QByteArray HttpExchange::header(const QByteArray& name) const
{
    const QByteArray lower = name.toLower();
    for (const auto& field : headers) {
        if (field.first == lower)
            return field.second;
    }
    return QByteArray();
}

QByteArray HttpExchange::takeBody()
{
    QByteArray taken;
    taken.swap(body);
    return taken;
}

void HttpExchange::connected()
{
    if (state != State::Connecting)
        return;
    state = State::StatusLine;
    socket->write(requestBytes);
    OutgoingBound::of(socket)->check();
    requestBytes = QByteArray();
}

// The socket holds at most its read buffer; each turn takes what is there, so no turn does more
// than a buffer's worth of work and the event loop stays free for time-outs.
void HttpExchange::readSome()
{
    if (!socket || state == State::Done)
        return;
    if (pendingStart > 0) {
        pending.remove(0, pendingStart);
        lineScan -= pendingStart;
        pendingStart = 0;
    }
    pending += socket->readAll();
    while (state != State::Done) {
        QByteArray line;
        switch (state) {
        case State::StatusLine:
        case State::Headers:
        case State::Trailers:
            if (!takeLine(line, MaxHeadLine))
                return;
            if (!headLine(line))
                return;
            break;
        case State::ChunkSize: {
            if (!takeLine(line, MaxChunkLine))
                return;
            const int extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = false;
            const qint64 size = digits.toLongLong(&ok, 16);
            if (!ok || size < 0 || digits.size() > 15) {
                fail(Failure::BadHead, QNetworkReply::ProtocolFailure, QStringLiteral("bad chunk size"));
                return;
            }
            if (size == 0) {
                state = State::Trailers;
                headFields = 0;
                break;
            }
            if (body.size() + size > maxBody) {
                fail(Failure::BodyTooLarge, QNetworkReply::ProtocolFailure, QStringLiteral("body too large"));
                return;
            }
            remaining = size;
            state = State::ChunkData;
            break;
        }
        case State::ChunkData:
            if (pendingStart == pending.size())
                return;
            if (!takeData(remaining))
                return;
            if (remaining == 0)
                state = State::ChunkEnd;
            break;
        case State::ChunkEnd:
            if (!takeLine(line, MaxChunkLine))
                return;
            if (!line.isEmpty()) {
                fail(Failure::BadHead, QNetworkReply::ProtocolFailure, QStringLiteral("chunk without its end"));
                return;
            }
            state = State::ChunkSize;
            break;
        case State::Body:
            if (pendingStart == pending.size())
                return;
            if (!takeData(remaining))
                return;
            if (remaining == 0)
                finish();
            break;
        default: return;
        }
    }
}

// A line ends at LF (a CR before it is dropped); past the limit without one, the head is refused.
bool HttpExchange::takeLine(QByteArray& line, int limit)
{
    const int end = pending.indexOf('\n', qMax(lineScan, pendingStart));
    const int length = (end < 0 ? pending.size() : end) - pendingStart;
    if (end < 0 || length > limit) {
        lineScan = pending.size();
        if (length > limit)
            fail(Failure::HeadTooLarge, QNetworkReply::ProtocolFailure,
                 QStringLiteral("a line of the reply head is longer than %1 bytes").arg(limit));
        return false;
    }
    line = pending.mid(pendingStart, length);
    pendingStart = end + 1;
    lineScan = pendingStart;
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// Moves what is there of the body, at most `most` bytes (all of it when negative), to the body.
bool HttpExchange::takeData(qint64 most)
{
    const int available = pending.size() - pendingStart;
    const int size = most < 0 ? available : int(qMin<qint64>(most, available));
    if (body.size() + qint64(size) > maxBody) {
        fail(Failure::BodyTooLarge, QNetworkReply::ProtocolFailure, QStringLiteral("body too large"));
        return false;
    }
    body.append(pending.constData() + pendingStart, size);
    pendingStart += size;
    lineScan = pendingStart;
    if (remaining > 0)
        remaining -= size;
    return true;
}

bool HttpExchange::headLine(const QByteArray& line)
{
    if (state == State::StatusLine) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int number = parts.value(1).toInt(&ok);
        if (!line.startsWith("HTTP/1.") || !ok || number < 100 || number > 999) {
            fail(Failure::BadHead, QNetworkReply::ProtocolFailure, QStringLiteral("no HTTP status line"));
            return false;
        }
        statusCode = number;
        state = State::Headers;
        headFields = 0;
        return true;
    }
    if (line.isEmpty()) {
        if (state == State::Trailers) {
            finish();
            return false;
        }
        return headEnded();
    }
    // The blank line that ends a head is no field of it.
    if (++headFields > MaxHeadFields) {
        fail(Failure::HeadTooLarge, QNetworkReply::ProtocolFailure,
             QStringLiteral("the reply head has more than %1 fields").arg(MaxHeadFields));
        return false;
    }
    if (state == State::Trailers)
        return true;
    const int colon = line.indexOf(':');
    if (colon <= 0) {
        fail(Failure::BadHead, QNetworkReply::ProtocolFailure, QStringLiteral("header line without a name"));
        return false;
    }
    headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    return true;
}

bool HttpExchange::headEnded()
{
    // An interim reply (100 Continue) is followed by the real one.
    if (statusCode < 200) {
        if (++interimReplies > MaxInterimReplies) {
            fail(Failure::HeadTooLarge, QNetworkReply::ProtocolFailure,
                 QStringLiteral("more than %1 interim replies").arg(MaxInterimReplies));
            return false;
        }
        headers.clear();
        statusCode = 0;
        state = State::StatusLine;
        return true;
    }
    const QByteArray encoding = header("content-encoding").toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        fail(Failure::Encoded, QNetworkReply::ProtocolFailure,
             QStringLiteral("encoded as \"%1\"").arg(QString::fromLatin1(encoding.left(64))));
        return false;
    }
    if (headRequest || statusCode == 204 || statusCode == 304) {
        finish();
        return false;
    }
    if (header("transfer-encoding").toLower().contains("chunked")) {
        chunked = true;
        state = State::ChunkSize;
        return true;
    }
    const QByteArray length = header("content-length");
    if (!length.isEmpty()) {
        bool ok = false;
        remaining = length.toLongLong(&ok);
        if (!ok || remaining < 0) {
            fail(Failure::BadHead, QNetworkReply::ProtocolFailure, QStringLiteral("bad content length"));
            return false;
        }
        if (remaining > maxBody) {
            fail(Failure::BodyTooLarge, QNetworkReply::ProtocolFailure, QStringLiteral("body too large"));
            return false;
        }
        // A declared length within the cap is taken at once instead of by doublings.
        body.reserve(int(remaining));
        if (remaining == 0) {
            finish();
            return false;
        }
    }
    state = State::Body;
    return true;
}

void HttpExchange::socketError()
{
    if (!socket || state == State::Done)
        return;
    // A body that runs until the close ends with it.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError) {
        socketClosed();
        return;
    }
    QString text = socket->errorString();
    if (socket->error() == QAbstractSocket::SslHandshakeFailedError && !tlsReason.isEmpty())
        text = QStringLiteral("TLS handshake refused: %1").arg(tlsReason);
    fail(Failure::Transport, networkError(socket->error()), text);
}

// The certificate's faults, kept for the failure that follows them.
void HttpExchange::tlsRefused(const QList<QSslError>& errors)
{
    QStringList reasons;
    for (const QSslError& error : errors)
        reasons.append(error.errorString());
    reasons.removeDuplicates();
    tlsReason = reasons.join(QStringLiteral("; "));
}

void HttpExchange::socketClosed()
{
    if (!socket || state == State::Done)
        return;
    readSome();
    if (state == State::Done)
        return;
    if (state == State::Body && remaining < 0) {
        finish();
        return;
    }
    fail(Failure::Transport, QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
}

void HttpExchange::finish()
{
    state = State::Done;
    code = statusError(statusCode);
    pending = QByteArray();
    pendingStart = lineScan = 0;
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    emit finishedSignal();
}

void HttpExchange::fail(Failure why, QNetworkReply::NetworkError error, const QString& text)
{
    if (state == State::Done)
        return;
    state = State::Done;
    failed = why;
    code = error;
    errorText = text;
    pending = QByteArray();
    pendingStart = lineScan = 0;
    if (why == Failure::BodyTooLarge || why == Failure::Encoded)
        body = QByteArray();
    // Closing here drops the connection itself: nothing more of it is read.
    if (socket) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    emit finishedSignal();
}

} // namespace Orvanta
