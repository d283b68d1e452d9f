#pragma once

#include "JsonValue.h"

#include <string>
#include <vector>

namespace hwinfo {

// The computer as the hardware report describes it. The operating-system fields are read once,
// from `lsb_release`, when the description is made; processor and graphics values are read
// each time they are asked for.
class SystemInfo
{
public:
    // Runs `lsb_release` three times; throws when it cannot be started.
    SystemInfo();

    std::string osRelease() const;
    std::string osDistributor() const;
    std::string osDescription() const;
    std::string kernel() const;

    // {"cpuName", "gpuNames", "kernel", "osVersion"}
    JsonValue toJson() const;

private:
    std::string m_osRelease;
    std::string m_osDistributor;
    std::string m_osDescription;
    std::string m_kernel;
};

// Selectors of lsbRelease: 0 "-d", 1 "-r", 2 "-c", 3 "-i".
enum LsbSelector { LsbDescription = 0, LsbRelease = 1, LsbCodename = 2, LsbDistributor = 3 };

// The value `lsb_release` prints for the selector: its first output line after "Name:<tab>",
// or the whole line when it has no colon. Throws when the command cannot be started.
std::string lsbRelease(int selector);
// The same for `sw_vers` (0 "-productName", 1 and 2 "-productVersion", 3 all lines joined).
std::string swVers(int selector);
// The release field of uname, "Unknown" when the call fails.
std::string kernelRelease();
// The processor's brand text, trimmed; empty when identification fails.
std::string cpuBrand();
// EAX,EBX,ECX,EDX of identification leaf 1 in lower-case hex; empty when identification fails.
std::string cpuSignature();
// CUDA device names first, then OpenCL device names.
std::vector<std::string> gpuNameList();

} // namespace hwinfo
