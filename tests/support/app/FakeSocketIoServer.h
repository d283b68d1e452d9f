#pragma once

#include "FakeRestService.h"
#include "FakeWebSocketServer.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUrl>

namespace OrvantaTest {

// The service's Socket.IO 0.9 endpoint on one port of 127.0.0.1: the handshake POST on
// "/sio/1/" (answered with "<sid>:25:60:websocket" unless scripted otherwise through http())
// and the web-socket upgrade on "/sio/1/websocket/<sid>". A new connection is greeted with the
// connect packet "1::" unless that is switched off.
class FakeSocketIoServer : public QObject
{
    Q_OBJECT
public:
    static const QString endpointPath; // "/sio/1/"

    explicit FakeSocketIoServer(QObject* parent = nullptr);

    bool listen(quint16 port = 0);
    // The endpoint the client is given: http://127.0.0.1:<port>/sio/1/
    QUrl url() const;

    // Session id of the standing handshake reply.
    void setSessionId(const QString& sid);
    void setGreeting(bool sendConnectPacket) { m_greet = sendConnectPacket; }
    // Web-socket connections answered by hand: ws().sendRawFrame writes their frames.
    void setRaw(bool raw) { m_raw = raw; }
    // Web-socket upgrades taken and never answered (an opening handshake that hangs).
    void setAnswerUpgrades(bool answer) { m_answerUpgrades = answer; }
    int unansweredUpgrades() const { return m_unanswered; }

    FakeRestService& http() { return m_http; }
    FakeWebSocketServer& ws() { return m_ws; }
    int handshakeCount() const { return m_http.requestsTo(endpointPath).size(); }

    void sendPacket(const QString& packet, int frameSize = 0) { m_ws.sendText(packet, frameSize); }
    void sendConnect() { sendPacket(QStringLiteral("1::")); }
    void sendHeartbeat() { sendPacket(QStringLiteral("2::")); }
    void sendDisconnect() { sendPacket(QStringLiteral("0::")); }
    // An event packet "5:::" with {"name": name, "args": args}.
    void sendEvent(const QString& name, const QJsonValue& args);
    // The events the clients sent (packets of type 5), as {"name", "args"} objects, in order.
    QList<QJsonObject> receivedEvents() const;
    // Sends "2::" every interval while a client is connected; 0 stops.
    void setHeartbeatInterval(int ms);

private:
    FakeRestService m_http;
    FakeWebSocketServer m_ws;
    QTimer m_heartbeat;
    bool m_greet = true;
    bool m_raw = false;
    bool m_answerUpgrades = true;
    int m_unanswered = 0;
};

} // namespace OrvantaTest
