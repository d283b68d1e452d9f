#pragma once

#include "api/ServiceLimits.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QUrl>

class QThread;
class QWebSocket;

namespace Orvanta {

class ReconnectPolicy;

// Drives the push socket inside the push thread.
class Worker : public QObject
{
    Q_OBJECT
public:
    explicit Worker(QWebSocket* socket);

public slots:
    void open(const QUrl& server);
    void close();
    void abort();
    void sendTextMessage(const QString& message);

private:
    QWebSocket* m_socket;
};

// Keeps the client subscribed to the service's push channel: a plain web socket on a thread of
// its own, subscribed as soon as it connects and opened again the reconnect delay after every
// loss; a connection that goes silent is pinged, then closed. Each frame carries the whole list
// of live messages, so frames that arrive faster than they are taken replace each other.
class PushNotificationProducer : public QObject
{
    Q_OBJECT
public:
    PushNotificationProducer(const QUrl& url, quint16 channel, qint64 reconnectDelay);
    // Ends the push thread and waits for it, so nothing of the channel outlives the producer.
    ~PushNotificationProducer() override;

    void start();

    // For tests: the push thread, null before start().
    QThread* pushThread() const { return m_thread; }
    ReconnectPolicy& reconnectPolicy() { return *m_policy; }
    // For tests, before start(): the silence after which the channel is pinged, then closed.
    void setLivenessPeriod(int msec) { m_livenessMs = msec; }

signals:
    void messageReceived(QString message);
    void wsOpen(QUrl server);
    void wsStop();
    void wsAbort();
    void wsSendMessage(QString message);

public slots:
    void reconnect();
    void onConnected();
    void onDisconnected();
    void openConnection();

private:
    void subscribe();
    // Called on the push thread for each frame: only the newest waits, and one hand-off to this
    // object's thread is queued at a time, so a burst costs that thread one parse.
    void frameArrived(const QString& text);
    void deliverLatest();

    QWebSocket* m_socket = nullptr;
    QUrl m_url;
    quint16 m_channel;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
    ReconnectPolicy* m_policy;
    QMutex m_latestLock;
    QString m_latest;
    bool m_latestQueued = false;
    int m_livenessMs = ServiceLimits::ChannelLivenessMs;
};

} // namespace Orvanta
