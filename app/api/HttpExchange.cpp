#include "api/HttpExchange.h"

#include "api/HttpStatus.h"
#include "api/NetworkEnvironment.h"
#include "api/OutgoingBound.h"
#include "api/ServiceLimits.h"

#include <QSslSocket>
#include <QUrl>

namespace Orvanta {

namespace {

QNetworkReply::NetworkError statusError(int status)
{
    switch (status) {
    case HttpStatus::Unauthorized: return QNetworkReply::AuthenticationRequiredError;
    case HttpStatus::Forbidden: return QNetworkReply::ContentAccessDenied;
    case HttpStatus::NotFound: return QNetworkReply::ContentNotFoundError;
    case HttpStatus::MethodNotAllowed: return QNetworkReply::ContentOperationNotPermittedError;
    case HttpStatus::Conflict: return QNetworkReply::ContentConflictError;
    case HttpStatus::Gone: return QNetworkReply::ContentGoneError;
    case HttpStatus::InternalServerError: return QNetworkReply::InternalServerError;
    case HttpStatus::NotImplemented: return QNetworkReply::OperationNotImplementedError;
    case HttpStatus::ServiceUnavailable: return QNetworkReply::ServiceUnavailableError;
    default: break;
    }
    if (status >= HttpStatus::InternalServerError)
        return QNetworkReply::UnknownServerError;
    return status >= HttpStatus::BadRequest ? QNetworkReply::UnknownContentError : QNetworkReply::NoError;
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
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void HttpExchange::start(const QByteArray& method, const QNetworkRequest& request, const QByteArray& requestBody,
                         qint64 bodyCap)
{
    m_maxBody = bodyCap;
    m_headRequest = method == "HEAD";
    const QUrl url = request.url();
    const bool tls = url.scheme() == QLatin1String("https");
    if (!url.isValid() || (!tls && url.scheme() != QLatin1String("http")) || url.host().isEmpty()) {
        m_state = State::Connecting;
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

    m_requestBytes = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray& name : request.rawHeaderList()) {
        const QByteArray lower = name.toLower();
        // These belong to the exchange itself.
        if (lower == "host" || lower == "connection" || lower == "content-length" || lower == "accept-encoding"
            || lower == "transfer-encoding")
            continue;
        const QByteArray value = request.rawHeader(name);
        if (!headerSafe(name) || !headerSafe(value) || name.contains(':'))
            continue;
        m_requestBytes += name + ": " + value + "\r\n";
    }
    m_requestBytes += "Accept-Encoding: identity\r\nConnection: close\r\n";
    if (method == "POST" || method == "PUT" || !requestBody.isEmpty())
        m_requestBytes += "Content-Length: " + QByteArray::number(requestBody.size()) + "\r\n";
    m_requestBytes += "\r\n" + requestBody;

    m_state = State::Connecting;
    if (NetworkEnvironment::placeholderHost(url)) {
        // Failed as a lookup fails, on the next turn of the event loop, without asking anyone.
        QMetaObject::invokeMethod(
            this,
            [this, name = url.host()] {
                fail(Failure::Transport, QNetworkReply::HostNotFoundError,
                     QStringLiteral("Host %1 not found: a placeholder name").arg(name));
            },
            Qt::QueuedConnection);
        return;
    }
    if (tls) {
        auto* ssl = new QSslSocket(this);
        m_socket = ssl;
        connect(ssl, &QSslSocket::encrypted, this, &HttpExchange::connected);
        connect(ssl, qOverload<const QList<QSslError>&>(&QSslSocket::sslErrors), this, &HttpExchange::tlsRefused);
        ssl->setReadBufferSize(ServiceLimits::ReplyReadBuffer);
        ssl->connectToHostEncrypted(url.host(), quint16(port));
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &HttpExchange::connected);
        m_socket->setReadBufferSize(ServiceLimits::ReplyReadBuffer);
        m_socket->connectToHost(url.host(), quint16(port));
    }
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpExchange::readSome);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &HttpExchange::socketError);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpExchange::socketClosed);
    OutgoingBound::watch(m_socket, QStringLiteral("HTTP %1").arg(url.host()));
}

void HttpExchange::abort()
{
    if (m_state == State::Idle || m_state == State::Done)
        return;
    fail(Failure::Canceled, QNetworkReply::OperationCanceledError, QStringLiteral("Operation canceled"));
}

