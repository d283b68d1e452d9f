#include "api/PushNotificationProducer.h"

#include "api/LivenessWatch.h"
#include "api/NetworkEnvironment.h"
#include "api/OutgoingBound.h"
#include "api/ReconnectPolicy.h"
#include "api/ServiceLimits.h"
#include "core/Logger.h"
#include "core/QuitWait.h"
#include "core/ThreadStart.h"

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
    : m_socket(socket)
{
}

void Worker::open(const QUrl& server)
{
    m_socket->open(server);
    OutgoingBound::watch(m_socket, QStringLiteral("Push channel"));
}

void Worker::close()
{
    m_socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void Worker::abort()
{
    m_socket->abort();
}

void Worker::sendTextMessage(const QString& message)
{
    m_socket->sendTextMessage(message);
}

PushNotificationProducer::PushNotificationProducer(const QUrl& url, quint16 channel, qint64 reconnectDelay)
    : m_url(url)
    , m_channel(channel)
    , m_policy(new ReconnectPolicy(int(reconnectDelay), this))
{
    connect(m_policy, &ReconnectPolicy::retrySignal, this, &PushNotificationProducer::reconnect);
    connect(m_policy, &ReconnectPolicy::openingTimedOutSignal, this, [this] {
        log(QStringLiteral("Push Wsa opening timed out"));
        emit wsAbort();
        m_policy->failed();
    });
}

PushNotificationProducer::~PushNotificationProducer()
{
    if (!m_thread)
        return;
    // The socket and the worker belong to the push thread: they are released there, as its last
    // work before its event loop ends, and the thread is joined so that nothing runs after this.
    QWebSocket* pushSocket = m_socket;
    Worker* pushWorker = m_worker;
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
    if (waitForThreadAtQuit(*m_thread, "Push channel"))
        delete m_thread;
}

void PushNotificationProducer::start()
{
    log(QStringLiteral("Start listen Push Wsa"));
    openConnection();
}

void PushNotificationProducer::openConnection()
{
    if (NetworkEnvironment::placeholderHost(m_url)) {
        // A loss at once, without a lookup: the next attempt follows after the usual period.
        QMetaObject::invokeMethod(this, &PushNotificationProducer::onDisconnected, Qt::QueuedConnection);
        return;
    }
    if (!m_socket) {
        m_thread = new QThread;
        m_socket = new QWebSocket(QString(), QWebSocketProtocol::Version13);
        m_socket->setMaxAllowedIncomingFrameSize(ServiceLimits::MaxPushMessage);
        m_socket->setMaxAllowedIncomingMessageSize(ServiceLimits::MaxPushMessage);
        new LivenessWatch(m_socket, QStringLiteral("Push channel"), m_livenessMs);
        m_socket->moveToThread(m_thread);
        m_worker = new Worker(m_socket);
        m_worker->moveToThread(m_thread);

        connect(this, &PushNotificationProducer::wsOpen, m_worker, &Worker::open);
        connect(this, &PushNotificationProducer::wsStop, m_worker, &Worker::close);
        connect(this, &PushNotificationProducer::wsAbort, m_worker, &Worker::abort);
        connect(this, &PushNotificationProducer::wsSendMessage, m_worker, &Worker::sendTextMessage);
        connect(m_socket, &QWebSocket::connected, this, [this] { onConnected(); });
        connect(m_socket, &QWebSocket::disconnected, this, &PushNotificationProducer::onDisconnected);
        // The close code tells a close of this side (an oversized message) from the peer's.
        connect(
            m_socket, &QWebSocket::disconnected, m_socket,
            [pushSocket = m_socket] {
                Logger::warning(QString(),
                                QStringLiteral("Push channel closed (%1 %2)")
                                    .arg(int(pushSocket->closeCode()))
                                    .arg(pushSocket->closeReason()));
            },
            Qt::DirectConnection);
        // One forwarding for the socket's whole life: a frame reaches messageReceived at most
        // once, however often the connection comes back.
        connect(
            m_socket, &QWebSocket::textMessageReceived, m_socket, [this](const QString& text) { frameArrived(text); },
            Qt::DirectConnection);
        // The error is logged where it happens; the reconnect is scheduled on this object's
        // thread, which owns the timer.
        QWebSocket* pushSocket = m_socket;
        connect(
            m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), m_socket,
            [this, pushSocket](QAbstractSocket::SocketError) {
                log(pushSocket->errorString());
                QMetaObject::invokeMethod(this, &PushNotificationProducer::onDisconnected, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }
    // Without its thread the channel cannot open: a loss, tried again after the usual period.
    if (!m_thread->isRunning()
        && !startThread(*m_thread, QStringLiteral("push messages"), tr("Messages from the service are not received"))) {
        QMetaObject::invokeMethod(this, &PushNotificationProducer::onDisconnected, Qt::QueuedConnection);
        return;
    }
    m_policy->attemptStarted();
    emit wsOpen(m_url);
}

void PushNotificationProducer::frameArrived(const QString& text)
{
    QMutexLocker lock(&m_latestLock);
    m_latest = text;
    if (m_latestQueued)
        return;
    m_latestQueued = true;
    QMetaObject::invokeMethod(this, &PushNotificationProducer::deliverLatest, Qt::QueuedConnection);
}

void PushNotificationProducer::deliverLatest()
{
    QString text;
    {
        QMutexLocker lock(&m_latestLock);
        text.swap(m_latest);
        m_latestQueued = false;
    }
    emit messageReceived(text);
}

void PushNotificationProducer::onConnected()
{
    log(QStringLiteral("Push Wsa connected"));
    m_policy->connected();
    subscribe();
}

void PushNotificationProducer::subscribe()
{
    const QJsonArray frame{int(m_channel), QStringLiteral("sub")};
    emit wsSendMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void PushNotificationProducer::onDisconnected()
{
    log(QStringLiteral("Push Wsa disconnected"));
    // The error and the close of one loss both land here; the policy schedules one attempt.
    m_policy->failed();
}

void PushNotificationProducer::reconnect()
{
    openConnection();
}

} // namespace Orvanta
