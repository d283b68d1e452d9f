#include "gpu/cuda/CudaRuntime.h"

#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/cryptonight/CryptonightRCuda.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::atomic<CudaRuntime*> g_override{nullptr};

// Error number 100 is the runtime's "no device" answer.
class MissingCudaRuntime : public CudaRuntime
{
public:
    static constexpr Error NoDevice = 100;

    Error getDeviceCount(int*) override { return NoDevice; }
    Error runtimeGetVersion(int*) override { return NoDevice; }
    Error driverGetVersion(int*) override { return NoDevice; }
    Error setDevice(int) override { return NoDevice; }
    Error setDeviceFlags(unsigned) override { return NoDevice; }
    Error deviceSetCacheConfig(int) override { return NoDevice; }
    Error deviceReset() override { return NoDevice; }
    Error deviceSynchronize() override { return NoDevice; }
    Error getDeviceProperties(CudaDeviceProperties*, int) override { return NoDevice; }
    Error memGetInfo(size_t*, size_t*) override { return NoDevice; }
    Error malloc(void**, size_t) override { return NoDevice; }
    Error free(void*) override { return NoDevice; }
    Error memcpyToDevice(void*, const void*, size_t) override { return NoDevice; }
    Error memcpyToHost(void*, const void*, size_t) override { return NoDevice; }
    Error memset(void*, int, size_t) override { return NoDevice; }
    Error launch(const CudaLaunch&) override { return NoDevice; }
    Error hostRegister(void*, size_t, unsigned) override { return NoDevice; }
    Error hostUnregister(void*) override { return NoDevice; }
    Error hostAlloc(void**, size_t, unsigned) override { return NoDevice; }
    Error freeHost(void*) override { return NoDevice; }
    Error streamCreateWithFlags(void**, unsigned) override { return NoDevice; }
    Error streamDestroy(void*) override { return NoDevice; }
    Error streamSynchronize(void*) override { return NoDevice; }
    Error getLastError() override { return NoDevice; }
    Error memcpyToSymbol(EthashSymbol, const void*, size_t) override { return NoDevice; }
    Error hostGetDevicePointer(void**, void*, unsigned) override { return NoDevice; }
    std::string errorString(Error) override { return "no CUDA-capable device is detected"; }
};

} // namespace

void CudaRuntime::pause(int32_t microseconds)
{
    if (microseconds > 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
}

CudaLibraryLoader& CudaRuntime::driver()
{
    return CudaLibraryLoader::instance();
}

bool CudaRuntime::cryptonightRProgram(uint64_t height, int archMajor, int archMinor, bool background, std::string& ptx,
                                      std::string& loweredName)
{
    std::vector<char> text;
    std::string name = loweredName;
    cn_cuda::CryptonightR_get_program(text, name, height, archMajor, archMinor, background, driver());
    if (background) {
        return false;
    }
    // The driver reads the PTX up to its closing zero.
    ptx.assign(text.data(), text.empty() ? 0 : strnlen(text.data(), text.size()));
    loweredName = name;
    return !ptx.empty();
}

CudaRuntime::Error CudaRuntime::resetDeviceOnce(int device)
{
    {
        std::lock_guard<std::mutex> lock(m_resetMutex);
        if (!m_resetDevices.insert(device).second) {
            return 0;
        }
    }
    return deviceReset();
}

CudaRuntime& missingCudaRuntime()
{
    static MissingCudaRuntime runtime;
    return runtime;
}

CudaRuntime& CudaRuntime::instance()
{
    if (CudaRuntime* runtime = g_override.load()) {
        return *runtime;
    }
#ifdef ORVANTA_HAVE_CUDA
    return nativeCudaRuntime();
#else
    return missingCudaRuntime();
#endif
}

void CudaRuntime::setInstance(CudaRuntime* runtime)
{
    g_override.store(runtime);
}