QByteArray HttpExchange::header(const QByteArray& name) const
{
    const QByteArray lower = name.toLower();
    for (const auto& field : m_headers) {
        if (field.first == lower)
            return field.second;
    }
    return QByteArray();
}

QByteArray HttpExchange::takeBody()
{
    QByteArray taken;
    taken.swap(m_body);
    return taken;
}

void HttpExchange::connected()
{
    if (m_state != State::Connecting)
        return;
    m_state = State::StatusLine;
    m_written = true;
    m_socket->write(m_requestBytes);
    OutgoingBound::of(m_socket)->check();
    m_requestBytes = QByteArray();
}

// The socket holds at most its read buffer; each turn takes what is there, so no turn does more
// than a buffer's worth of work and the event loop stays free for time-outs.
void HttpExchange::readSome()
{
    if (!m_socket || m_state == State::Done)
        return;
    if (m_pendingStart > 0) {
        m_pending.remove(0, m_pendingStart);
        m_lineScan -= m_pendingStart;
        m_pendingStart = 0;
    }
    const QByteArray incoming = m_socket->readAll();
    if (!incoming.isEmpty()) {
        m_pending += incoming;
        m_received += incoming.size();
        emit receivedSignal();
        if (m_state == State::Done)
            return;
    }
    while (m_state != State::Done) {
        QByteArray line;
        switch (m_state) {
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
                m_state = State::Trailers;
                m_headFields = 0;
                break;
            }
            if (m_body.size() + size > m_maxBody) {
                fail(Failure::BodyTooLarge, QNetworkReply::ProtocolFailure, QStringLiteral("body too large"));
                return;
            }
            m_remaining = size;
            m_state = State::ChunkData;
            break;
        }
        case State::ChunkData:
            if (m_pendingStart == m_pending.size())
                return;
            if (!takeData(m_remaining))
                return;
            if (m_remaining == 0)
                m_state = State::ChunkEnd;
            break;
        case State::ChunkEnd:
            if (!takeLine(line, MaxChunkLine))
                return;
            if (!line.isEmpty()) {
                fail(Failure::BadHead, QNetworkReply::ProtocolFailure, QStringLiteral("chunk without its end"));
                return;
            }
            m_state = State::ChunkSize;
            break;
        case State::Body:
            if (m_pendingStart == m_pending.size())
                return;
            if (!takeData(m_remaining))
                return;
            if (m_remaining == 0)
                finish();
            break;
        default: return;
        }
    }
}

