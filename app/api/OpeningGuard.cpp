#include "api/OpeningGuard.h"

#include "api/ServiceLimits.h"
#include "core/Logger.h"

#include <QAbstractSocket>
#include <QWebSocket>

namespace Orvanta {

OpeningGuard::OpeningGuard(QAbstractSocket* transport, QWebSocket* socket, const QString& channel)
    : QObject(transport)
    , m_transport(transport)
    , m_socket(socket)
    , m_channel(channel)
{
    // The toolkit reads no more from the connection than this while the answer is incomplete.
    transport->setReadBufferSize(ServiceLimits::MaxOpeningBytes);
    // The web socket reads its answer in a queued call, a line at a time: before it, this sees
    // what arrived; queued behind it, what it left.
    connect(transport, &QAbstractSocket::readyRead, this, &OpeningGuard::arrived);
    connect(
        transport, &QAbstractSocket::readyRead, this, [this] { m_left = m_transport->bytesAvailable(); },
        Qt::QueuedConnection);
    connect(socket, &QWebSocket::connected, this, [this] {
        if (m_done || m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        m_done = true;
        // Frames are bounded by the web socket's own message limits.
        m_transport->setReadBufferSize(0);
    });
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { refuse(m_socket ? m_socket->errorString() : QString()); });
}

OpeningGuard* OpeningGuard::watch(QWebSocket* socket, const QString& channel)
{
    // The newest transport is the live one; an older one may still wait for its deletion.
    const QList<QAbstractSocket*> transports =
        socket->findChildren<QAbstractSocket*>(QString(), Qt::FindDirectChildrenOnly);
    if (transports.isEmpty())
        return nullptr;
    return new OpeningGuard(transports.constLast(), socket, channel);
}

void OpeningGuard::arrived()
{
    if (m_done || m_headerEnded)
        return;
    const qint64 available = m_transport->bytesAvailable();
    const QByteArray unread = m_transport->peek(available);
    // What follows the answer's header (the first frames) is the web socket's to judge.
    if (unread.startsWith("\r\n") || unread.contains("\r\n\r\n")) {
        m_headerEnded = true;
        return;
    }
    m_taken += qMax<qint64>(0, available - m_left);
    m_left = available;
    if (m_taken >= ServiceLimits::MaxOpeningBytes)
        refuse(QStringLiteral("the answer's header is longer than %1 bytes").arg(ServiceLimits::MaxOpeningBytes));
}

void OpeningGuard::refuse(const QString& why)
{
    if (m_done)
        return;
    m_done = true;
    Logger::warning(QString(), QStringLiteral("%1: opening failed (%2): connection aborted").arg(m_channel, why));
    // Out of the web socket's own handling of what arrived; meanwhile the read buffer's bound holds.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_socket)
                m_socket->abort();
        },
        Qt::QueuedConnection);
}

} // namespace Orvanta
