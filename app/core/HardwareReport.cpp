#include "core/HardwareReport.h"

#include "core/AppInfo.h"
#include "core/Logger.h"

#include "hwinfo/src/HardwareInfoSender.h"

#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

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

bool endHardwareReport(std::shared_ptr<hwinfo::HardwareInfoSender> report, int limitMs)
{
    if (!report)
        return true;
    struct Ending
    {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        std::shared_ptr<hwinfo::HardwareInfoSender> report;
    };
    auto ending = std::make_shared<Ending>();
    ending->report = std::move(report);
    try {
        std::thread([ending] {
            std::shared_ptr<hwinfo::HardwareInfoSender> last;
            {
                const std::lock_guard<std::mutex> hold(ending->lock);
                last = std::move(ending->report);
            }
            last.reset();
            const std::lock_guard<std::mutex> hold(ending->lock);
            ending->done = true;
            ending->changed.notify_all();
        }).detach();
    } catch (...) {
        // No thread to drop it on: it is kept, never waited for.
        std::fprintf(stderr, "Hardware report: no thread to end it on; not waited for\n");
        new std::shared_ptr<Ending>(std::move(ending));
        return false;
    }
    std::unique_lock<std::mutex> hold(ending->lock);
    if (ending->changed.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return ending->done; }))
        return true;
    // The standard error stream is unbuffered: the line is out before the process ends.
    std::fprintf(stderr, "Hardware report: send still running after %d ms; not waited for\n", limitMs);
    return false;
}

} // namespace Orvanta
