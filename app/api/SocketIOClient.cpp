#include "api/SocketIOClient.h"

#include "api/DownloadManager.h"
#include "api/ExactJson.h"
#include "api/NetworkEnvironment.h"
#include "api/OpeningGuard.h"
#include "api/OutgoingBound.h"
#include "api/ReconnectPolicy.h"
#include "api/ServiceLimits.h"
#include "core/Logger.h"
#include "core/QuitWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkProxy>

namespace Orvanta {

namespace {

// Shared by every client of the process; the first event packet carries the id 1.
quint32 nextPacketId = 0;

// How long one turn of the GUI thread hands parsed events on before it lets other work in (input,
// painting, a window manager's ping): short, so that a flood costs the window no visible wait.
std::atomic<qint64> deliverySliceMs{SocketIOClient::DefaultDeliverySliceMs};
std::atomic<qint64> packetTurnMs{SocketIOClient::DefaultPacketTurnMs};
std::atomic<int> packetTurnFrameLimit{SocketIOClient::DefaultPacketTurnFrames};

} // namespace

SocketIOClient::Packet SocketIOClient::Packet::parse(const QString& text)
{
    Packet packet;
    const int first = text.indexOf(QLatin1Char(':'));
    // Decimal digits only: "", "-1" or " 1" would otherwise read as 0, the disconnect packet.
    const QString type = text.left(first);
    bool digits = !type.isEmpty();
    for (const QChar c : type)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const uint number = digits ? type.toUInt(&ok) : 0;
    ok = ok && number <= uint(LastPacketType);
    packet.valid = ok;
    packet.type = ok ? PacketType(number) : PacketType::Disconnect;
    if (first < 0)
        return packet;
    const int second = text.indexOf(QLatin1Char(':'), first + 1);
    packet.id = text.mid(first + 1, second < 0 ? -1 : second - first - 1);
    if (second < 0)
        return packet;
    const int third = text.indexOf(QLatin1Char(':'), second + 1);
    packet.endpoint = text.mid(second + 1, third < 0 ? -1 : third - second - 1);
    if (third >= 0)
        packet.data = text.mid(third + 1);
    return packet;
}

QString SocketIOClient::Packet::toString() const
{
    return QStringLiteral("%1:%2:%3:%4").arg(int(type)).arg(id, endpoint, data);
}

SocketIOClient::SocketIOClient(const QUrl& url, int reconnectMs, int heartbeatMs)
    : serverUrl(url)
    , socket(QString(), QWebSocketProtocol::Version13)
    , reconnect(new ReconnectPolicy(reconnectMs, this))
    , handshake(std::make_unique<DownloadManager>(url, QVariant(), 0, QByteArray()))
    , decoder(QStringLiteral("service events"),
              tr("Balances and mining statistics from the service are read on the window's thread, which may slow "
                 "it"))
{
    heartbeatTimer.setInterval(heartbeatMs);
    heartbeatTimer.setSingleShot(true);

    connect(&socket, &QWebSocket::connected, this, &SocketIOClient::connected);
    connect(&socket, &QWebSocket::disconnected, this, &SocketIOClient::disconnected);
    connect(&socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &SocketIOClient::error);
    connect(&socket, &QWebSocket::textFrameReceived, this, &SocketIOClient::textFrameReceived);
    // Handshakes start one period apart, however each failed: a handshake that times out is no
    // reason to wait its time-out on top of the period.
    reconnect->setPeriodFromAttemptStart(true);
    connect(reconnect, &ReconnectPolicy::retrySignal, this, &SocketIOClient::tryConnect);
    connect(reconnect, &ReconnectPolicy::openingTimedOutSignal, this, [this] {
        Logger::warning(QString(), QStringLiteral("WS API opening timed out"));
        handshake->abort();
        lost();
    });
    connect(&heartbeatTimer, &QTimer::timeout, this, [this] {
        Logger::warning(QString(), QStringLiteral("WS API heartbeat missed"));
        lost();
    });
    connect(handshake.get(), &DownloadManager::finishedSignal, this, &SocketIOClient::init);
    connect(&NetworkEnvironment::instance(), &NetworkEnvironment::updateProxySignal, this,
            &SocketIOClient::updateProxy);

    // The filter reads the receiver's data, which the exit destroys after the loop ended.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &SocketIOClient::stopDecoding, Qt::DirectConnection);
    socket.setProxy(QNetworkProxy::applicationProxy());
    socket.setMaxAllowedIncomingFrameSize(ServiceLimits::MaxSocketIoMessage);
    socket.setMaxAllowedIncomingMessageSize(ServiceLimits::MaxSocketIoMessage);
}

SocketIOClient::~SocketIOClient()
{
    socket.disconnect(this);
    // A parse still running posts to this object: it ends first.
    stopDecoding();
}

void SocketIOClient::stopDecoding()
{
    stopped = true;
    decoder.stop("WS API decoder");
    const QMutexLocker lock(&decodedLock);
    decoded.clear();
}

void SocketIOClient::setHandshakeTimeout(int msec)
{
    handshake->setTimeout(msec);
}

QUrl SocketIOClient::webSocketUrl(const QUrl& serverUrl, const QString& sessionId)
{
    QUrl url(serverUrl);
    url.setPath(serverUrl.path(QUrl::FullyDecoded) + QStringLiteral("websocket/") + sessionId);
    if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    else if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    return url;
}

void SocketIOClient::open()
{
    active = true;
    tryConnect();
}

// A closed channel stays closed: no timer, no handshake in flight, until open() again.
void SocketIOClient::close()
{
    active = false;
    reconnect->stop();
    heartbeatTimer.stop();
    handshake->abort();
    socket.close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void SocketIOClient::tryConnect()
{
    if (!active)
        return;
    reconnect->attemptStarted();
    Logger::info(QString(), QStringLiteral("Connecting to WS API server..."));
    handshake->post();
}

void SocketIOClient::init(uint status, QByteArray body, QVariant userData)
{
    Q_UNUSED(status)
    Q_UNUSED(userData)
    if (!active)
        return;
    const QStringList fields = QString::fromUtf8(body).split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (fields.size() != 4) {
        reconnect->failed();
        return;
    }
    sessionId = fields.first();
    joined = false;
    repeatedJoinLogged = false;
    socket.open(webSocketUrl(serverUrl, sessionId));
    OpeningGuard::watch(&socket, QStringLiteral("WS API"));
    outgoing = OutgoingBound::watch(&socket, QStringLiteral("WS API"));
}

void SocketIOClient::connected()
{
    joined = false;
    repeatedJoinLogged = false;
    reconnect->connected();
    heartbeatTimer.start();
}

void SocketIOClient::lost()
{
    heartbeatTimer.stop();
    frameBuffer.clear();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.abort();
    if (active)
        reconnect->failed();
}

void SocketIOClient::disconnected()
{
    frameBuffer.clear();
    // Opening a new session over a live one is no loss: the web socket lets go of the old
    // connection's signals before it opens the new one, so no close of it arrives here.
    if (!active)
        return;
    // Closed by the peer, or by this side for a protocol error or an oversized message: either
    // way the channel comes back after the reconnect delay.
    Logger::warning(QString(),
                    QStringLiteral("WS API channel closed (%1 %2); reconnecting")
                        .arg(int(socket.closeCode()))
                        .arg(socket.closeReason().left(256)));
    heartbeatTimer.stop();
    reconnect->failed();
}

// Any error ends the attempt or the session; a close that follows it schedules nothing more.
void SocketIOClient::error(QAbstractSocket::SocketError e)
{
    Q_UNUSED(e)
    frameBuffer.clear();
    if (active && socket.state() == QAbstractSocket::UnconnectedState) {
        heartbeatTimer.stop();
        reconnect->failed();
    }
}

void SocketIOClient::setPacketTurnForTests(qint64 ms, int frames)
{
    packetTurnMs = ms;
    packetTurnFrameLimit = frames;
}

void SocketIOClient::textFrameReceived(const QString& frame, bool isLastFrame)
{
    // The web socket hands on every frame it holds in one turn: a flood of small packets would
    // keep the window's thread for seconds. Past the turn's time the peer is cut off.
    if (!packetTurn.isValid()) {
        packetTurn.start();
        packetTurnFrames = 0;
        QMetaObject::invokeMethod(
            this, [this] { packetTurn.invalidate(); }, Qt::QueuedConnection);
    } else if (++packetTurnFrames >= packetTurnFrameLimit.load() && packetTurn.elapsed() >= packetTurnMs.load()) {
        if (socket.state() == QAbstractSocket::UnconnectedState)
            return;
        Logger::warning(QString(),
                        QStringLiteral("WS API packets arrive faster than they are handled: connection closed"));
        lost();
        return;
    }
    frameBuffer += frame;
    if (!isLastFrame)
        return;
    handlePacket();
    frameBuffer.clear();
}

void SocketIOClient::handlePacket()
{
    const Packet packet = Packet::parse(frameBuffer);
    if (!packet.valid) {
        Logger::warning(QString(), QStringLiteral("WS API packet without a known type: ignored"));
        return;
    }
    switch (packet.type) {
    case PacketType::Disconnect:
        // The service ends the session: a close like any other, not a reason to come back at once.
        Logger::info(QString(), QStringLiteral("Disconnect event received"));
        lost();
        break;
    case PacketType::Connect:
        // Sign-on runs once per connection; a peer that repeats the packet gets one log line.
        if (joined) {
            if (!repeatedJoinLogged)
                Logger::warning(QString(), QStringLiteral("WS API connect packet on a joined connection: ignored"));
            repeatedJoinLogged = true;
            break;
        }
        joined = true;
        Logger::info(QString(), QStringLiteral("Succesfully connected to WS API server"));
        emit connectedSignal();
        break;
    case PacketType::Heartbeat:
        // Answered as the protocol answers it, whatever the peer put after the type.
        socket.sendTextMessage(QStringLiteral("%1::").arg(int(PacketType::Heartbeat)));
        if (outgoing)
            outgoing->check();
        heartbeatTimer.start();
        break;
    case PacketType::Message: emit messageSignal(packet.data); break;
    case PacketType::JsonMessage:
    case PacketType::Event: decodeEvent(packet.type, packet.data); break;
    case PacketType::Ack:
    case PacketType::Error:
    case PacketType::Noop: break;
    }
}

void SocketIOClient::decodeEvent(PacketType type, QString data)
{
    if (stopped)
        return;
    // Events arrive faster than they are parsed only from a flooding peer: past the bound the
    // channel closes like any other loss, which keeps memory bounded and the GUI thread free.
    const int room = int(data.size() / ServiceLimits::KiB) + 1;
    if (!parseRoom.tryAcquire(room)) {
        Logger::warning(QString(),
                        QStringLiteral("WS API events arrive faster than they are parsed: connection closed"));
        lost();
        return;
    }
    auto decode = [this, type, room, data = std::move(data)]() mutable {
        // Dropped from the queue at the quit, or started just before it: nothing more is read.
        if (stopped) {
            parseRoom.release(room);
            return;
        }
        // Balances keep every digit the service wrote.
        QJsonDocument document = ExactJson::parse(data.toUtf8());
        data = QString();
        const bool isObject = document.isObject();
        QJsonObject object = document.object();
        document = QJsonDocument();
        // What the filter leaves out is freed here, not on the GUI thread.
        if (eventFilter && !stopped)
            object = eventFilter(object);
        parseRoom.release(room);
        const QMutexLocker lock(&decodedLock);
        if (stopped)
            return;
        decoded.push_back({isObject, type, std::move(object)});
        if (deliveryPosted)
            return;
        deliveryPosted = true;
        QMetaObject::invokeMethod(this, &SocketIOClient::deliverDecoded, Qt::QueuedConnection);
    };
    // Without a thread of its own the event is still read, here: balances are never left unread.
    if (!decoder.post(decode))
        decode();
}

void SocketIOClient::setDeliverySliceForTests(qint64 ms)
{
    deliverySliceMs = ms;
}

void SocketIOClient::deliverDecoded()
{
    QElapsedTimer slice;
    slice.start();
    const qint64 sliceMs = deliverySliceMs.load();
    for (bool first = true;; first = false) {
        Decoded event;
        {
            const QMutexLocker lock(&decodedLock);
            if (decoded.empty()) {
                deliveryPosted = false;
                return;
            }
            // The rest waits for the next turn, posted behind what came meanwhile.
            if (!first && slice.elapsed() >= sliceMs) {
                QMetaObject::invokeMethod(this, &SocketIOClient::deliverDecoded, Qt::QueuedConnection);
                return;
            }
            event = std::move(decoded.front());
            decoded.pop_front();
        }
        if (!event.isObject)
            Logger::warning(QString(),
                            QStringLiteral("WS API packet of type %1 without a JSON object").arg(int(event.type)));
        emit jsonSignal(event.object);
    }
}

void SocketIOClient::sendJson(const QJsonObject& object)
{
    Packet packet;
    packet.type = PacketType::Event;
    packet.id = QString::number(++nextPacketId);
    packet.data = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    socket.sendTextMessage(packet.toString());
    if (outgoing)
        outgoing->check();
}

void SocketIOClient::sendMessage(const QString& message)
{
    Q_UNUSED(message)
}

void SocketIOClient::emitJson(const QJsonObject& object)
{
    Q_UNUSED(object)
}

void SocketIOClient::updateProxy()
{
    // An idle socket only takes the new proxy for its next opening; a live one starts over.
    const bool restart = socket.state() != QAbstractSocket::UnconnectedState && active;
    if (socket.state() != QAbstractSocket::UnconnectedState)
        close();
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    socket.setProxy(proxy);
    Logger::debug(
        QString(),
        QStringLiteral("WebSocket API Proxy: %1 %2:%3").arg(int(proxy.type())).arg(proxy.hostName()).arg(proxy.port()));
    if (restart)
        open();
}

} // namespace Orvanta
