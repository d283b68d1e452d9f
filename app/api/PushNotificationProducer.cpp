#include "api/PushNotificationProducer.h"

#include "core/Logger.h"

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
}

void Worker::close()
{
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void Worker::sendTextMessage(const QString& message)
{
    socket->sendTextMessage(message);
}

PushNotificationProducer::PushNotificationProducer(const QUrl& url, quint16 channel, qint64 reconnectDelay)
    : url(url)
    , channel(channel)
    , reconnectDelay(reconnectDelay)
{
}

PushNotificationProducer::~PushNotificationProducer()
{
    if (!thread)
        return;
    // The socket and the worker belong to the push thread: they are released there, before
    // its event loop ends, and the thread is joined so that nothing runs after this.
    QWebSocket* pushSocket = socket;
    Worker* pushWorker = worker;
    QMetaObject::invokeMethod(
        pushWorker,
        [pushSocket, pushWorker] {
            pushSocket->disconnect();
            pushSocket->abort();
            delete pushSocket;
            delete pushWorker;
        },
        Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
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
        socket->moveToThread(thread);
        worker = new Worker(socket);
        worker->moveToThread(thread);

        connect(this, &PushNotificationProducer::wsOpen, worker, &Worker::open);
        connect(this, &PushNotificationProducer::wsStop, worker, &Worker::close);
        connect(this, &PushNotificationProducer::wsSendMessage, worker, &Worker::sendTextMessage);
        connect(socket, &QWebSocket::connected, this, [this] { onConnected(); });
        connect(socket, &QWebSocket::disconnected, this, &PushNotificationProducer::onDisconnected);
        // One forwarding for the socket's whole life: each frame reaches messageReceived once,
        // however often the connection comes back.
        connect(socket, &QWebSocket::textMessageReceived, this, &PushNotificationProducer::messageReceived,
                Qt::QueuedConnection);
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
    emit wsOpen(url);
}

void PushNotificationProducer::onConnected()
{
    log(QStringLiteral("Push Wsa connected"));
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
    QTimer::singleShot(int(reconnectDelay), this, &PushNotificationProducer::reconnect);
}

void PushNotificationProducer::reconnect()
{
    openConnection();
}

} // namespace Orvanta
