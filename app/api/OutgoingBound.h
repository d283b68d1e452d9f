#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractSocket;
class QWebSocket;

namespace Orvanta {

// Bounds what waits to be sent on one connection. A peer that stops reading while it keeps this
// side writing (answers to its pings or heartbeats) would otherwise grow the queue without end:
// past ServiceLimits::MaxWaitingToSend the connection is aborted with a log line, and its owner
// sees an ordinary close. The watch is a child of the socket and goes with it.
class OutgoingBound : public QObject
{
    Q_OBJECT
public:
    static OutgoingBound* watch(QAbstractSocket* socket, const QString& channel);
    // A web socket shows no queue of its own and answers pings inside Qt: its transport, which
    // each open() makes anew, is watched instead. Call after every open(); null when there is no
    // transport to watch (logged unless the opening already failed).
    static OutgoingBound* watch(QWebSocket* socket, const QString& channel);
    // The watch of a socket, null without one.
    static OutgoingBound* of(QAbstractSocket* socket);

    // The owner wrote: the queue is looked at on the next turn of the event loop, never inside a
    // write or a signal of the socket.
    void check();

private:
    OutgoingBound(QAbstractSocket* socket, QWebSocket* webSocket, const QString& channel);
    void measure();

    QAbstractSocket* m_socket;
    QPointer<QWebSocket> m_webSocket;
    QString m_channel;
    bool m_checkQueued = false;
    bool m_closed = false;
};

} // namespace Orvanta
