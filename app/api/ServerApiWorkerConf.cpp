#include "api/ServerApi.h"

#include "api/DownloadManager.h"

#include <QJsonDocument>

namespace Orvanta {

void ServerApi::sendWorkerConf(const QJsonObject& hardware)
{
    const std::optional<QNetworkRequest> request = authorizedRequest(QStringLiteral("/api/2.4/workerConf"));
    if (!request)
        return;
    auto* report = new DownloadManager(*request, QVariant(), 0, QJsonDocument(hardware).toJson(QJsonDocument::Compact));
    // Nobody reads the reply; the request object goes with it, or with this object when the
    // process ends first.
    report->setParent(this);
    connect(report, &DownloadManager::finishedSignal, report, &QObject::deleteLater);
    report->post();
}

} // namespace Orvanta
