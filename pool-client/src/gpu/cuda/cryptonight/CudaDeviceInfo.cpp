// Device check and automatic launch sizes.

#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/cuda/CudaArchitectures.h"
#include "gpu/cuda/CudaReport.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* kFunction = "cuda_get_deviceinfo";

// Free memory below the reserve cannot hold a single hash: refused instead of an unsigned wrap.
constexpr int kNotEnoughMemory = 4;
constexpr int kArchitectureNotSupported = 5;

int randomxSizes(nvid_ctx* ctx)
{
    if (ctx->blocks >= 0 && ctx->threads >= 0) {
        return 0;
    }
    ctx->threads = 32;
    ctx->blocks = 2 * ctx->sm_count;
    constexpr uint64_t reserve = 67108864;
    constexpr uint64_t deviceDataset = 2181038080ull;
    uint64_t usable = 0;
    if (ctx->memory_free <= 3221225471ull) {
        ctx->dataset_host = 1;
        if (ctx->memory_free < reserve) {
            return kNotEnoughMemory;
        }
        usable = ctx->memory_free - reserve;
    } else {
        ctx->dataset_host = 0;
        if (ctx->memory_free < reserve + deviceDataset) {
            return kNotEnoughMemory;
        }
        usable = ctx->memory_free - reserve - deviceDataset;
    }
    const uint32_t n = static_cast<uint32_t>(ctx->algorithm);
    const uint64_t divisor = (n == 18 || n == 20) ? 2129920 : n == 19 ? 1081344 : n == 21 ? 294912 : 32768;
    const uint64_t fit = usable / divisor / 32;
    ctx->blocks = static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(2 * ctx->sm_count), fit));
    return 0;
}

int cryptonightSizes(nvid_ctx* ctx)
{
    if (ctx->blocks < 0) {
        ctx->blocks = ctx->sm_count * (ctx->arch_major > 2 ? 3 : 2);
    }
    if (ctx->threads >= 0) {
        return 0;
    }
    constexpr uint64_t reserve = 134217928; // 128 MiB and one state
    if (ctx->memory_free < reserve || ctx->blocks == 0) {
        return kNotEnoughMemory;
    }
    const uint64_t usable =
        std::min<uint64_t>(ctx->memory_free - reserve, CudaAlgorithm::memoryCap(ctx->arch_major, ctx->sm_count));
    const uint64_t perBlock = usable / CudaAlgorithm::bytesPerHash(ctx->algorithm) / static_cast<uint32_t>(ctx->blocks);
    uint32_t threads = static_cast<uint32_t>(perBlock) & ~1u;
    threads = std::min<uint32_t>(threads, ctx->arch_major == 2 ? 64 : 128);
    ctx->threads = static_cast<int32_t>(threads);
    return 0;
}

int queryVersion(CudaRuntime::Error (CudaRuntime::*query)(int*))
{
    int value = 0;
    return (CudaRuntime::instance().*query)(&value) == 0 ? value : 0;
}

} // namespace

int cuda_device_count()
{
    return queryVersion(&CudaRuntime::getDeviceCount);
}

int cuda_runtime_version()
{
    return queryVersion(&CudaRuntime::runtimeGetVersion);
}

int cuda_driver_version()
{
    return queryVersion(&CudaRuntime::driverGetVersion);
}

int cuda_get_deviceinfo(nvid_ctx* ctx)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    const int driver = cuda_driver_version();
    if (driver == 0) {
        return 1;
    }
    if (driver < 9010) {
        std::printf("Driver does not support CUDA %d.%d API! Update your nVidia driver!\n", 9, 1);
        return 1;
    }
    const int count = cuda_device_count();
    if (count == 0) {
        return 1;
    }
    if (ctx->device_id >= count) {
        std::printf("Invalid device ID!\n");
        return 1;
    }
    if (cuda.setDevice(ctx->device_id) != 0) {
        std::printf("WARNING: NVIDIA GPU %d: cannot be selected.\n", ctx->device_id);
        return 2;
    }
    void* probe = nullptr;
    if (cuda.malloc(&probe, 256) != 0) {
        std::printf("WARNING: NVIDIA GPU %d: context cannot be created.\n", ctx->device_id);
        return 3;
    }
    size_t freeBytes = 0;
    size_t totalBytes = 0;
    CudaReport::check(cuda.memGetInfo(&freeBytes, &totalBytes), ctx->device_id, kFunction, 549);
    CudaReport::check(cuda.free(probe), ctx->device_id, kFunction, 550);
    CudaReport::check(cuda.resetDeviceOnce(ctx->device_id), ctx->device_id, kFunction, 551);
    ctx->memory_free = freeBytes;
    ctx->memory_total = totalBytes;

    CudaDeviceProperties properties;
    if (const auto error = cuda.getDeviceProperties(&properties, ctx->device_id)) {
        std::printf("\nGPU %d: %s\n%s line %d\n", ctx->device_id, cuda.errorString(error).c_str(), kFunction, 558);
        return 1;
    }
    ctx->device_name = properties.name;
    ctx->arch_major = properties.major;
    ctx->arch_minor = properties.minor;
    ctx->sm_count = properties.multiProcessorCount;
    ctx->clock_rate = properties.clockRate;
    ctx->memory_clock_rate = properties.memoryClockRate;
    ctx->pci_bus_id = properties.pciBusId;
    ctx->pci_device_id = properties.pciDeviceId;
    ctx->pci_domain_id = properties.pciDomainId;
    // Without machine code for it the device would fail at its first launch.
    if (!CudaArchitectures::buildCovers(ctx->arch_major, ctx->arch_minor)) {
        return kArchitectureNotSupported;
    }

    return CudaAlgorithm::family(ctx->algorithm) == 5 ? randomxSizes(ctx) : cryptonightSizes(ctx);
}
