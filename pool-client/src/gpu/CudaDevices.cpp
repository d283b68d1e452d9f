#include "gpu/GpuDevices.h"
#include "gpu/cuda/CudaLibraryLoader.h"

#ifdef ORVANTA_HAVE_CUDA
#include <cuda_runtime_api.h>
#endif

std::vector<CudaDeviceInfo> getCudaDevices()
{
    std::vector<CudaDeviceInfo> devices;
    if (!CudaLibraryLoader::instance().loaded) {
        return devices;
    }
#ifdef ORVANTA_HAVE_CUDA
    int count = 0;
    if (cudaGetDeviceCount(&count) != cudaSuccess) {
        return devices;
    }
    for (int ordinal = 0; ordinal < count; ++ordinal) {
        cudaDeviceProp properties{};
        if (cudaGetDeviceProperties(&properties, ordinal) != cudaSuccess) {
            continue;
        }
        devices.push_back({properties.name, ordinal, static_cast<uint64_t>(properties.totalGlobalMem)});
    }
#endif
    return devices;
}
