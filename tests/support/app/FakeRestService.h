#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace OrvantaTest {

// An HTTP/1.1 server on 127.0.0.1 standing in for the service's REST API (and for the analytics
// collector). Every path answers with a scripted reply and every request is recorded. One
// request per connection: each reply closes its connection.
class FakeRestService : public QObject
{
    Q_OBJECT
public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0; // answer this long after the request is complete
        bool neverAnswer = false; // keep the connection open and say nothing
        bool held = false; // answer only once releaseHeld() is called
        int stallAfter = -1; // send only this many body bytes, then keep the connection open
        // A slow link: the body goes this many bytes at a time, one piece every trickleMs.
        int trickleBytes = 0;
        int trickleMs = 0;
        // A chunked body that never ends: the body repeated as fast as the client reads, until
        // the client goes (a hostile peer).
        bool endless = false;
        // A response head that never ends, sent as fast as the client reads (a hostile peer).
        enum class EndlessHead { None, StatusLine, HeaderLine, HeaderFields, ChunkSizeLine };
        EndlessHead endlessHead = EndlessHead::None;
        // Header lines added as given ("Content-Encoding: gzip").
        QList<QByteArray> extraHeaders{};
        // A whole response written as it is (head, framing and body), then the connection closed.
        QByteArray raw{};
        // The raw response's connection left open after it (a peer that keeps connections alive).
        bool keepOpen = false;
    };

    // Body bytes sent so far by endless replies.
    qint64 endlessBytesSent() const { return m_endlessSent; }
    // Connections not answered whole (silent, stalled or endless) that the client has not closed.
    int openPendingConnections() const;

    struct Request
    {
        QByteArray method;
        QByteArray target; // path with its query, as sent
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        QString path() const;
        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    };

    // Where the analytics hits are collected: requests to it are recorded like any other.
    static const QString collectorPath;

    explicit FakeRestService(QObject* parent = nullptr);
    ~FakeRestService() override;

    // On a port of its own choosing, or on `port` where one is given.
    bool listen(quint16 port = 0);
    quint16 port() const;
    // Stops listening (a service gone: connections are refused) until listen() is called again.
    void close() { m_server.close(); }
    QUrl url(const QString& path = QStringLiteral("/")) const;

    // The reply a path gives whenever nothing is queued for it; unknown paths answer 404.
    void setReply(const QString& path, const Reply& reply);
    // One-time replies, used in order before the path's standing reply.
    void enqueueReply(const QString& path, const Reply& reply);
    // Replies made from the request itself, for every path that starts with the prefix and has
    // nothing queued; they come before the standing replies (a peer with state of its own).
    using Responder = std::function<Reply(const Request&)>;
    void setResponder(const QString& pathPrefix, Responder responder);

    // Requests whose path starts with the prefix and that ask for a web-socket upgrade are
    // handed over untouched (nothing read from the connection) instead of being answered.
    using UpgradeHandler = std::function<void(QTcpSocket*)>;
    void setUpgradeHandler(const QString& pathPrefix, UpgradeHandler handler);
    // Upgrades under the prefix are taken and never answered (an opening handshake that hangs);
    // each connection stays open until the client goes.
    void holdUpgrades(const QString& pathPrefix);
    int heldUpgrades() const { return m_held; }

    // Connections accepted from now on are never read (a peer that stopped reading): what the
    // client sends piles up on its side. Stays open until the client goes.
    void setReading(bool reading) { m_reading = reading; }

    QList<Request> requests() const { return m_requests; }
    QList<Request> requestsTo(const QString& path) const;
    int requestCount() const { return m_requests.size(); }
    void clearRequests() { m_requests.clear(); }
    // Spins the event loop until at least n requests to the path were recorded. There is no wait
    // for any request: another one the client sent (a list refreshed after an answer, a poll, a
    // report, a retry, one left from an earlier case) may reach the server first.
    bool waitForRequestsTo(const QString& path, int n, int timeoutMs = 5000) const;

    // Closes every connection that is still waiting for its reply.
    void dropPendingConnections();
    // Answers the held replies now, in the order their requests came.
    void releaseHeld();

    // Decodes an application/x-www-form-urlencoded body into its items, in order.
    static QList<QPair<QString, QString>> formItems(const QByteArray& body);

    // The service's JSON answer with this status.
    static Reply json(int status, const QByteArray& body);

    // What answers in the service's place when something stands between: a hotel's sign-in page
    // (200), a redirect to it (3xx, with its Location) or a maintenance page (5xx); HTML all.
    static Reply foreignPage(int status);

signals:
    void requestReceived(const OrvantaTest::FakeRestService::Request& request);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Reply& reply);
    void sendEndless(QTcpSocket* socket, const QByteArray& start, const QByteArray& repeated);
    Reply replyFor(const Request& request);

    QTcpServer m_server;
    QHash<QString, Reply> m_replies;
    QHash<QString, QQueue<Reply>> m_queued;
    QList<QPair<QString, UpgradeHandler>> m_upgradeHandlers;
    QList<QPair<QString, Responder>> m_responders;
    QList<Request> m_requests;
    QList<QPointer<QTcpSocket>> m_pending;
    QList<QPair<QPointer<QTcpSocket>, Reply>> m_heldReplies;
    qint64 m_endlessSent = 0;
    int m_held = 0;
    bool m_reading = true;
};

} // namespace OrvantaTest

// Scripted replies travel in test tables.
Q_DECLARE_METATYPE(OrvantaTest::FakeRestService::Reply)
