#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

#include "api/DownloadManager.h"
#include "core/Logger.h"

#include <QJsonDocument>

namespace Orvanta {

void ServerApi::updatesResp(uint status, const QByteArray& body, const QVariant&)
{
    const Error code = decodeApiError(status, body, QString());
    if (code != Error::Success) {
        Logger::error(QString(), QStringLiteral("Updates response data: %1").arg(bodyForLog(body)));
        emit errorSignal(code);
        return;
    }

    const QVariantMap clientInfo = QJsonDocument::fromJson(body).object()
                                       .value(QStringLiteral("clientInfo")).toObject().toVariantMap();
    const QUrl page = QUrl::fromUserInput(clientInfo.value(QStringLiteral("webPageUrl")).toString());
    if (clientInfo.value(QStringLiteral("required")).toBool())
        emit criticalUpdatesAvailableSignal(page);
    else if (clientInfo.value(QStringLiteral("available")).toBool())
        emit updatesAvailableSignal(page);
}

void ServerApi::abortRequests()
{
    // Stopped for good: the replies that the aborts deliver find the pollers idle and leave
    // them so (see setPollerInterval).
    if (d->poolConfigPoller)
        d->poolConfigPoller->abort();
    if (d->updatesPoller)
        d->updatesPoller->abort();
}

void setPollerInterval(DownloadManager* poller, int msec)
{
    if (!poller)
        return;
    const bool wasRepeating = poller->isRepeating();
    poller->restartRepeatTimer(msec);
    // A paused or aborted poller takes the new interval for its next start, but stays idle.
    if (!wasRepeating)
        poller->pause();
}

} // namespace Orvanta
