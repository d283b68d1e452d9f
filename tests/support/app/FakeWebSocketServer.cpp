#include "FakeWebSocketServer.h"

#include "Loopback.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace OrvantaTest {

FakeWebSocketServer::FakeWebSocketServer(QObject* parent)
    : QObject(parent)
    , m_server(QStringLiteral("fake"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::onNewConnection);
}

FakeWebSocketServer::~FakeWebSocketServer()
{
    for (QTcpSocket* socket : qAsConst(m_raw))
        socket->disconnect(this);
    const auto clients = m_clients;
    m_clients.clear();
    for (QWebSocket* client : clients) {
        client->disconnect(this);
        client->abort();
        delete client;
    }
}

bool FakeWebSocketServer::listen()
{
    return m_server.listen(QHostAddress::LocalHost, 0);
}

quint16 FakeWebSocketServer::port() const
{
    return m_server.serverPort();
}

QUrl FakeWebSocketServer::url(const QString& path) const
{
    return loopbackUrl(QStringLiteral("ws"), port(), path);
}

void FakeWebSocketServer::adopt(QTcpSocket* socket)
{
    m_server.handleConnection(socket);
}

void FakeWebSocketServer::adoptRaw(QTcpSocket* socket)
{
    const QByteArray request = socket->readAll();
    QByteArray key;
    for (const QByteArray& line : request.split('\n')) {
        if (line.toLower().startsWith("sec-websocket-key:"))
            key = line.mid(line.indexOf(':') + 1).trimmed();
    }
    const QByteArray accept =
        QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
    socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Accept: "
                  + accept + "\r\n\r\n");
    socket->setParent(this);
    ++m_rawAccepted;
    m_raw.append(socket);
    if (m_rawReading) {
        // What the client says (its close frame included) is read and dropped.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    } else {
        // Little is taken off the wire, and none of it is ever read.
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        socket->setReadBufferSize(4096);
    }
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_raw.removeAll(socket);
        socket->deleteLater();
    });
}

void FakeWebSocketServer::sendRawFrame(const QByteArray& frame)
{
    for (QTcpSocket* socket : qAsConst(m_raw)) {
        socket->write(frame);
        socket->flush();
    }
}

void FakeWebSocketServer::floodRaw(const QByteArray& frame, qint64 totalBytes)
{
    QByteArray batch;
    while (batch.size() < 64 * 1024)
        batch += frame;
    for (QTcpSocket* socket : qAsConst(m_raw)) {
        auto sent = std::make_shared<qint64>(0);
        auto more = [socket, batch, sent, totalBytes] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * batch.size()
                   && *sent < totalBytes) {
                socket->write(batch);
                *sent += batch.size();
            }
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }
}

QByteArray FakeWebSocketServer::frame(quint8 opcode, const QByteArray& payload, bool final)
{
    QByteArray bytes;
    bytes.append(char((final ? 0x80 : 0x00) | (opcode & 0x0f)));
    const quint64 size = quint64(payload.size());
    if (size < 126) {
        bytes.append(char(size));
    } else if (size < 65536) {
        bytes.append(char(126));
        bytes.append(char(size >> 8));
        bytes.append(char(size & 0xff));
    } else {
        bytes.append(char(127));
        for (int shift = 56; shift >= 0; shift -= 8)
            bytes.append(char((size >> shift) & 0xff));
    }
    return bytes + payload;
}

void FakeWebSocketServer::sendText(const QString& message, int frameSize)
{
    for (QWebSocket* client : qAsConst(m_clients)) {
        if (frameSize > 0)
            client->setOutgoingFrameSize(quint64(frameSize));
        client->sendTextMessage(message);
        client->flush();
    }
}

void FakeWebSocketServer::dropAll()
{
    const auto clients = m_clients;
    for (QWebSocket* client : clients)
        client->abort();
    const auto raw = m_raw;
    for (QTcpSocket* socket : raw)
        socket->abort();
}

void FakeWebSocketServer::closeAll(QWebSocketProtocol::CloseCode code)
{
    const auto clients = m_clients;
    for (QWebSocket* client : clients)
        client->close(code);
}

bool FakeWebSocketServer::waitForAccepted(int n, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return m_accepted >= n; }, timeoutMs);
}

bool FakeWebSocketServer::waitForReceived(int n, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return m_received.size() >= n; }, timeoutMs);
}

bool FakeWebSocketServer::waitForNoConnection(int timeoutMs) const
{
    return QTest::qWaitFor([&] { return m_clients.isEmpty(); }, timeoutMs);
}

void FakeWebSocketServer::onNewConnection()
{
    while (QWebSocket* client = m_server.nextPendingConnection()) {
        ++m_accepted;
        m_clients.append(client);
        m_requestUrls.append(client->requestUrl());
        connect(client, &QWebSocket::textMessageReceived, this, [this](const QString& message) {
            m_received.append(message);
            emit textReceived(message);
        });
        connect(client, &QWebSocket::disconnected, this, [this, client] {
            m_clients.removeAll(client);
            client->deleteLater();
        });
        emit clientConnected(client);
    }
}

qint64 waitingAtClose(const QStringList& logLines, const QString& channel)
{
    const QRegularExpression line(QRegularExpression::escape(channel)
                                  + QStringLiteral(": the peer does not read \\((\\d+) bytes wait to be sent\\)"));
    for (const QString& text : logLines) {
        const QRegularExpressionMatch match = line.match(text);
        if (match.hasMatch())
            return match.captured(1).toLongLong();
    }
    return -1;
}

void addUnhealthyPeerRows(const QString& channel)
{
    QTest::addColumn<bool>("reads");
    QTest::addColumn<QByteArray>("flood");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("silent") << true << QByteArray() << channel + QStringLiteral(": nothing received");
    QTest::newRow("pings, never reads") << false << FakeWebSocketServer::frame(0x9, QByteArray(125, 'p'))
                                        << channel + QStringLiteral(": the peer does not read");
}

} // namespace OrvantaTest
