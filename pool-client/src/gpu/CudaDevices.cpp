#include "gpu/DriverCheck.h"
#include "gpu/GpuDevices.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/CudaRuntime.h"

std::vector<CudaDeviceInfo> getCudaDevices()
{
    std::vector<CudaDeviceInfo> devices;
    if (DriverCheck::checksRequired()) {
        DriverCheck::Outcome outcome;
        if (DriverCheck::usable(DriverCheck::Driver::Cuda, DriverCheck::SettleWait))
            DriverCheck::settled(DriverCheck::Driver::Cuda, &outcome);
        return outcome.cuda;
    }
    CudaRuntime& cuda = CudaRuntime::instance();
    if (!cuda.driver().loaded) {
        return devices;
    }
    int count = 0;
    if (cuda.getDeviceCount(&count) != 0) {
        return devices;
    }
    for (int ordinal = 0; ordinal < count; ++ordinal) {
        CudaDeviceProperties properties;
        if (cuda.getDeviceProperties(&properties, ordinal) != 0) {
            continue;
        }
        devices.push_back({properties.name, ordinal, properties.totalGlobalMem});
    }
    return devices;
}
