#pragma once

#include <QString>

#include <memory>
#include <string>

namespace hwinfo {
class HardwareInfoSender;
}

namespace Orvanta {

// Where the once-per-start hardware report goes: the host of the REST address and its port,
// 443 unless the address names another.
struct HardwareReportEndpoint
{
    std::string host;
    std::string port;
};

HardwareReportEndpoint hardwareReportEndpoint(const QString& restServer);

// Makes the sender for the REST address and starts its one send. A sender that cannot be made
// is logged and the start goes on without a report (null). Keep the pointer until exit: its
// destruction waits for the report.
std::shared_ptr<hwinfo::HardwareInfoSender> startHardwareReport(const QString& restServer);

// Drops the report at the quit, waiting at most `limitMs` for its send to end (its destruction
// waits for the send, which may hang in a driver's device query). False, told on the standard
// error stream (the log may be closed by then), when the send still runs: it is left running on
// a thread of its own, and the process must end without its teardown.
bool endHardwareReport(std::shared_ptr<hwinfo::HardwareInfoSender> report, int limitMs);

} // namespace Orvanta
