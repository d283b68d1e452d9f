#pragma once

// Private state of ServerApi; included by its sources and by its tests only.

#include "api/ProofOfWork.h"
#include "api/UserSession.h"

#include <QMap>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QWebSocket;

namespace Orvanta {

class DownloadManager;
class SocketIOClient;

class ServerApiPrivate
{
public:
    QSharedPointer<DownloadManager> poolConfigPoller;
    QSharedPointer<SocketIOClient> socketIo;
    bool socketIoConnected = false;
    QWebSocket* profitSocket = nullptr;
    QSharedPointer<DownloadManager> updatesPoller;
    QMap<QString, QSharedPointer<DownloadManager>> payoutPollers;
    QSharedPointer<DownloadManager> invoicesPoller;
    QSharedPointer<DownloadManager> transfersPoller;
    QStringList profitTickers;
    UserSession session;
    std::unique_ptr<TaskSolution> pendingSolution;
    bool signedIn = false;
    int profitReconnectMs = 5000; // tests shorten it
};

// A body for a log line, with the values of secret keys hidden.
QString bodyForLog(const QByteArray& body);

// Sets a poller's repeat interval; a paused or aborted poller stays idle.
void setPollerInterval(DownloadManager* poller, int msec);

} // namespace Orvanta
