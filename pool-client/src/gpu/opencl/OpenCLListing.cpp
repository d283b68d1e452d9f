#include "gpu/opencl/OpenCLListing.h"

#include "gpu/DriverCheck.h"

#include <map>
#include <utility>

namespace OpenCLListing {

namespace {

struct Lists
{
    bool platformsRead = false;
    std::vector<cl_platform_id> platforms;
    std::map<std::pair<cl_platform_id, cl_device_type>, std::vector<cl_device_id>> devices;
};

// Never destroyed: a miner's thread may still list while the process ends.
Lists& lists()
{
    static Lists* const read = new Lists;
    return *read;
}

} // namespace

std::recursive_mutex& lock()
{
    static std::recursive_mutex* const shared = new std::recursive_mutex;
    return *shared;
}

std::vector<cl_platform_id> platforms()
{
    // A driver that failed its check is never called: every later call starts from its platforms.
    if (!DriverCheck::usable(DriverCheck::Driver::OpenCL, DriverCheck::SettleWait))
        return {};
    const std::lock_guard<std::recursive_mutex> hold(lock());
    Lists& read = lists();
    if (read.platformsRead)
        return read.platforms;
    read.platformsRead = true;
    cl_uint count = 0;
    if (clGetPlatformIDs(0, nullptr, &count) != CL_SUCCESS || count == 0)
        return read.platforms;
    std::vector<cl_platform_id> found(count);
    if (clGetPlatformIDs(count, found.data(), nullptr) != CL_SUCCESS)
        return read.platforms;
    read.platforms = std::move(found);
    return read.platforms;
}

std::vector<cl_device_id> devices(cl_platform_id platform, cl_device_type type)
{
    const std::lock_guard<std::recursive_mutex> hold(lock());
    auto& known = lists().devices;
    const auto key = std::make_pair(platform, type);
    const auto found = known.find(key);
    if (found != known.end())
        return found->second;
    std::vector<cl_device_id>& listed = known[key];
    cl_uint count = 0;
    if (clGetDeviceIDs(platform, type, 0, nullptr, &count) != CL_SUCCESS || count == 0)
        return listed;
    std::vector<cl_device_id> ids(count);
    if (clGetDeviceIDs(platform, type, count, ids.data(), nullptr) == CL_SUCCESS)
        listed = std::move(ids);
    return listed;
}

bool platformText(cl_platform_id platform, cl_platform_info param, std::string& text)
{
    const std::lock_guard<std::recursive_mutex> hold(lock());
    size_t size = 0;
    if (clGetPlatformInfo(platform, param, 0, nullptr, &size) != CL_SUCCESS)
        return false;
    std::string buffer(size, '\0');
    if (size > 0 && clGetPlatformInfo(platform, param, size, &buffer[0], nullptr) != CL_SUCCESS)
        return false;
    text.assign(buffer.c_str());
    return true;
}

} // namespace OpenCLListing
