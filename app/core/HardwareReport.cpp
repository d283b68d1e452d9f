#include "core/HardwareReport.h"

#include "core/AppInfo.h"
#include "core/Logger.h"

#include "hwinfo/src/HardwareInfoSender.h"

#include <QUrl>

namespace Orvanta {

HardwareReportEndpoint hardwareReportEndpoint(const QString& restServer)
{
    const QUrl url(restServer);
    return {url.host(QUrl::FullyDecoded).toStdString(), std::to_string(url.port(443))};
}

std::shared_ptr<hwinfo::HardwareInfoSender> startHardwareReport(const QString& restServer)
{
    const HardwareReportEndpoint endpoint = hardwareReportEndpoint(restServer);
    std::shared_ptr<hwinfo::HardwareInfoSender> sender;
    try {
        sender = hwinfo::makeHardwareInfoSender(clientIdentifier().toStdString(), "gui", endpoint.host, endpoint.port);
    } catch (const std::exception& e) {
        Logger::warning(QString(), QStringLiteral("hwinfo error %1").arg(QString::fromLocal8Bit(e.what())));
        return nullptr;
    }
    sender->send();
    return sender;
}

} // namespace Orvanta
