// The toolkit's runtime behind the host code's interface.

#ifdef ORVANTA_HAVE_CUDA

#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/cryptonight/CryptonightModules.h"
#include "gpu/cuda/equihash/EqCudaContext.h"
#include "gpu/cuda/ethash/EthashCudaModule.h"
#include "gpu/cuda/randomx/RandomXModule.h"

#include <cuda_runtime_api.h>

namespace {

class NativeCudaRuntime : public CudaRuntime
{
public:
    Error getDeviceCount(int* count) override { return cudaGetDeviceCount(count); }
    Error runtimeGetVersion(int* version) override { return cudaRuntimeGetVersion(version); }
    Error driverGetVersion(int* version) override { return cudaDriverGetVersion(version); }
    Error setDevice(int device) override { return cudaSetDevice(device); }
    Error setDeviceFlags(unsigned flags) override { return cudaSetDeviceFlags(flags); }
    Error deviceSetCacheConfig(int config) override
    {
        return cudaDeviceSetCacheConfig(static_cast<cudaFuncCache>(config));
    }
    Error deviceReset() override { return cudaDeviceReset(); }
    Error deviceSynchronize() override { return cudaDeviceSynchronize(); }
    Error getDeviceProperties(CudaDeviceProperties* out, int device) override
    {
        cudaDeviceProp p{};
        const cudaError_t error = cudaGetDeviceProperties(&p, device);
        if (error != cudaSuccess) {
            return error;
        }
        int clockRate = 0;
        int memoryClockRate = 0;
        cudaDeviceGetAttribute(&clockRate, cudaDevAttrClockRate, device);
        cudaDeviceGetAttribute(&memoryClockRate, cudaDevAttrMemoryClockRate, device);
        out->name = p.name;
        out->major = p.major;
        out->minor = p.minor;
        out->multiProcessorCount = p.multiProcessorCount;
        out->clockRate = clockRate;
        out->memoryClockRate = memoryClockRate;
        out->pciBusId = p.pciBusID;
        out->pciDeviceId = p.pciDeviceID;
        out->pciDomainId = p.pciDomainID;
        out->totalGlobalMem = p.totalGlobalMem;
        return cudaSuccess;
    }
    Error memGetInfo(size_t* free, size_t* total) override { return cudaMemGetInfo(free, total); }
    Error malloc(void** pointer, size_t bytes) override { return cudaMalloc(pointer, bytes); }
    Error free(void* pointer) override { return cudaFree(pointer); }
    Error memcpyToDevice(void* device, const void* host, size_t bytes) override
    {
        return cudaMemcpy(device, host, bytes, cudaMemcpyHostToDevice);
    }
    Error memcpyToHost(void* host, const void* device, size_t bytes) override
    {
        return cudaMemcpy(host, device, bytes, cudaMemcpyDeviceToHost);
    }
    Error memset(void* device, int value, size_t bytes) override { return cudaMemset(device, value, bytes); }
    Error launch(const CudaLaunch& launch) override
    {
        switch (launch.kernel) {
        case CudaKernel::Prepare:
        case CudaKernel::Final:
        case CudaKernel::CnGpuFinal: return CryptonightModules::launchExtra(launch);
        case CudaKernel::EquihashFirst:
        case CudaKernel::EquihashDigit:
        case CudaKernel::EquihashLast: return EqCuda::launchKernel(launch);
        case CudaKernel::RxInitialHash:
        case CudaKernel::RxFillAes1Rx4:
        case CudaKernel::RxFillAes4Rx4:
        case CudaKernel::RxInitVm:
        case CudaKernel::RxExecuteVm:
        case CudaKernel::RxHashRegisters:
        case CudaKernel::RxHashAes1Rx4:
        case CudaKernel::RxFindShares: return RandomXModule::launch(launch);
        case CudaKernel::EthashSearch:
        case CudaKernel::EthashDagItem: return EthashCuda::launchKernel(launch);
        default: return CryptonightModules::launchCore(launch);
        }
    }
    Error hostRegister(void* host, size_t bytes, unsigned flags) override
    {
        return cudaHostRegister(host, bytes, flags);
    }
    Error hostUnregister(void* host) override { return cudaHostUnregister(host); }
    Error hostAlloc(void** host, size_t bytes, unsigned flags) override { return cudaHostAlloc(host, bytes, flags); }
    Error freeHost(void* host) override { return cudaFreeHost(host); }
    Error streamDestroy(void* stream) override { return cudaStreamDestroy(static_cast<cudaStream_t>(stream)); }
    Error streamCreateWithFlags(void** stream, unsigned flags) override
    {
        return cudaStreamCreateWithFlags(reinterpret_cast<cudaStream_t*>(stream), flags);
    }
    Error streamSynchronize(void* stream) override { return cudaStreamSynchronize(static_cast<cudaStream_t>(stream)); }
    Error getLastError() override { return cudaGetLastError(); }
    Error memcpyToSymbol(EthashSymbol symbol, const void* host, size_t bytes) override
    {
        return EthashCuda::copySymbol(symbol, host, bytes);
    }
    Error hostGetDevicePointer(void** device, void* host, unsigned flags) override
    {
        return cudaHostGetDevicePointer(device, host, flags);
    }
    std::string errorString(Error error) override { return cudaGetErrorString(static_cast<cudaError_t>(error)); }
};

} // namespace

CudaRuntime& nativeCudaRuntime()
{
    static NativeCudaRuntime runtime;
    return runtime;
}

#endif
