#include "FakeSocketIoServer.h"

#include "api/SocketIOClient.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QWebSocket>

namespace OrvantaTest {

const QString FakeSocketIoServer::endpointPath = QStringLiteral("/sio/1/");

FakeSocketIoServer::FakeSocketIoServer(QObject* parent)
    : QObject(parent)
{
    setSessionId(QStringLiteral("abc"));
    m_http.setUpgradeHandler(endpointPath + QStringLiteral("websocket/"), [this](QTcpSocket* socket) {
        if (!m_answerUpgrades) {
            // Kept until the client goes; nothing is ever read or sent.
            ++m_unanswered;
            socket->setParent(this);
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            return;
        }
        m_raw ? m_ws.adoptRaw(socket) : m_ws.adopt(socket);
    });
    connect(&m_ws, &FakeWebSocketServer::clientConnected, this, [this](QWebSocket* client) {
        if (m_greet) {
            client->sendTextMessage(QStringLiteral("1::"));
            client->flush();
        }
    });
    connect(&m_heartbeat, &QTimer::timeout, this, [this] { sendHeartbeat(); });
}

bool FakeSocketIoServer::listen(quint16 port)
{
    return m_http.listen(port);
}

QUrl FakeSocketIoServer::url() const
{
    return m_http.url(endpointPath);
}

void FakeSocketIoServer::setSessionId(const QString& sid)
{
    FakeRestService::Reply reply;
    reply.contentType = "text/plain";
    reply.body = sid.toUtf8() + ":25:60:websocket";
    m_http.setReply(endpointPath, reply);
}

void FakeSocketIoServer::sendEvent(const QString& name, const QJsonValue& args)
{
    const QJsonObject event{{QStringLiteral("name"), name}, {QStringLiteral("args"), args}};
    sendPacket(QStringLiteral("5:::") + QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact)));
}

QList<QJsonObject> FakeSocketIoServer::receivedEvents() const
{
    QList<QJsonObject> events;
    for (const QString& text : m_ws.received()) {
        const Orvanta::SocketIOClient::Packet packet = Orvanta::SocketIOClient::Packet::parse(text);
        if (packet.type == Orvanta::SocketIOClient::PacketType::Event)
            events << QJsonDocument::fromJson(packet.data.toUtf8()).object();
    }
    return events;
}

void FakeSocketIoServer::setHeartbeatInterval(int ms)
{
    if (ms <= 0) {
        m_heartbeat.stop();
        return;
    }
    m_heartbeat.start(ms);
}

} // namespace OrvantaTest
