#include "api/PushNotificationProducer.h"

#include "api/LivenessWatch.h"
#include "api/OutgoingBound.h"
#include "api/ReconnectPolicy.h"
#include "api/ServiceLimits.h"
#include "core/Logger.h"
#include "core/QuitWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

namespace Orvanta {

namespace {

void log(const QString& text)
{
    Logger::debug(QString(), text);
}

} // namespace

Worker::Worker(QWebSocket* socket)
    : socket(socket)
{
}

void Worker::open(const QUrl& server)
{
    socket->open(server);
    OutgoingBound::watch(socket, QStringLiteral("Push channel"));
}

void Worker::close()
{
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void Worker::abort()
{
    socket->abort();
}

void Worker::sendTextMessage(const QString& message)
{
    socket->sendTextMessage(message);
}

PushNotificationProducer::PushNotificationProducer(const QUrl& url, quint16 channel, qint64 reconnectDelay)
    : url(url)
    , channel(channel)
    , policy(new ReconnectPolicy(int(reconnectDelay), this))
{
    connect(policy, &ReconnectPolicy::retrySignal, this, &PushNotificationProducer::reconnect);
    connect(policy, &ReconnectPolicy::openingTimedOutSignal, this, [this] {
        log(QStringLiteral("Push Wsa opening timed out"));
        emit wsAbort();
        policy->failed();
    });
}

PushNotificationProducer::~PushNotificationProducer()
{
    if (!thread)
        return;
    // The socket and the worker belong to the push thread: they are released there, as its last
    // work before its event loop ends, and the thread is joined so that nothing runs after this.
    QWebSocket* pushSocket = socket;
    Worker* pushWorker = worker;
    QMetaObject::invokeMethod(
        pushWorker,
        [pushSocket, pushWorker] {
            pushSocket->disconnect();
            pushSocket->abort();
            delete pushSocket;
            delete pushWorker;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // A thread still running cannot be deleted: it is left to the end of the process.
    if (waitForThreadAtQuit(*thread, "Push channel"))
        delete thread;
}

void PushNotificationProducer::start()
{
    log(QStringLiteral("Start listen Push Wsa"));
    openConnection();
}

void PushNotificationProducer::openConnection()
{
    if (!socket) {
        thread = new QThread;
        socket = new QWebSocket(QString(), QWebSocketProtocol::Version13);
        socket->setMaxAllowedIncomingFrameSize(ServiceLimits::MaxPushMessage);
        socket->setMaxAllowedIncomingMessageSize(ServiceLimits::MaxPushMessage);
        new LivenessWatch(socket, QStringLiteral("Push channel"), livenessMs);
        socket->moveToThread(thread);
        worker = new Worker(socket);
        worker->moveToThread(thread);

        connect(this, &PushNotificationProducer::wsOpen, worker, &Worker::open);
        connect(this, &PushNotificationProducer::wsStop, worker, &Worker::close);
        connect(this, &PushNotificationProducer::wsAbort, worker, &Worker::abort);
        connect(this, &PushNotificationProducer::wsSendMessage, worker, &Worker::sendTextMessage);
        connect(socket, &QWebSocket::connected, this, [this] { onConnected(); });
        connect(socket, &QWebSocket::disconnected, this, &PushNotificationProducer::onDisconnected);
        // The close code tells a close of this side (an oversized message) from the peer's.
        connect(
            socket, &QWebSocket::disconnected, socket,
            [pushSocket = socket] {
                Logger::warning(QString(),
                                QStringLiteral("Push channel closed (%1 %2)")
                                    .arg(int(pushSocket->closeCode()))
                                    .arg(pushSocket->closeReason()));
            },
            Qt::DirectConnection);
        // One forwarding for the socket's whole life: a frame reaches messageReceived at most
        // once, however often the connection comes back.
        connect(
            socket, &QWebSocket::textMessageReceived, socket, [this](const QString& text) { frameArrived(text); },
            Qt::DirectConnection);
        // The error is logged where it happens; the reconnect is scheduled on this object's
        // thread, which owns the timer.
        QWebSocket* pushSocket = socket;
        connect(
            socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket,
            [this, pushSocket](QAbstractSocket::SocketError) {
                log(pushSocket->errorString());
                QMetaObject::invokeMethod(this, &PushNotificationProducer::onDisconnected, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        thread->start(QThread::InheritPriority);
    }
    policy->attemptStarted();
    emit wsOpen(url);
}

void PushNotificationProducer::frameArrived(const QString& text)
{
    QMutexLocker lock(&latestLock);
    latest = text;
    if (latestQueued)
        return;
    latestQueued = true;
    QMetaObject::invokeMethod(this, &PushNotificationProducer::deliverLatest, Qt::QueuedConnection);
}

void PushNotificationProducer::deliverLatest()
{
    QString text;
    {
        QMutexLocker lock(&latestLock);
        text.swap(latest);
        latestQueued = false;
    }
    emit messageReceived(text);
}

void PushNotificationProducer::onConnected()
{
    log(QStringLiteral("Push Wsa connected"));
    policy->connected();
    subscribe();
}

void PushNotificationProducer::subscribe()
{
    const QJsonArray frame{int(channel), QStringLiteral("sub")};
    emit wsSendMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void PushNotificationProducer::onDisconnected()
{
    log(QStringLiteral("Push Wsa disconnected"));
    // The error and the close of one loss both land here; the policy schedules one attempt.
    policy->failed();
}

void PushNotificationProducer::reconnect()
{
    openConnection();
}

} // namespace Orvanta
