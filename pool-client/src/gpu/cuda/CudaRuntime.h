#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

class CudaLibraryLoader;

// What the host code needs to know of a device.
struct CudaDeviceProperties
{
    std::string name;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t multiProcessorCount = 0;
    int32_t clockRate = 0; // kHz
    int32_t memoryClockRate = 0; // kHz
    int32_t pciBusId = 0;
    int32_t pciDeviceId = 0;
    int32_t pciDomainId = 0;
    uint64_t totalGlobalMem = 0;
};

// The kernels of the two CryptoNight modules, by what they do. The template arguments of an
// instance follow from the algorithm number (see CudaAlgorithm.h), except CnGpuPhase3, which is
// the phase-3 instance CN-GPU borrows.
enum class CudaKernel {
    Phase1,
    Phase2Quad,
    Phase2Double,
    Phase3,
    CnGpuExplode,
    CnGpuPhase2,
    CnGpuPhase3,
    Prepare,
    Final,
    CnGpuFinal,
    // Equihash (200,9): `algorithm` is the work-area form (0 or 1, see EqCudaContext.h), `part`
    // the digit of EquihashDigit (1..8), buffers[0] the work area.
    EquihashFirst,
    EquihashDigit,
    EquihashLast,
    // RandomX: `threads` is the batch size. RxExecuteVm: `split` the iterations of the launch,
    // `part` its index among the program's launches (first at 0, last at 2048 / split - 1).
    // RxHashRegisters: `part` the output bytes (64 or 32).
    RxInitialHash,
    RxFillAes1Rx4,
    RxFillAes4Rx4,
    RxInitVm,
    RxExecuteVm,
    RxHashRegisters,
    RxHashAes1Rx4,
    RxFindShares,
    // Ethash: `part` picks the search instance, `target` carries the start nonce, buffers[0] the
    // page-locked results; the DAG item kernel starts at node `startNonce`.
    EthashSearch,
    EthashDagItem
};

// The constant symbols of the Ethash module.
enum class EthashSymbol { DagSize, Dag, LightSize, Light, Header, Target };

// One kernel launch as the host code queues it. `buffers` are the device arrays in the kernel's
// own argument order.
struct CudaLaunch
{
    CudaKernel kernel = CudaKernel::Phase1;
    int32_t algorithm = 0; // picks the template instance
    uint32_t grid = 0;
    uint32_t block = 0;
    uint32_t sharedBytes = 0;
    int32_t threads = 0; // hashes of the round
    int32_t split = 0; // b13 for phases 1 and 3, bfactor for phase 2
    int32_t part = 0;
    uint32_t startNonce = 0;
    uint32_t inputLength = 0;
    uint64_t target = 0;
    std::array<uint32_t*, 7> buffers{};
    void* stream = nullptr; // null: the calling thread's default stream
};

// The CUDA runtime as the host code uses it, one call per runtime function, results as the
// runtime's error numbers (0 success). The program uses the toolkit's runtime; tests put a
// recording fake in its place, as there is no device here.
class CudaRuntime
{
public:
    using Error = int;

    virtual ~CudaRuntime() = default;

    virtual Error getDeviceCount(int* count) = 0;
    virtual Error runtimeGetVersion(int* version) = 0;
    virtual Error driverGetVersion(int* version) = 0;
    virtual Error setDevice(int device) = 0;
    virtual Error setDeviceFlags(unsigned flags) = 0;
    virtual Error deviceSetCacheConfig(int config) = 0;
    virtual Error deviceReset() = 0;
    virtual Error deviceSynchronize() = 0;
    virtual Error getDeviceProperties(CudaDeviceProperties* properties, int device) = 0;
    virtual Error memGetInfo(size_t* free, size_t* total) = 0;
    virtual Error malloc(void** pointer, size_t bytes) = 0;
    virtual Error free(void* pointer) = 0;
    virtual Error memcpyToDevice(void* device, const void* host, size_t bytes) = 0;
    virtual Error memcpyToHost(void* host, const void* device, size_t bytes) = 0;
    virtual Error memset(void* device, int value, size_t bytes) = 0;
    // Queues the kernel on the calling thread's default stream; the last error after queueing.
    virtual Error launch(const CudaLaunch& launch) = 0;
    virtual Error hostRegister(void* host, size_t bytes, unsigned flags) = 0;
    virtual Error hostUnregister(void* host) = 0;
    virtual Error hostAlloc(void** host, size_t bytes, unsigned flags) = 0;
    virtual Error freeHost(void* host) = 0;
    virtual Error streamCreateWithFlags(void** stream, unsigned flags) = 0;
    virtual Error streamDestroy(void* stream) = 0;
    virtual Error streamSynchronize(void* stream) = 0;
    virtual Error getLastError() = 0;
    virtual Error memcpyToSymbol(EthashSymbol symbol, const void* host, size_t bytes) = 0;
    virtual Error hostGetDevicePointer(void** device, void* host, unsigned flags) = 0;
    virtual std::string errorString(Error error) = 0;

    // The pause between launches of a split round.
    virtual void pause(int32_t microseconds);
    // The driver library loader the device contexts and run-time modules go through.
    virtual CudaLibraryLoader& driver();
    // The PTX and lowered kernel name of the CryptonightR main loop for a height, compiled at run
    // time through the driver loader's NVRTC and cached (see CryptonightRCuda.h); a background
    // request only queues the build. False when there is no program.
    virtual bool cryptonightRProgram(uint64_t height, int archMajor, int archMinor, bool background, std::string& ptx,
                                     std::string& loweredName);

    // The toolkit's runtime (or, in a build without one, a runtime that finds no device),
    // unless a test put another in place.
    static CudaRuntime& instance();
    static void setInstance(CudaRuntime* runtime);

    // Resets the calling thread's current device, which must be `device`, only the first time the
    // process asks for that device: later, other workers may already use it. 0 when skipped.
    Error resetDeviceOnce(int device);

private:
    std::mutex m_resetMutex;
    std::set<int> m_resetDevices;
};

// The runtime of a build without the toolkit: every call fails as on a machine without a device.
CudaRuntime& missingCudaRuntime();
// The toolkit's runtime; only in builds with the toolkit.
CudaRuntime& nativeCudaRuntime();
