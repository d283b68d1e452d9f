#include "gpu/opencl/OpenCLSelection.h"

#include <atomic>

namespace OpenCLSelection {

namespace {

constexpr std::chrono::milliseconds ProgramBuildPoll{1000};

std::atomic<bool> g_wide{false};
std::atomic<int64_t> g_pollMs{ProgramBuildPoll.count()};
std::atomic<uint64_t> g_memoryCap{UINT64_MAX};

} // namespace

OpenCLDeviceFilter deviceFilter()
{
    OpenCLDeviceFilter filter;
    if (g_wide.load()) {
        filter.platformNameContains.clear();
        filter.deviceType = CL_DEVICE_TYPE_ALL;
    }
    return filter;
}

std::chrono::milliseconds buildPollInterval()
{
    return std::chrono::milliseconds(g_pollMs.load());
}

uint64_t usableMemoryCap()
{
    return g_memoryCap.load();
}

void setUsableMemoryCapForTests(uint64_t bytes)
{
    g_memoryCap.store(bytes);
}

void widenForTests(bool wide)
{
    g_wide.store(wide);
}

void setBuildPollIntervalForTests(std::chrono::milliseconds interval)
{
    g_pollMs.store(interval.count());
}

} // namespace OpenCLSelection
