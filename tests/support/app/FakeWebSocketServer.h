#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>
#include <QWebSocketServer>

class QTcpSocket;
class QWebSocket;

namespace OrvantaTest {

// A plain web-socket server on 127.0.0.1 (the profit and push channels), or the web-socket half
// of another fake that hands it upgraded connections. Records what the clients send and can
// drop or close their connections.
class FakeWebSocketServer : public QObject
{
    Q_OBJECT
public:
    explicit FakeWebSocketServer(QObject* parent = nullptr);
    ~FakeWebSocketServer() override;

    bool listen();
    quint16 port() const;
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // Takes a connection whose upgrade request has not been read yet.
    void adopt(QTcpSocket* socket);
    // The same, answered by hand: the peer then gets only what sendRawFrame writes, byte for byte,
    // so it can send what the Qt server never would (a message that never ends, reserved opcodes).
    void adoptRaw(QTcpSocket* socket);
    void sendRawFrame(const QByteArray& frame);
    // Raw connections adopted from now on read nothing the client sends (a peer that stopped
    // reading), so what the client writes piles up on its side.
    void setRawReading(bool reading) { m_rawReading = reading; }
    // Writes the frame to every raw connection again and again, as fast as the client takes it,
    // until that connection closes or totalBytes went out to it.
    void floodRaw(const QByteArray& frame, qint64 totalBytes);
    int rawConnections() const { return m_raw.size(); }
    int rawAccepted() const { return m_rawAccepted; }
    // An unmasked server frame.
    static QByteArray frame(quint8 opcode, const QByteArray& payload, bool final = true);

    int openConnections() const { return m_clients.size(); }
    int acceptedConnections() const { return m_accepted; }
    // The request URL of every accepted connection, in order.
    QList<QUrl> requestUrls() const { return m_requestUrls; }
    QStringList received() const { return m_received; }
    void clearReceived() { m_received.clear(); }

    // Sends to every open connection; a positive frameSize splits the message into frames.
    void sendText(const QString& message, int frameSize = 0);
    // Cuts the TCP connections without a closing handshake.
    void dropAll();
    void closeAll(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);

    bool waitForAccepted(int n, int timeoutMs = 5000) const;
    bool waitForReceived(int n, int timeoutMs = 5000) const;
    bool waitForNoConnection(int timeoutMs = 5000) const;

signals:
    void clientConnected(QWebSocket* socket);
    void textReceived(const QString& message);

private:
    void onNewConnection();

    QWebSocketServer m_server;
    QList<QWebSocket*> m_clients;
    QList<QUrl> m_requestUrls;
    QStringList m_received;
    int m_accepted = 0;
    QList<QTcpSocket*> m_raw;
    int m_rawAccepted = 0;
    bool m_rawReading = true;
};

// A connection whose peer stopped reading is closed once more than a MiB waits to be sent, past it
// by what one turn of the event loop answers: on loopback a few hundred KiB, far below 12 MiB.
constexpr qint64 SendBoundLow = 1024 * 1024;
constexpr qint64 SendBoundHigh = 12 * 1024 * 1024;
// What waited to be sent when the channel's connection was closed for it, read from the log
// line; -1 without one.
qint64 waitingAtClose(const QStringList& logLines, const QString& channel);

// Rows "reads", "flood" and "logLine" of a channel's unhealthy peers; `channel` starts its log
// lines. A silent peer answers the upgrade, then says nothing, not even a pong (also a half-open
// connection); the other makes the client answer pings while it reads nothing of it.
void addUnhealthyPeerRows(const QString& channel);

} // namespace OrvantaTest