// A line ends at LF (a CR before it is dropped); past the limit without one, the head is refused.
bool HttpExchange::takeLine(QByteArray& line, int limit)
{
    const int end = m_pending.indexOf('\n', qMax(m_lineScan, m_pendingStart));
    const int length = (end < 0 ? m_pending.size() : end) - m_pendingStart;
    if (end < 0 || length > limit) {
        m_lineScan = m_pending.size();
        if (length > limit)
            fail(Failure::HeadTooLarge, QNetworkReply::ProtocolFailure,
                 QStringLiteral("a line of the reply head is longer than %1 bytes").arg(limit));
        return false;
    }
    line = m_pending.mid(m_pendingStart, length);
    m_pendingStart = end + 1;
    m_lineScan = m_pendingStart;
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// Moves what is there of the body, at most `most` bytes (all of it when negative), to the body.
bool HttpExchange::takeData(qint64 most)
{
    const int available = m_pending.size() - m_pendingStart;
    const int size = most < 0 ? available : int(qMin<qint64>(most, available));
    if (m_body.size() + qint64(size) > m_maxBody) {
        fail(Failure::BodyTooLarge, QNetworkReply::ProtocolFailure, QStringLiteral("body too large"));
        return false;
    }
    m_body.append(m_pending.constData() + m_pendingStart, size);
    m_pendingStart += size;
    m_lineScan = m_pendingStart;
    if (m_remaining > 0)
        m_remaining -= size;
    return true;
}

bool HttpExchange::headLine(const QByteArray& line)
{
    if (m_state == State::StatusLine) {
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int number = parts.value(1).toInt(&ok);
        if (!line.startsWith("HTTP/1.") || !ok || number < 100 || number > 999) {
            fail(Failure::BadHead, QNetworkReply::ProtocolFailure, QStringLiteral("no HTTP status line"));
            return false;
        }
        m_statusCode = number;
        m_state = State::Headers;
        m_headFields = 0;
        return true;
    }
    if (line.isEmpty()) {
        if (m_state == State::Trailers) {
            finish();
            return false;
        }
        return headEnded();
    }
    // The blank line that ends a head is no field of it.
    if (++m_headFields > MaxHeadFields) {
        fail(Failure::HeadTooLarge, QNetworkReply::ProtocolFailure,
             QStringLiteral("the reply head has more than %1 fields").arg(MaxHeadFields));
        return false;
    }
    if (m_state == State::Trailers)
        return true;
    const int colon = line.indexOf(':');
    if (colon <= 0) {
        fail(Failure::BadHead, QNetworkReply::ProtocolFailure, QStringLiteral("header line without a name"));
        return false;
    }
    m_headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    return true;
}

bool HttpExchange::headEnded()
{
    // An interim reply (100 Continue) is followed by the real one.
    if (m_statusCode < HttpStatus::Ok) {
        if (++m_interimReplies > MaxInterimReplies) {
            fail(Failure::HeadTooLarge, QNetworkReply::ProtocolFailure,
                 QStringLiteral("more than %1 interim replies").arg(MaxInterimReplies));
            return false;
        }
        m_headers.clear();
        m_statusCode = 0;
        m_state = State::StatusLine;
        return true;
    }
    const QByteArray encoding = header("content-encoding").toLower();
    if (!encoding.isEmpty() && encoding != "identity") {
        fail(Failure::Encoded, QNetworkReply::ProtocolFailure,
             QStringLiteral("encoded as \"%1\"").arg(QString::fromLatin1(encoding.left(64))));
        return false;
    }
    if (m_headRequest || m_statusCode == HttpStatus::NoContent || m_statusCode == HttpStatus::NotModified) {
        finish();
        return false;
    }
    if (header("transfer-encoding").toLower().contains("chunked")) {
        m_chunked = true;
        m_state = State::ChunkSize;
        return true;
    }
    const QByteArray length = header("content-length");
    if (!length.isEmpty()) {
        bool ok = false;
        m_remaining = length.toLongLong(&ok);
        if (!ok || m_remaining < 0) {
            fail(Failure::BadHead, QNetworkReply::ProtocolFailure, QStringLiteral("bad content length"));
            return false;
        }
        if (m_remaining > m_maxBody) {
            fail(Failure::BodyTooLarge, QNetworkReply::ProtocolFailure, QStringLiteral("body too large"));
            return false;
        }
        // A declared length within the cap is taken at once instead of by doublings.
        m_body.reserve(int(m_remaining));
        if (m_remaining == 0) {
            finish();
            return false;
        }
    }
    m_state = State::Body;
    return true;
}

void HttpExchange::socketError()
{
    if (!m_socket || m_state == State::Done)
        return;
    // A body that runs until the close ends with it.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError) {
        socketClosed();
        return;
    }
    QString text = m_socket->errorString();
    if (m_socket->error() == QAbstractSocket::SslHandshakeFailedError && !m_tlsReason.isEmpty())
        text = QStringLiteral("TLS handshake refused: %1").arg(m_tlsReason);
    fail(Failure::Transport, networkError(m_socket->error()), text);
}

// The certificate's faults, kept for the failure that follows them.
void HttpExchange::tlsRefused(const QList<QSslError>& errors)
{
    QStringList reasons;
    for (const QSslError& error : errors)
        reasons.append(error.errorString());
    reasons.removeDuplicates();
    m_tlsReason = reasons.join(QStringLiteral("; "));
}

void HttpExchange::socketClosed()
{
    if (!m_socket || m_state == State::Done)
        return;
    readSome();
    if (m_state == State::Done)
        return;
    if (m_state == State::Body && m_remaining < 0) {
        finish();
        return;
    }
    fail(Failure::Transport, QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
}

void HttpExchange::finish()
{
    m_state = State::Done;
    m_code = statusError(m_statusCode);
    m_pending = QByteArray();
    m_pendingStart = m_lineScan = 0;
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    emit finishedSignal();
}

void HttpExchange::fail(Failure why, QNetworkReply::NetworkError error, const QString& text)
{
    if (m_state == State::Done)
        return;
    m_state = State::Done;
    m_failed = why;
    m_code = error;
    m_errorText = text;
    m_pending = QByteArray();
    m_pendingStart = m_lineScan = 0;
    if (why == Failure::BodyTooLarge || why == Failure::Encoded)
        m_body = QByteArray();
    // Closing here drops the connection itself: nothing more of it is read.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
    }
    emit finishedSignal();
}

} // namespace Orvanta
