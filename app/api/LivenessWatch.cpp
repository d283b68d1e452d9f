#include "api/LivenessWatch.h"

#include "core/Logger.h"

#include <QWebSocket>

namespace Orvanta {

LivenessWatch::LivenessWatch(QWebSocket* socket, const QString& channel, int periodMs)
    : QObject(socket)
    , socket(socket)
    , channel(channel)
    , timer(this)
{
    timer.setSingleShot(true);
    timer.setInterval(periodMs);
    connect(&timer, &QTimer::timeout, this, &LivenessWatch::expired);
    connect(socket, &QWebSocket::connected, this, &LivenessWatch::heard);
    connect(socket, &QWebSocket::textFrameReceived, this, &LivenessWatch::heard);
    connect(socket, &QWebSocket::binaryFrameReceived, this, &LivenessWatch::heard);
    connect(socket, &QWebSocket::pong, this, &LivenessWatch::heard);
    connect(socket, &QWebSocket::disconnected, &timer, &QTimer::stop);
}

void LivenessWatch::heard()
{
    pinged = false;
    timer.start();
}

void LivenessWatch::expired()
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!pinged) {
        pinged = true;
        socket->ping();
        timer.start();
        return;
    }
    Logger::warning(QString(),
                    QStringLiteral("%1: nothing received for %2 s, not even an answer to a ping: connection closed")
                        .arg(channel)
                        .arg(2 * timer.interval() / 1000.0));
    socket->abort();
}

} // namespace Orvanta
