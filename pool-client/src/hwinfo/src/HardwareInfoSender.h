#pragma once

#include "hwinfo/src/NetworkService.h"
#include "hwinfo/src/SystemInfo.h"

#include <future>
#include <memory>
#include <string>

namespace hwinfo {

// Posts the hardware description once, in the background. The outcome is looked at only
// when the sender is destroyed, which waits for the report and logs its failure.
class HardwareInfoSender
{
public:
    HardwareInfoSender(std::unique_ptr<NetworkService> service, std::string clientIdentifier,
                       std::string componentName);
    ~HardwareInfoSender();

    HardwareInfoSender(const HardwareInfoSender&) = delete;
    HardwareInfoSender& operator=(const HardwareInfoSender&) = delete;

    // Starts the report and returns at once.
    void send();

private:
    void report();
    std::string request() const;

    std::unique_ptr<SystemInfo> m_systemInfo;
    std::unique_ptr<NetworkService> m_service;
    std::string m_clientIdentifier;
    std::string m_componentName;
    std::future<void> m_task;
};

// A sender over TLS to `host` on `port` (443 unless the service's address names another).
// Throws when TLS cannot be set up.
std::shared_ptr<HardwareInfoSender> makeHardwareInfoSender(const std::string& clientIdentifier,
                                                           const std::string& componentName, std::string host,
                                                           std::string port = "443");

} // namespace hwinfo
