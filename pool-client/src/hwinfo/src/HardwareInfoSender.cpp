#include "hwinfo/src/HardwareInfoSender.h"

#include "hwinfo/src/HTTPSService.h"

#include <spdlog/spdlog.h>

#include <cstdio>

namespace hwinfo {

namespace {

const char* const ReportPath = "/api/2.4/workerConf";

// The application registers its console logger "core" at start; without it (engine tests,
// tools) the warning goes to the library's default logger.
std::shared_ptr<spdlog::logger> coreLogger()
{
    if (std::shared_ptr<spdlog::logger> logger = spdlog::get("core"))
        return logger;
    return spdlog::default_logger();
}

} // namespace

HardwareInfoSender::HardwareInfoSender(std::unique_ptr<NetworkService> service, std::string clientIdentifier,
                                       std::string componentName)
    : m_service(std::move(service))
    , m_clientIdentifier(std::move(clientIdentifier))
    , m_componentName(std::move(componentName))
{
}

HardwareInfoSender::~HardwareInfoSender()
{
    m_service->stop();
    if (m_task.valid()) {
        try {
            m_task.get();
        } catch (const std::exception& e) {
            coreLogger()->warn("hwinfo error {}", e.what());
        } catch (...) {
            coreLogger()->warn("hwinfo unknow error");
        }
    }
}

void HardwareInfoSender::send()
{
    // Default policy: a thread of its own, or deferred to the destructor when none can be had.
    m_task = std::async([this] { report(); });
}

void HardwareInfoSender::report()
{
    if (!m_systemInfo)
        m_systemInfo = std::make_unique<SystemInfo>();
    m_service->send(request());
}

std::string HardwareInfoSender::request() const
{
    const std::string body = m_systemInfo->toJson().toString();
    char length[24];
    std::snprintf(length, sizeof length, "%lu", static_cast<unsigned long>(body.size()));
    const std::string agent = "OrvantaX-" + m_componentName;

    std::string text;
    text += std::string("POST ") + ReportPath + " HTTP/1.1\r\n";
    text += "Content-Type: application/json\r\n";
    // The report belongs to the machine, not to an account: the header carries no token.
    text += "token: Bearer \r\n";
    text += "client-name: " + agent + "\r\n";
    text += "client-os-family: " + m_systemInfo->osDistributor() + "\r\n";
    text += "client-os-version: " + m_systemInfo->osRelease() + "\r\n";
    text += "client-version: " + m_clientIdentifier + "\r\n";
    text += "x-cpu-id: " + cpuSignature() + "\r\n";
    text += "User-Agent: " + agent + "/" + m_clientIdentifier + "\r\n";
    text += "Host: " + m_service->host() + "\r\n";
    text += std::string("Content-Length: ") + length + "\r\n";
    text += "Connection: close\r\n";
    text += "\r\n";
    text += body;
    return text;
}

std::shared_ptr<HardwareInfoSender> makeHardwareInfoSender(const std::string& clientIdentifier,
                                                           const std::string& componentName, std::string host,
                                                           std::string port)
{
    auto service = std::make_unique<HTTPSService>(std::move(host), std::move(port));
    return std::make_shared<HardwareInfoSender>(std::move(service), clientIdentifier, componentName);
}

} // namespace hwinfo
