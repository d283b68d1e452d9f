#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QWebSocket;

namespace Orvanta {

// Notices a web socket that went silent (a service that stopped talking, a half-open connection
// after a sleep or a router's idle time-out): after a period in which nothing arrived it pings,
// and when the next period brings nothing either it aborts the connection with a log line, so
// its owner sees an ordinary close. A child of the socket, in the socket's thread.
class LivenessWatch : public QObject
{
    Q_OBJECT
public:
    LivenessWatch(QWebSocket* socket, const QString& channel, int periodMs);

private:
    void heard();
    void expired();

    QWebSocket* m_socket;
    QString m_channel;
    QTimer m_timer;
    bool m_pinged = false;
};

} // namespace Orvanta
