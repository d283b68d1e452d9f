#pragma once

// Private state of ServerApi; included by its sources and by its tests only.

#include "api/ProofOfWork.h"
#include "api/ServiceLimits.h"
#include "api/SignInState.h"
#include "api/UserSession.h"

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <memory>

class QWebSocket;

namespace Orvanta {

class DownloadManager;
class ReconnectPolicy;
class SocketIOClient;

class ServerApiPrivate
{
public:
    QSharedPointer<DownloadManager> poolConfigPoller;
    QSharedPointer<SocketIOClient> socketIo;
    bool socketIoConnected = false;
    QWebSocket* profitSocket = nullptr;
    // Made with the first opening, from profitReconnectMs.
    ReconnectPolicy* profitReconnect = nullptr;
    QSharedPointer<DownloadManager> updatesPoller;
    QMap<QString, QSharedPointer<DownloadManager>> payoutPollers;
    QSharedPointer<DownloadManager> invoicesPoller;
    QSharedPointer<DownloadManager> transfersPoller;
    // The payout and transfer pollers wait until the wallet page resumes them.
    bool listsPaused = true;
    // Lists that show a send's outcome nobody knows yet: polled whatever the page.
    QSet<QString> watchedCoins;
    bool watchTransfers = false;
    bool watchInvoices = false;
    QStringList profitTickers;
    UserSession session;
    std::unique_ptr<TaskSolution> pendingSolution;
    // The proof of work runs on a thread of its own; a newer attempt cancels an older search
    // and a result of an older attempt is dropped.
    QPointer<QThread> solver;
    std::shared_ptr<std::atomic_bool> solverCancel;
    quint64 signInAttempt = 0;
    bool solving = false;
    SignInState signInState;
    // The configuration is polled at its failure pace for a sign-in that got no answer, not for a
    // failure of its own.
    bool serviceRecheck = false;
    int signInRepeats = 0;
    bool signedIn = false;
    // Counts sign-outs: a money answer of an earlier sign-in goes to its record only.
    quint64 signOuts = 0;
    bool replyRowOut = false;
    int profitReconnectMs = 5000; // tests shorten it
    int profitLivenessMs = ServiceLimits::ChannelLivenessMs; // read at each opening; tests shorten it
    // Writes the pool-configuration cache off the GUI thread, one write at a time and in order.
    QThreadPool cacheWriter;
};

// A body for a log line, with the values of secret keys hidden; a long one by its size alone.
QString bodyForLog(const QByteArray& body);
// The body of a reply for a log line, or why no reply came when the request (a DownloadManager)
// got none.
QString replyForLog(uint status, const QByteArray& body, const QObject* request);
// Service text for a log line: cut to ServiceLimits::MaxLoggedText characters, with its length.
QString logText(const QString& text);

// Sets a poller's repeat interval; a paused or aborted poller stays idle.
void setPollerInterval(DownloadManager* poller, int msec);

} // namespace Orvanta
