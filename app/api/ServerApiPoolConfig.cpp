#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

#include "api/DownloadManager.h"
#include "api/ExactJson.h"
#include "api/ServiceLimits.h"
#include "core/CoinManager.h"
#include "core/Logger.h"
#include "core/SystemMemory.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Orvanta {

namespace {

constexpr int PoolConfigIntervalMs = 3600000;
constexpr int PoolConfigRetryMs = 5000;

bool isTrue(const QJsonValue& value)
{
    if (!value.isBool() && !value.isUndefined() && !value.isNull())
        Logger::warning(QString(), QStringLiteral("Update flag is not a JSON boolean: ignored"));
    return value.isBool() && value.toBool();
}

} // namespace

void ServerApi::poolResp(uint status, const QByteArray& body, const QVariant&)
{
    const Error code = decodeApiError(status, body, QString());
    if (body.isEmpty() || code != Error::Success) {
        Logger::error(QString(), QStringLiteral("POOL response data: %1").arg(bodyForLog(body)));
        // An empty reply carries no configuration: a failure, not a success.
        emit errorSignal(code == Error::Success ? Error::InvalidReply : code);
        setPollerInterval(d->poolConfigPoller.data(), PoolConfigRetryMs);
        d->serviceRecheck = false;
        return;
    }

    // Fees and minimums keep every digit the service wrote.
    const QJsonDocument document = ExactJson::parse(body);
    const QVariantMap config = document.object().toVariantMap();
    if (config.isEmpty()) {
        Logger::error(QString(), QStringLiteral("POOL empty response"));
        return;
    }
    // The whole document may be megabytes: its size and entry count say enough.
    Logger::info(QString(),
                 QStringLiteral("POOL configuration: %1 bytes, %2 entries").arg(body.size()).arg(config.size()));

    CoinManager::instance()->applyPoolConfig(config, true);
    // Formatting and writing megabytes, and freeing the parsed document, are done aside.
    d->cacheWriter.setMaxThreadCount(1);
    const bool large = body.size() > ServiceLimits::MaxReplyBody;
    d->cacheWriter.start([document = document, config = config, large]() mutable {
        CoinManager::instance()->savePoolConfig(document);
        document = QJsonDocument();
        config.clear();
        if (large)
            releaseFreedMemory();
    });

    if (d->poolConfigPoller && d->poolConfigPoller->repeatInterval() != PoolConfigIntervalMs) {
        setPollerInterval(d->poolConfigPoller.data(), PoolConfigIntervalMs);
        // Asked again only for the sign-in's sake, the configuration never failed: the sign-in
        // form the user fills stays as it is.
        if (!d->serviceRecheck)
            emit connectOk();
    }
    d->serviceRecheck = false;
}

void ServerApi::updatesResp(uint status, const QByteArray& body, const QVariant&)
{
    const Error code = decodeApiError(status, body, QString());
    if (code != Error::Success) {
        Logger::error(QString(), QStringLiteral("Updates response data: %1").arg(bodyForLog(body)));
        emit errorSignal(code);
        return;
    }

    const QJsonObject clientInfo =
        QJsonDocument::fromJson(body).object().value(QStringLiteral("clientInfo")).toObject();
    const QUrl page = QUrl::fromUserInput(clientInfo.value(QStringLiteral("webPageUrl")).toString());
    // Only JSON true counts: the blocking update state is not entered on a number or a text.
    if (isTrue(clientInfo.value(QStringLiteral("required"))))
        emit criticalUpdatesAvailableSignal(page);
    else if (isTrue(clientInfo.value(QStringLiteral("available"))))
        emit updatesAvailableSignal(page);
}

void ServerApi::recheckService()
{
    // The configuration poller is what tells that the service answers again: at its failure
    // pace until it does, then hourly again.
    if (!d->poolConfigPoller || d->poolConfigPoller->repeatInterval() == PoolConfigRetryMs)
        return;
    Logger::info(QString(),
                 QStringLiteral("No answer to the sign-in: the configuration is asked again every %1 s")
                     .arg(PoolConfigRetryMs / 1000));
    setPollerInterval(d->poolConfigPoller.data(), PoolConfigRetryMs);
    d->serviceRecheck = true;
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
