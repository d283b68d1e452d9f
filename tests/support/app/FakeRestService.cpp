#include "FakeRestService.h"

#include "Loopback.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace OrvantaTest {

const QString FakeRestService::collectorPath = QStringLiteral("/collect");

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

QString FakeRestService::Request::path() const
{
    return QUrl::fromEncoded(target).path();
}

FakeRestService::FakeRestService(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeRestService::onNewConnection);
}

FakeRestService::~FakeRestService()
{
    dropPendingConnections();
}

bool FakeRestService::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

quint16 FakeRestService::port() const
{
    return m_server.serverPort();
}

QUrl FakeRestService::url(const QString& path) const
{
    return loopbackUrl(QStringLiteral("http"), port(), path);
}

void FakeRestService::setReply(const QString& path, const Reply& reply)
{
    m_replies.insert(path, reply);
}

void FakeRestService::enqueueReply(const QString& path, const Reply& reply)
{
    m_queued[path].enqueue(reply);
}

void FakeRestService::setResponder(const QString& pathPrefix, Responder responder)
{
    m_responders.append({pathPrefix, std::move(responder)});
}

void FakeRestService::setUpgradeHandler(const QString& pathPrefix, UpgradeHandler handler)
{
    m_upgradeHandlers.append({pathPrefix, std::move(handler)});
}

void FakeRestService::holdUpgrades(const QString& pathPrefix)
{
    setUpgradeHandler(pathPrefix, [this](QTcpSocket* socket) {
        ++m_held;
        m_pending.append(socket);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    });
}

QList<FakeRestService::Request> FakeRestService::requestsTo(const QString& path) const
{
    QList<Request> result;
    for (const Request& request : m_requests) {
        if (request.path() == path)
            result.append(request);
    }
    return result;
}

bool FakeRestService::waitForRequestsTo(const QString& path, int n, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return requestsTo(path).size() >= n; }, timeoutMs);
}

void FakeRestService::releaseHeld()
{
    const auto held = m_heldReplies;
    m_heldReplies.clear();
    for (const auto& [socket, reply] : held) {
        if (socket)
            answer(socket, reply);
    }
}

void FakeRestService::dropPendingConnections()
{
    const auto pending = m_pending;
    m_pending.clear();
    for (const QPointer<QTcpSocket>& socket : pending) {
        if (socket)
            socket->abort();
    }
}

FakeRestService::Reply FakeRestService::json(int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

FakeRestService::Reply FakeRestService::foreignPage(int status)
{
    Reply page;
    page.status = status;
    page.contentType = "text/html; charset=utf-8";
    page.body = "<!DOCTYPE html>\n<html><head><title>Welcome</title></head>"
                "<body><p>Please accept the terms to use the network.</p></body></html>\n";
    if (status >= 300 && status < 400)
        page.extraHeaders = {"Location: http://portal.invalid/login?continue=1"};
    return page;
}

QList<QPair<QString, QString>> FakeRestService::formItems(const QByteArray& body)
{
    QList<QPair<QString, QString>> items;
    for (const QByteArray& item : body.split('&')) {
        if (item.isEmpty())
            continue;
        const int eq = item.indexOf('=');
        const QByteArray key = eq < 0 ? item : item.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : item.mid(eq + 1);
        auto decode = [](QByteArray text) {
            return QString::fromUtf8(QByteArray::fromPercentEncoding(text.replace('+', ' ')));
        };
        items.append({decode(key), decode(value)});
    }
    return items;
}

void FakeRestService::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_pending.append(socket);
        if (!m_reading) {
            socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
            socket->setReadBufferSize(4096);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

// The request is only peeked at until it is complete, so that an upgrade can be handed over
// with every byte still in the socket.
void FakeRestService::onReadyRead(QTcpSocket* socket)
{
    const QByteArray data = socket->peek(socket->bytesAvailable());
    const int headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;

    Request request;
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }

    const QString path = request.path();
    if (request.header("upgrade").toLower() == "websocket") {
        for (const auto& handler : m_upgradeHandlers) {
            if (path.startsWith(handler.first)) {
                disconnect(socket, nullptr, this, nullptr);
                m_pending.removeAll(socket);
                handler.second(socket);
                return;
            }
        }
    }

    const int bodyLength = request.header("content-length").toInt();
    if (data.size() < headerEnd + 4 + bodyLength)
        return;
    socket->read(headerEnd + 4);
    request.body = socket->read(bodyLength);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);

    m_requests.append(request);
    emit requestReceived(request);

    const Reply reply = replyFor(request);
    if (reply.neverAnswer)
        return;
    if (reply.held) {
        m_heldReplies.append({QPointer<QTcpSocket>(socket), reply});
        return;
    }
    if (reply.delayMs > 0) {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(reply.delayMs, this, [this, guard, reply] {
            if (guard)
                answer(guard, reply);
        });
    } else {
        answer(socket, reply);
    }
}

