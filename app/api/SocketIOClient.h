#pragma once

#include "api/ServiceLimits.h"
#include "core/TaskThread.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebSocket>

#include <QMutex>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace Orvanta {

class DownloadManager;
class OutgoingBound;
class ReconnectPolicy;

// Client of the service's Socket.IO 0.9 endpoint (protocol revision 1): an HTTP handshake for
// a session id, then a web socket carrying "type:id:endpoint:data" packets. Answers heartbeats
// and reconnects by itself while it is open, one reconnect period after each loss.
class SocketIOClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultReconnectMs = 20000;
    static constexpr int defaultHeartbeatMs = 60000;
    static constexpr qint64 DefaultDeliverySliceMs = 10;
    // How long the packets of one turn of the event loop may keep the window's thread once they
    // are that many: a peer that floods past both (connect packets, no-ops) is cut off like any
    // other loss. A few large events take their time.
    static constexpr qint64 DefaultPacketTurnMs = 50;
    static constexpr int DefaultPacketTurnFrames = 1000;

    // The protocol's packet types, by their numbers on the wire.
    enum class PacketType : quint8 {
        Disconnect = 0,
        Connect = 1,
        Heartbeat = 2,
        Message = 3,
        JsonMessage = 4,
        Event = 5,
        Ack = 6,
        Error = 7,
        Noop = 8,
    };
    static constexpr PacketType LastPacketType = PacketType::Noop;

    struct Packet
    {
        // A packet whose type field is not a decimal number of the protocol's range is not valid
        // and is ignored.
        bool valid = false;
        PacketType type = PacketType::Disconnect;
        QString id;
        QString endpoint;
        QString data;

        static Packet parse(const QString& text);
        QString toString() const;
    };

    // Tests shorten the two intervals.
    explicit SocketIOClient(const QUrl& url, int reconnectMs = defaultReconnectMs,
                            int heartbeatMs = defaultHeartbeatMs);
    ~SocketIOClient() override;

    // The web-socket URL of a session: the endpoint's path + "websocket/" + id, http(s) -> ws(s).
    static QUrl webSocketUrl(const QUrl& serverUrl, const QString& sessionId);

    // Runs on the parsing thread on each event before the GUI thread sees it: it keeps what the
    // receiver uses, so a large event is walked and freed off the GUI thread. Set before open().
    using EventFilter = std::function<QJsonObject(const QJsonObject&)>;
    void setEventFilter(EventFilter filter) { eventFilter = std::move(filter); }

    // Ends the decoding for good: events waiting to be parsed or delivered are dropped and a parse
    // still running is waited for (bounded as at the quit). Runs at the quit, before the exit
    // destroys what the event filter reads.
    void stopDecoding();
    bool decodingStopped() const { return stopped.load(); }

    // For tests: how long one turn hands parsed events on (each turn hands on one at least).
    static void setDeliverySliceForTests(qint64 ms);
    static void setPacketTurnForTests(qint64 ms, int frames);
    // For tests: the reconnects, and a shorter handshake time-out.
    ReconnectPolicy& reconnectPolicy() { return *reconnect; }
    void setHandshakeTimeout(int msec);

public slots:
    void open();
    void close();
    void tryConnect();
    void init(uint status, QByteArray body, QVariant userData);
    void sendJson(const QJsonObject& object);
    void sendMessage(const QString& message);
    void emitJson(const QJsonObject& object);
    void updateProxy();

signals:
    void connectedSignal();
    void disconnectedSignal();
    void errorSignal();
    void messageSignal(QString data);
    void jsonSignal(QJsonObject object);

private slots:
    void connected();
    void disconnected();
    void error(QAbstractSocket::SocketError e);
    void textFrameReceived(const QString& frame, bool isLastFrame);

private:
    void handlePacket();
    // Event packets are parsed on a thread of their own, one at a time and in order; the GUI
    // thread only receives the parsed object.
    void decodeEvent(PacketType type, QString data);
    struct Decoded
    {
        bool isObject = false;
        PacketType type = PacketType::Disconnect;
        QJsonObject object;
    };
    // Hands parsed events to the receiver a slice of time at a time: a flood never keeps the
    // GUI thread from its other work (heartbeats, input, painting) for long.
    void deliverDecoded();
    // The session is over: the socket goes and the next attempt waits its turn.
    void lost();

    QUrl serverUrl;
    QWebSocket socket;
    QString sessionId;
    QString frameBuffer;
    ReconnectPolicy* reconnect;
    QTimer heartbeatTimer;
    std::unique_ptr<DownloadManager> handshake;
    TaskThread decoder;
    // Kibicharacters of event text the parsing thread may have waiting.
    QSemaphore parseRoom{int(ServiceLimits::MaxWaitingEventText / ServiceLimits::KiB)};
    EventFilter eventFilter;
    std::atomic<bool> stopped{false};
    // Parsed on the decoder's thread, waiting for the GUI thread.
    QMutex decodedLock;
    std::deque<Decoded> decoded;
    bool deliveryPosted = false;
    // Since when the packets of this turn of the event loop are handled; invalid between turns.
    QElapsedTimer packetTurn;
    int packetTurnFrames = 0;
    // What waits to be sent on the current connection.
    QPointer<OutgoingBound> outgoing;
    // The connect packet was handled on this connection: sign-on runs once per connection.
    bool joined = false;
    bool repeatedJoinLogged = false;
    // Between open() and close(): only then may the timers and errors start new attempts.
    bool active = false;
};

} // namespace Orvanta
