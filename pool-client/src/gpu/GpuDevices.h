#pragma once

#include <CL/cl.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// Graphics devices and what each can mine. One index space: CUDA devices first, then OpenCL
// devices. The OpenCL devices are listed once per process (see OpenCLListing). Where drivers are
// checked first (see DriverCheck), a driver that failed its check lists nothing and is not called.

struct OpenCLDeviceInfo
{
    std::string name;
    std::string vendor;
    cl_device_id deviceId = nullptr;
    uint64_t globalMemory = 0;
    uint32_t platformIndex = 0; // position among all platforms
    uint32_t deviceIndex = 0; // position among the platform's devices, skipped ones counted
};

struct CudaDeviceInfo
{
    std::string name;
    int32_t deviceIndex = 0; // CUDA ordinal
    uint64_t globalMemory = 0;
};

struct GpuDeviceInfo
{
    std::string name;
    std::vector<std::string> algorithms;
};

// For mining: the devices with their handles. Where drivers are checked, these wait for the
// driver's check (engine threads only), and the CUDA list is the check's.
std::vector<OpenCLDeviceInfo> getOpenCLDevices();
std::vector<CudaDeviceInfo> getCudaDevices();
// For showing (the hardware report): where drivers are checked, the check's list, without a
// driver call here (still waiting for the check); else getOpenCLDevices().
std::vector<OpenCLDeviceInfo> getListedOpenCLDevices();
// The display list. Where drivers are checked it never waits: a driver whose check is still
// open adds no device yet.
std::vector<GpuDeviceInfo> getGpuDeviceList();

// Bytes of the Ethash DAG on the local calendar day of `now`; throws when local time is unknown.
int64_t estimateEthashDagSize(std::time_t now);

// Which OpenCL platforms and device types are listed. The program lists GPUs of AMD platforms
// only; tests widen the filter to reach the processor device of a software platform.
struct OpenCLDeviceFilter
{
    std::string platformNameContains = "AMD";
    cl_device_type deviceType = CL_DEVICE_TYPE_GPU;
};

std::vector<OpenCLDeviceInfo> listOpenCLDevices(const OpenCLDeviceFilter& filter);

// The display list from given device lists; "ethereum" needs at least `dagEstimate` bytes
// (compared unsigned, so a negative estimate offers it to no device).
std::vector<GpuDeviceInfo> buildGpuDeviceList(const std::vector<CudaDeviceInfo>& cudaDevices,
                                              const std::vector<OpenCLDeviceInfo>& openclDevices, int64_t dagEstimate);
