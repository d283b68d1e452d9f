#include "FakeWebSocketServer.h"

#include "Loopback.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

namespace OrvantaTest {

FakeWebSocketServer::FakeWebSocketServer(QObject* parent)
    : QObject(parent)
    , m_server(QStringLiteral("fake"), QWebSocketServer::NonSecureMode)
{
    connect(&m_server, &QWebSocketServer::newConnection, this, &FakeWebSocketServer::onNewConnection);
}

FakeWebSocketServer::~FakeWebSocketServer()
{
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

} // namespace OrvantaTest
