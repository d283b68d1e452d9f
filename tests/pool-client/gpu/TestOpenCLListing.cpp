// OpenCL devices asked for by several threads at once (the window's and the hardware report's
// at start): the platform's library sees one reader at a time, and the lists are read once.

#include "gpu/GpuDevices.h"
#include "gpu/opencl/OpenCLListing.h"
#include "gpu/opencl/OpenCLSelection.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<int> inside{0};
std::atomic<int> mostInside{0};
std::atomic<int> platformLists{0};
std::atomic<int> deviceLists{0};

// Each call of the platform's library, held a moment as a slow first query is.
struct Reader
{
    Reader()
    {
        const int now = ++inside;
        int seen = mostInside.load();
        while (now > seen && !mostInside.compare_exchange_weak(seen, now)) { }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Reader() { --inside; }
};

} // namespace

// Stand in for the loader's entries in this program, and pass on to it.
extern "C" cl_int clGetPlatformIDs(cl_uint entries, cl_platform_id* platforms, cl_uint* count)
{
    static auto real =
        reinterpret_cast<cl_int (*)(cl_uint, cl_platform_id*, cl_uint*)>(dlsym(RTLD_NEXT, "clGetPlatformIDs"));
    const Reader reader;
    ++platformLists;
    return real(entries, platforms, count);
}

extern "C" cl_int clGetDeviceIDs(cl_platform_id platform, cl_device_type type, cl_uint entries, cl_device_id* devices,
                                 cl_uint* count)
{
    static auto real = reinterpret_cast<cl_int (*)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*)>(
        dlsym(RTLD_NEXT, "clGetDeviceIDs"));
    const Reader reader;
    ++deviceLists;
    return real(platform, type, entries, devices, count);
}

extern "C" cl_int clGetPlatformInfo(cl_platform_id platform, cl_platform_info param, size_t size, void* value,
                                    size_t* written)
{
    static auto real = reinterpret_cast<cl_int (*)(cl_platform_id, cl_platform_info, size_t, void*, size_t*)>(
        dlsym(RTLD_NEXT, "clGetPlatformInfo"));
    const Reader reader;
    return real(platform, param, size, value, written);
}

TEST(OpenCLListing, OneReaderAtATimeAndOnceAProcess)
{
    OpenCLSelection::widenForTests(true);
    std::vector<std::thread> threads;
    std::vector<size_t> found(4);
    for (size_t i = 0; i < found.size(); ++i) {
        threads.emplace_back([&found, i] {
            // As the window's thread and the hardware report's do, and a miner's start.
            found[i] = i % 2 == 0 ? getOpenCLDevices().size()
                                  : OpenCLListing::devices(OpenCLListing::platforms().at(0), CL_DEVICE_TYPE_ALL).size();
        });
    }
    // Platform names read meanwhile, as a device's description does.
    std::vector<std::string> names(2);
    for (std::string& name : names) {
        threads.emplace_back([&name] {
            for (int round = 0; round < 3; ++round)
                OpenCLListing::platformText(OpenCLListing::platforms().at(0), CL_PLATFORM_NAME, name);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mostInside.load(), 1);
    for (const std::string& name : names)
        EXPECT_FALSE(name.empty());
    ASSERT_GT(found[0], 0u) << "no OpenCL device (PoCL) to list";
    for (size_t count : found)
        EXPECT_EQ(count, found[0]);

    const int platformsRead = platformLists.load();
    const int devicesRead = deviceLists.load();
    EXPECT_EQ(platformsRead, 2); // the count, then the list
    EXPECT_EQ(getOpenCLDevices().size(), found[0]);
    EXPECT_EQ(platformLists.load(), platformsRead);
    EXPECT_EQ(deviceLists.load(), devicesRead);
    OpenCLSelection::widenForTests(false);
}
