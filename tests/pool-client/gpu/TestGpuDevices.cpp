#include "OpenCLTestSelection.h"
#include "gpu/GpuDevices.h"
#include "gpu/cuda/CudaLibraryLoader.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

std::time_t localTime(int year, int month, int day, int hour = 0, int minute = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

bool offersEthereum(uint64_t memory, std::time_t when)
{
    const auto list = buildGpuDeviceList({{"card", 0, memory}}, {}, estimateEthashDagSize(when));
    return list.at(0).algorithms.back() == "ethereum";
}

cl_device_type deviceType(cl_device_id id)
{
    cl_device_type type = 0;
    clGetDeviceInfo(id, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
    return type;
}

} // namespace

TEST(GpuDevices, DagEstimateFollowsTheLocalCalendarDay)
{
    EXPECT_EQ(estimateEthashDagSize(localTime(2018, 10, 23)), 3435973837);
    EXPECT_EQ(estimateEthashDagSize(localTime(2018, 10, 23, 23, 59)), 3435973837);
    EXPECT_EQ(estimateEthashDagSize(localTime(2018, 10, 24, 0, 1)), 3437680057);
    EXPECT_LT(estimateEthashDagSize(localTime(2013, 4, 18)), 0);
}

TEST(GpuDevices, EthereumIsOfferedWhileTheDagFits)
{
    struct Case
    {
        uint64_t memory;
        std::time_t when;
        bool offered;
    };
    const Case cases[] = {
        {3435973837, localTime(2018, 10, 23, 12), true},   {3435973836, localTime(2018, 10, 23, 12), false},
        {4294967296, localTime(2020, 3, 9, 23, 59), true}, {4294967296, localTime(2020, 3, 10), false},
        {8589934592, localTime(2027, 1, 29, 12), true},    {8589934592, localTime(2027, 1, 30, 12), false},
        {UINT64_MAX >> 1, localTime(2013, 4, 18), false}, // negative estimate, compared unsigned
    };
    for (const auto& c : cases) {
        EXPECT_EQ(offersEthereum(c.memory, c.when), c.offered) << c.memory << " at " << std::ctime(&c.when);
    }
}

TEST(GpuDevices, CudaEntriesComeFirstWithTheirAlgorithms)
{
    std::vector<CudaDeviceInfo> cuda = {{"GeForce A", 0, 1024}, {"GeForce B", 1, 1024}};
    std::vector<OpenCLDeviceInfo> opencl(1);
    opencl[0].name = "gfx900";
    opencl[0].vendor = "Advanced Micro Devices, Inc.";
    opencl[0].globalMemory = 1024;

    const auto list = buildGpuDeviceList(cuda, opencl, estimateEthashDagSize(localTime(2018, 10, 23)));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "(CUDA) GeForce A");
    EXPECT_EQ(list[1].name, "(CUDA) GeForce B");
    EXPECT_EQ(list[2].name, "(OpenCL) Advanced Micro Devices, Inc. gfx900");
    EXPECT_EQ(list[0].algorithms, (std::vector<std::string>{"cryptonight", "cryptonight-lite", "randomx", "equihash"}));
    EXPECT_EQ(list[2].algorithms, (std::vector<std::string>{"cryptonight", "cryptonight-lite", "equihash", "randomx"}));
}

TEST(GpuDevices, ProgramListsOnlyGraphicsDevicesOfAmdPlatforms)
{
    if (!CudaLibraryLoader::instance().loaded) {
        EXPECT_TRUE(getCudaDevices().empty());
    }
    // Widened for the test, the program's list carries PoCL's processor device, named as the
    // device list names OpenCL entries.
    std::vector<OpenCLDeviceInfo> widened;
    {
        OpenCLTestSelection all;
        widened = all.devices();
        ASSERT_FALSE(widened.empty()) << "PoCL's processor device";
        const auto list = getGpuDeviceList();
        ASSERT_EQ(list.size(), getCudaDevices().size() + widened.size());
        EXPECT_EQ(list.back().name, "(OpenCL) " + widened.back().vendor + " " + widened.back().name);
    }
    // The program's own selection keeps graphics devices only.
    for (const auto& device : getOpenCLDevices()) {
        EXPECT_TRUE(deviceType(device.deviceId) & CL_DEVICE_TYPE_GPU) << device.name;
    }
    for (const auto& device : widened) {
        if (!(deviceType(device.deviceId) & CL_DEVICE_TYPE_GPU)) {
            for (const auto& listed : getOpenCLDevices()) {
                EXPECT_NE(listed.deviceId, device.deviceId) << device.name;
            }
        }
    }
    EXPECT_EQ(getGpuDeviceList().size(), getCudaDevices().size() + getOpenCLDevices().size());
}

TEST(GpuDevices, WidenedFilterListsTheProcessorDeviceOfASoftwarePlatform)
{
    const auto devices = listOpenCLDevices({"", CL_DEVICE_TYPE_ALL});
    if (devices.empty()) {
        GTEST_SKIP() << "no OpenCL platform with a device on this machine";
    }
    for (const auto& device : devices) {
        EXPECT_FALSE(device.name.empty());
        EXPECT_EQ(device.name.find('\0'), std::string::npos);
        EXPECT_EQ(device.vendor.find('\0'), std::string::npos);
        EXPECT_GT(device.globalMemory, 0u);
        EXPECT_NE(device.deviceId, nullptr);
    }
    EXPECT_EQ(devices[0].deviceIndex, 0u);

    const auto list = buildGpuDeviceList({}, devices, estimateEthashDagSize(std::time(nullptr)));
    ASSERT_EQ(list.size(), devices.size());
    EXPECT_EQ(list[0].name, "(OpenCL) " + devices[0].vendor + " " + devices[0].name);
    ASSERT_GE(list[0].algorithms.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(list[0].algorithms.begin(), list[0].algorithms.begin() + 4),
              (std::vector<std::string>{"cryptonight", "cryptonight-lite", "equihash", "randomx"}));

    // The same processor device never reaches the program's own list.
    for (const auto& listed : getOpenCLDevices()) {
        EXPECT_NE(listed.deviceId, devices[0].deviceId);
    }
}
