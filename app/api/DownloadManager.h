#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>

namespace Orvanta {

// One HTTP request to the service, sent once (with a time-out) or repeated on a period. It adds
// the client headers, sends through NetworkEnvironment and ends every exchange with one
// finishedSignal; status 0 means that no HTTP response arrived.
class DownloadManager : public QObject
{
    Q_OBJECT
public:
    static constexpr int oneShotTimeoutMs = 10000;

    // JSON requests: the caller has set the URL, the Content-Type and the token header.
    DownloadManager(const QNetworkRequest& request, const QVariant& userData, int interval, const QByteArray& body);
    // Form-encoded requests.
    DownloadManager(const QUrl& url, const QVariant& userData, int interval, const QByteArray& body);
    ~DownloadManager() override;

    void restartRepeatTimer(int msec);
    int repeatInterval() const { return repeatTimer.interval(); }
    bool isRepeating() const { return repeatTimer.isActive(); }

    // "x-cpu-id": the processor identification of leaf 1, taken once per process.
    static QByteArray cpuId();

public slots:
    void get();
    void post();
    void pause();
    void resume();
    void abort();

signals:
    void finishedSignal(uint status, QByteArray body, QVariant userData);
    void errorSignal(QNetworkReply::NetworkError code, QVariant userData);
    void abortSignal();

private slots:
    void readyRead();
    void finished();
    void error(QNetworkReply::NetworkError code);

private:
    void init(int interval);
    void send(bool isPost);
    void dropReply();

    QVariant userData;
    QByteArray body;
    QByteArray received;
    QNetworkRequest request;
    QPointer<QNetworkReply> reply;
    QTimer repeatTimer;
    QTimer timeoutTimer;
};

} // namespace Orvanta
