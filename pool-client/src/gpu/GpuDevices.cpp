#include "gpu/GpuDevices.h"
#include "gpu/DriverCheck.h"
#include "gpu/opencl/OpenCLListing.h"
#include "gpu/opencl/OpenCLSelection.h"

#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

constexpr int64_t MicrosecondsPerDay = 86400000000LL;
constexpr int64_t DagBytesPerDay = 1706220;
constexpr int64_t DagBytesAtReference = 3435973837LL; // first whole byte not below 3.2 GiB

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// Returns false when the device call fails; the text never holds the terminating NUL.
template <typename Query, typename Handle, typename Param>
bool queryText(Query query, Handle handle, Param param, std::string& text)
{
    size_t size = 0;
    if (query(handle, param, 0, nullptr, &size) != CL_SUCCESS) {
        return false;
    }
    std::string buffer(size, '\0');
    if (size > 0 && query(handle, param, size, &buffer[0], nullptr) != CL_SUCCESS) {
        return false;
    }
    text.assign(buffer.c_str());
    return true;
}

bool queryU64(cl_device_id device, cl_device_info param, uint64_t& value)
{
    cl_ulong result = 0;
    if (clGetDeviceInfo(device, param, sizeof(result), &result, nullptr) != CL_SUCCESS) {
        return false;
    }
    value = result;
    return true;
}

void appendOffered(std::vector<GpuDeviceInfo>& list, std::string name, std::vector<std::string> algorithms,
                   uint64_t memory, int64_t dagEstimate)
{
    if (memory >= static_cast<uint64_t>(dagEstimate)) {
        algorithms.emplace_back("ethereum");
    }
    list.push_back({std::move(name), std::move(algorithms)});
}

} // namespace

int64_t estimateEthashDagSize(std::time_t now)
{
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        throw std::runtime_error("could not convert calendar time to local time");
    }
    const int64_t nowDay = daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const int64_t timeOfDay = (local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec) * 1000000LL;
    const int64_t referenceDay = daysFromCivil(2018, 10, 23);
    const int64_t elapsed = (nowDay - referenceDay) * MicrosecondsPerDay + timeOfDay;
    const int64_t days = elapsed / MicrosecondsPerDay;
    return days * DagBytesPerDay + DagBytesAtReference;
}

std::vector<OpenCLDeviceInfo> listOpenCLDevices(const OpenCLDeviceFilter& filter)
{
    // One reader at a time, and each filter's list read once: the devices and what they report
    // do not change while the process runs.
    const std::lock_guard<std::recursive_mutex> hold(OpenCLListing::lock());
    static auto* const listed = new std::map<std::pair<std::string, cl_device_type>, std::vector<OpenCLDeviceInfo>>;
    const auto key = std::make_pair(filter.platformNameContains, filter.deviceType);
    const auto known = listed->find(key);
    if (known != listed->end()) {
        return known->second;
    }
    std::vector<OpenCLDeviceInfo>& devices = (*listed)[key];
    const std::vector<cl_platform_id> platforms = OpenCLListing::platforms();
    for (uint32_t p = 0; p < platforms.size(); ++p) {
        std::string platformName;
        if (!OpenCLListing::platformText(platforms[p], CL_PLATFORM_NAME, platformName)
            || platformName.find(filter.platformNameContains) == std::string::npos) {
            continue;
        }
        const std::vector<cl_device_id> ids = OpenCLListing::devices(platforms[p], filter.deviceType);
        for (uint32_t d = 0; d < ids.size(); ++d) {
            OpenCLDeviceInfo info;
            std::string version;
            uint64_t maxAllocation = 0;
            if (!queryText(clGetDeviceInfo, ids[d], CL_DEVICE_NAME, info.name)
                || !queryText(clGetDeviceInfo, ids[d], CL_DEVICE_VERSION, version)
                || !queryText(clGetDeviceInfo, ids[d], CL_DEVICE_VENDOR, info.vendor)
                || !queryU64(ids[d], CL_DEVICE_MAX_MEM_ALLOC_SIZE, maxAllocation)
                || !queryU64(ids[d], CL_DEVICE_GLOBAL_MEM_SIZE, info.globalMemory)) {
                continue;
            }
            info.deviceId = ids[d];
            info.platformIndex = p;
            info.deviceIndex = d;
            devices.push_back(std::move(info));
        }
    }
    return devices;
}

std::vector<OpenCLDeviceInfo> getOpenCLDevices()
{
    if (!DriverCheck::usable(DriverCheck::Driver::OpenCL, DriverCheck::SettleWait))
        return {};
    return listOpenCLDevices(OpenCLSelection::deviceFilter());
}

std::vector<OpenCLDeviceInfo> getListedOpenCLDevices()
{
    if (!DriverCheck::checksRequired())
        return getOpenCLDevices();
    DriverCheck::Outcome outcome;
    if (!DriverCheck::usable(DriverCheck::Driver::OpenCL, DriverCheck::SettleWait)
        || !DriverCheck::settled(DriverCheck::Driver::OpenCL, &outcome))
        return {};
    return outcome.opencl;
}

std::vector<GpuDeviceInfo> buildGpuDeviceList(const std::vector<CudaDeviceInfo>& cudaDevices,
                                              const std::vector<OpenCLDeviceInfo>& openclDevices, int64_t dagEstimate)
{
    std::vector<GpuDeviceInfo> list;
    for (const auto& device : cudaDevices) {
        appendOffered(list, "(CUDA) " + device.name, {"cryptonight", "cryptonight-lite", "randomx", "equihash"},
                      device.globalMemory, dagEstimate);
    }
    for (const auto& device : openclDevices) {
        appendOffered(list, "(OpenCL) " + device.vendor + " " + device.name,
                      {"cryptonight", "cryptonight-lite", "equihash", "randomx"}, device.globalMemory, dagEstimate);
    }
    return list;
}

std::vector<GpuDeviceInfo> getGpuDeviceList()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const int64_t dagEstimate = estimateEthashDagSize(now); // fails before any platform is asked
    if (!DriverCheck::checksRequired())
        return buildGpuDeviceList(getCudaDevices(), getOpenCLDevices(), dagEstimate);
    DriverCheck::Outcome cuda;
    DriverCheck::Outcome opencl;
    DriverCheck::settled(DriverCheck::Driver::Cuda, &cuda);
    DriverCheck::settled(DriverCheck::Driver::OpenCL, &opencl);
    // An unsettled or failed check leaves its list empty.
    return buildGpuDeviceList(cuda.cuda, opencl.opencl, dagEstimate);
}
