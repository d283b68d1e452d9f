#include "api/OutgoingBound.h"

#include "api/ServiceLimits.h"
#include "core/Logger.h"

#include <QAbstractSocket>
#include <QWebSocket>

namespace Orvanta {

OutgoingBound::OutgoingBound(QAbstractSocket* socket, QWebSocket* webSocket, const QString& channel)
    : QObject(socket)
    , m_socket(socket)
    , m_webSocket(webSocket)
    , m_channel(channel)
{
    // Queued, so it runs after the socket's own handling of what arrived (a web socket answers
    // the pings it read there).
    connect(socket, &QAbstractSocket::readyRead, this, &OutgoingBound::check, Qt::QueuedConnection);
}

OutgoingBound* OutgoingBound::watch(QAbstractSocket* socket, const QString& channel)
{
    return new OutgoingBound(socket, nullptr, channel);
}

OutgoingBound* OutgoingBound::watch(QWebSocket* webSocket, const QString& channel)
{
    // The newest transport is the live one; an older one may still wait for its deletion.
    const QList<QAbstractSocket*> transports =
        webSocket->findChildren<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly);
    if (transports.isEmpty()) {
        // An opening refused at once (a malformed address) leaves nothing to watch.
        if (webSocket->state() != QAbstractSocket::UnconnectedState)
            Logger::warning(QString(), QStringLiteral("%1: no connection to bound what waits to be sent").arg(channel));
        return nullptr;
    }
    if (OutgoingBound* existing = of(transports.constLast()))
        return existing;
    return new OutgoingBound(transports.constLast(), webSocket, channel);
}

OutgoingBound* OutgoingBound::of(QAbstractSocket* socket)
{
    return socket ? socket->findChild<OutgoingBound*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void OutgoingBound::check()
{
    if (m_checkQueued || m_closed)
        return;
    m_checkQueued = true;
    QMetaObject::invokeMethod(this, &OutgoingBound::measure, Qt::QueuedConnection);
}

void OutgoingBound::measure()
{
    m_checkQueued = false;
    const qint64 waiting = m_socket->bytesToWrite();
    if (m_closed || waiting <= ServiceLimits::MaxWaitingToSend)
        return;
    m_closed = true;
    Logger::warning(QString(),
                    QStringLiteral("%1: the peer does not read (%2 bytes wait to be sent): connection closed")
                        .arg(m_channel)
                        .arg(waiting));
    if (m_webSocket)
        m_webSocket->abort();
    else
        m_socket->abort();
}

} // namespace Orvanta
