#pragma once

#include <QByteArray>
#include <QHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include "api/ServiceLimits.h"

namespace Orvanta {

class HttpExchange;

// One HTTP request to the service, sent once (with a time-out) or repeated on a period. It adds
// the client headers, sends through NetworkEnvironment and ends every exchange with one
// finishedSignal; status 0 means that no HTTP response arrived. Every exchange has a time-out and
// a body cap: a body that grows past the cap is dropped unread (status 0, empty body). Each
// exchange runs on a connection of its own (HttpExchange), which bounds the reply head as well
// and is closed at the time-out, so one hostile reply never holds up the next request.
//
// A one-shot request's time-out counts from the send. A repeating request's counts from the last
// bytes received, and its exchange ends after MaxRepeatingExchangeMs in all: a reply still
// arriving is neither cut by the next period (which is skipped) nor by a new request asked for
// meanwhile (which goes out once the reply has ended), so a long list on a slow link arrives.
// A repeating request that has received nothing is replaced by the next one as before.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int oneShotTimeoutMs = ServiceLimits::OneShotTimeoutMs;

    // JSON requests: the caller has set the URL, the Content-Type and the token header.
    DownloadManager(const QNetworkRequest& request, const QVariant& userData, int interval, const QByteArray& body);
    // Form-encoded requests.
    DownloadManager(const QUrl& url, const QVariant& userData, int interval, const QByteArray& body);
    ~DownloadManager() override;

    void restartRepeatTimer(int msec);
    int repeatInterval() const { return m_repeatTimer.interval(); }
    bool isRepeating() const { return m_repeatTimer.isActive(); }

    int timeout() const { return m_timeoutTimer.interval(); }
    void setTimeout(int msec) { m_timeoutTimer.setInterval(msec); }
    qint64 maxBodySize() const { return m_maxBody; }
    void setMaxBodySize(qint64 bytes) { m_maxBody = bytes; }
    // The whole length of one exchange of a repeating request; 0 for a one-shot one, which its
    // time-out ends.
    int maxExchangeTime() const { return m_boundTimer.interval(); }
    void setMaxExchangeTime(int msec) { m_boundTimer.setInterval(msec); }

    // Why the exchange reported last brought no HTTP response ("timed out after 10000 ms",
    // "Connection refused", ...); empty when one came.
    QString lastFailure() const { return m_lastFailure; }
    // Whether the exchange reported last ended before any of its request was sent: the service
    // certainly never saw it.
    bool lastNeverSent() const { return m_lastNeverSent; }
    // Headers of the last reply that the callers read: "Date" and "Retry-After"; empty otherwise.
    QByteArray lastReplyHeader(const QByteArray& name) const { return m_lastHeaders.value(name.toLower()); }
    // While finishedSignal reports an exchange that a newer one replaced: its failure says
    // nothing of the request, which is still on its way.
    bool reportsReplaced() const { return m_reportsReplaced; }

    // "x-cpu-id": the processor identification of leaf 1, taken once per process.
    static QByteArray cpuId();

public slots:
    void get();
    // Asks once now; a paused repeating request stays paused.
    void getOnce();
    void post();
    void pause();
    void resume();
    void abort();

signals:
    void finishedSignal(uint status, QByteArray body, QVariant userData);
    void errorSignal(QNetworkReply::NetworkError code, QVariant userData);
    void abortSignal();

private slots:
    void finished();

private:
    void init(int interval);
    void send(bool isPost, bool keepPaused = false);
    void repeat();
    bool isRepeatingRequest() const { return m_repeatTimer.interval() > 0; }
    // A reply of which some bytes came and that has not ended.
    bool isArriving() const;
    // Ends the running exchange, which reports why with its finishedSignal.
    void cancelReply(const QString& why);
    void dropReply(const QString& why);
    QString target() const;

    QVariant m_userData;
    QByteArray m_body;
    QNetworkRequest m_request;
    QPointer<HttpExchange> m_reply;
    QTimer m_repeatTimer;
    QTimer m_timeoutTimer;
    QTimer m_boundTimer;
    qint64 m_maxBody = ServiceLimits::MaxReplyBody;
    QString m_cancelReason; // of the exchange being cancelled
    QString m_lastFailure;
    QHash<QByteArray, QByteArray> m_lastHeaders;
    bool m_repeatPost = false; // what the period sends
    // A request asked for while a reply was arriving; sent when that reply has ended.
    bool m_sendAgain = false;
    bool m_sendAgainPost = false;
    bool m_reportsReplaced = false;
    bool m_lastNeverSent = false;
};

} // namespace Orvanta
