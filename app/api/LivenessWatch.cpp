#include "api/LivenessWatch.h"

#include "core/Logger.h"

#include <QWebSocket>

namespace Orvanta {

LivenessWatch::LivenessWatch(QWebSocket* socket, const QString& channel, int periodMs)
    : QObject(socket)
    , m_socket(socket)
    , m_channel(channel)
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(periodMs);
    connect(&m_timer, &QTimer::timeout, this, &LivenessWatch::expired);
    connect(socket, &QWebSocket::connected, this, &LivenessWatch::heard);
    connect(socket, &QWebSocket::textFrameReceived, this, &LivenessWatch::heard);
    connect(socket, &QWebSocket::binaryFrameReceived, this, &LivenessWatch::heard);
    connect(socket, &QWebSocket::pong, this, &LivenessWatch::heard);
    connect(socket, &QWebSocket::disconnected, &m_timer, &QTimer::stop);
}

void LivenessWatch::heard()
{
    m_pinged = false;
    m_timer.start();
}

void LivenessWatch::expired()
{
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (!m_pinged) {
        m_pinged = true;
        m_socket->ping();
        m_timer.start();
        return;
    }
    Logger::warning(QString(),
                    QStringLiteral("%1: nothing received for %2 s, not even an answer to a ping: connection closed")
                        .arg(m_channel)
                        .arg(2 * m_timer.interval() / 1000.0));
    m_socket->abort();
}

} // namespace Orvanta