FakeRestService::Reply FakeRestService::replyFor(const Request& request)
{
    const QString path = request.path();
    auto queued = m_queued.find(path);
    if (queued != m_queued.end() && !queued->isEmpty())
        return queued->dequeue();
    for (const auto& responder : qAsConst(m_responders)) {
        if (path.startsWith(responder.first))
            return responder.second(request);
    }
    if (m_replies.contains(path))
        return m_replies.value(path);
    Reply notFound;
    notFound.status = 404;
    notFound.body = R"({"error":"NotFound"})";
    return notFound;
}

void FakeRestService::answer(QTcpSocket* socket, const Reply& reply)
{
    m_pending.removeAll(socket);
    if (!reply.raw.isEmpty()) {
        socket->write(reply.raw);
        if (reply.keepOpen)
            m_pending.append(socket);
        else
            socket->disconnectFromHost();
        return;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    response += "Content-Type: " + reply.contentType + "\r\n";
    for (const QByteArray& header : reply.extraHeaders)
        response += header + "\r\n";
    using Head = Reply::EndlessHead;
    switch (reply.endlessHead) {
    case Head::None: break;
    case Head::StatusLine: sendEndless(socket, "HTTP/1.1 200 ", QByteArray(4096, 'x')); return;
    case Head::HeaderLine: sendEndless(socket, response + "X-Filler: ", QByteArray(4096, 'x')); return;
    case Head::HeaderFields: {
        QByteArray field;
        for (int i = 0; i < 64; ++i)
            field += "X-Filler: " + QByteArray(50, 'x') + "\r\n";
        sendEndless(socket, response, field);
        return;
    }
    case Head::ChunkSizeLine:
        sendEndless(socket, response + "Transfer-Encoding: chunked\r\n\r\n", QByteArray(4096, '0'));
        return;
    }
    if (reply.endless) {
        const QByteArray body = reply.body.isEmpty() ? QByteArray(64 * 1024, ' ') : reply.body;
        const QByteArray chunk = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
        sendEndless(socket, response + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n", chunk);
        return;
    }
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += "Connection: close\r\n\r\n";
    if (reply.trickleBytes > 0) {
        socket->write(response);
        m_pending.append(socket);
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<int>(0);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, sent, reply] {
            socket->write(reply.body.mid(*sent, reply.trickleBytes));
            *sent += reply.trickleBytes;
            if (*sent >= reply.body.size()) {
                timer->stop();
                m_pending.removeAll(socket);
                socket->disconnectFromHost();
            }
        });
        timer->start(reply.trickleMs);
        return;
    }
    if (reply.stallAfter >= 0) {
        socket->write(response + reply.body.left(reply.stallAfter));
        m_pending.append(socket);
        return;
    }
    response += reply.body;
    socket->write(response);
    socket->disconnectFromHost();
}

// Another piece whenever the last one has left, so memory here stays flat.
void FakeRestService::sendEndless(QTcpSocket* socket, const QByteArray& start, const QByteArray& repeated)
{
    socket->write(start);
    auto more = [this, socket, repeated] {
        if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > repeated.size())
            return;
        socket->write(repeated);
        m_endlessSent += repeated.size();
    };
    connect(socket, &QTcpSocket::bytesWritten, this, more);
    more();
    m_pending.append(socket);
}

int FakeRestService::openPendingConnections() const
{
    int open = 0;
    for (const QPointer<QTcpSocket>& socket : m_pending)
        open += socket && socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return open;
}

} // namespace OrvantaTest
