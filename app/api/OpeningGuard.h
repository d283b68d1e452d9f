#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractSocket;
class QWebSocket;

namespace Orvanta {

// Watches a web socket's opening. The toolkit neither ends a refused opening (another status than
// 101, a wrong accept key, too many or too long header lines) nor bounds what it reads of the
// answer: a peer that keeps sending would fill memory. Until the opening completes, the transport
// holds at most ServiceLimits::MaxOpeningBytes; an answer that does not fit, or an error, aborts
// the web socket at once with a log line, and its owner sees an ordinary close. A child of the
// transport, which each open() makes anew.
class OpeningGuard : public QObject
{
    Q_OBJECT
public:
    // Call right after every open(); null when there is no transport (an opening refused at once).
    static OpeningGuard* watch(QWebSocket* socket, const QString& channel);

private:
    OpeningGuard(QAbstractSocket* transport, QWebSocket* socket, const QString& channel);
    void arrived();
    void refuse(const QString& why);

    QAbstractSocket* m_transport;
    QPointer<QWebSocket> m_socket;
    QString m_channel;
    qint64 m_taken = 0; // of the answer's header so far
    qint64 m_left = 0; // what the web socket left unread after its last reading
    bool m_headerEnded = false;
    bool m_done = false;
};

} // namespace Orvanta
