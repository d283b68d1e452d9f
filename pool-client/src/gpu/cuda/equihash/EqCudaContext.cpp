#include "gpu/cuda/equihash/EqCudaContext.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "hash/equihash/equihash_candidates.h"

namespace EqCuda {

ContextCounts& ContextCounts::instance()
{
    static ContextCounts counts;
    return counts;
}

int32_t& ContextCounts::count(int deviceIndex)
{
    if (deviceIndex < 0 || deviceIndex >= kDevices)
        throw std::runtime_error(
            errorText("CUDA device index %d is beyond the %d the solver supports", deviceIndex, kDevices));
    return m_counts[deviceIndex];
}

namespace {
const DriverCalls* testCalls = nullptr;
} // namespace

void DriverCalls::setForTests(const DriverCalls* calls)
{
    testCalls = calls;
}

const DriverCalls& DriverCalls::resolve(const char* libraryPath)
{
    if (testCalls)
        return *testCalls;
    static DriverCalls calls;
    static bool resolved = false;
    if (resolved)
        return calls;
    void* library = dlopen(libraryPath, RTLD_LAZY);
    if (!library)
        throw std::runtime_error(
            "Failed to load libcuda.so, please install follow packages: libcuda1 (>= 367.48), libcuda-8.0-1");
    const struct
    {
        const char* name;
        void** slot;
        const char* missing;
    } names[] = {
        {"cuDeviceGet", reinterpret_cast<void**>(&calls.cuDeviceGet), "Failed to get cuDeviceGet address"},
        {"cuCtxCreate_v2", reinterpret_cast<void**>(&calls.cuCtxCreate), "Failed to get cuCtxCreate address"},
        {"cuCtxPushCurrent_v2", reinterpret_cast<void**>(&calls.cuCtxPushCurrent),
         "Failed to get cuCtxPushCurrent address"},
        {"cuCtxDestroy_v2", reinterpret_cast<void**>(&calls.cuCtxDestroy), "Failed to get cuCtxDestroy address"},
    };
    for (const auto& entry : names) {
        *entry.slot = dlsym(library, entry.name);
        if (!*entry.slot) {
            dlclose(library);
            throw std::runtime_error(entry.missing);
        }
    }
    // The library stays open for the life of the process.
    resolved = true;
    return calls;
}

std::string errorText(const char* format, ...)
{
    char text[511];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

void collectSolutions(const uint32_t* area, std::vector<EqCudaSolution>& out)
{
    const uint32_t count = area[kSolutionSlots * kSolutionIndices];
    for (uint32_t i = 0; i < count && i < kSolutionSlots; ++i) {
        const uint32_t* slot = area + size_t(i) * kSolutionIndices;
        if (!Equihash::validIndices(slot))
            continue;
        EqCudaSolution solution;
        solution.indices.assign(slot, slot + kSolutionIndices);
        Equihash::canonicalOrder(solution.indices.data());
        out.push_back(std::move(solution));
    }
}

} // namespace EqCuda

namespace {

using namespace EqCuda;

[[noreturn]] void fail(CudaRuntime::Error error, const char* function, int line)
{
    throw std::runtime_error(errorText("CUDA error '%s' in func '%s' line %d",
                                       CudaRuntime::instance().errorString(error).c_str(), function, line));
}

void check(CudaRuntime::Error error, const char* function, int line)
{
    if (error != 0)
        fail(error, function, line);
}

void checkDriver(int result, int line)
{
    if (result != 0)
        throw std::runtime_error(
            errorText("CUDA error DRIVER: '%d' in func '%s' line %d", result, "EqCudaContext", line));
}

// Launch sizes (blocks x threads) of one form.
struct LaunchPlan
{
    uint32_t middleBlocks, middleThreads, lateBlocks, lateThreads;
};
constexpr LaunchPlan kPlans[2] = {{2048, 640, 2048, 512}, {8192, 512, 8192, 128}};

constexpr unsigned kBlockingSync = 4;

} // namespace

template <uint32_t RB, uint32_t SM, uint32_t SSM, uint32_t THREADS, typename PACKER>
EqCudaContext<RB, SM, SSM, THREADS, PACKER>::EqCudaContext(int deviceIndex)
    : m_deviceIndex(deviceIndex)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    ContextCounts& counts = ContextCounts::instance();
    {
        std::lock_guard<std::mutex> lock(counts.mutex());
        int32_t& count = counts.count(deviceIndex);
        if (count == 0) {
            check(cuda.setDevice(deviceIndex), "EqCudaContext", 1997);
            check(cuda.deviceReset(), "EqCudaContext", 1998);
            check(cuda.setDeviceFlags(kBlockingSync), "EqCudaContext", 1999);
        } else {
            const DriverCalls& driver = DriverCalls::resolve();
            int device = 0;
            checkDriver(driver.cuDeviceGet(&device, deviceIndex), 2044);
            checkDriver(driver.cuCtxCreate(&m_driverContext, kBlockingSync, device), 2045);
            checkDriver(driver.cuCtxPushCurrent(m_driverContext), 2046);
        }
        ++count;
    }
    if (cuda.malloc(&m_device, kWorkAreaBytes) != 0) {
        // No destructor runs for this object: give back what set-up took, or the device's count
        // would stay raised and every later context would take the driver path.
        std::lock_guard<std::mutex> lock(counts.mutex());
        if (m_driverContext) {
            DriverCalls::resolve().cuCtxDestroy(m_driverContext);
            --counts.count(deviceIndex);
        } else {
            counts.count(deviceIndex) = 0;
        }
        throw std::runtime_error("CUDA: failed to alloc memory");
    }
    m_solutions.reset(new uint32_t[kSolutionAreaBytes / 4]());
}

template <uint32_t RB, uint32_t SM, uint32_t SSM, uint32_t THREADS, typename PACKER>
EqCudaContext<RB, SM, SSM, THREADS, PACKER>::~EqCudaContext()
{
    CudaRuntime& cuda = CudaRuntime::instance();
    m_solutions.reset();
    cuda.free(m_device);
    if (!m_driverContext) {
        const CudaRuntime::Error result = cuda.deviceReset();
        if (result == 0) {
            std::lock_guard<std::mutex> lock(ContextCounts::instance().mutex());
            ContextCounts::instance().count(m_deviceIndex) = 0;
        } else {
            std::fprintf(stderr, "%s\n",
                         errorText("CUDA error '%s' in func '%s' line %d", cuda.errorString(result).c_str(),
                                   "~EqCudaContext", 2150)
                             .c_str());
        }
    } else {
        const int result = DriverCalls::resolve().cuCtxDestroy(m_driverContext);
        if (result != 0)
            std::fprintf(
                stderr, "%s\n",
                errorText("CUDA error DRIVER: '%d' in func '%s' line %d", result, "~EqCudaContext", 2146).c_str());
    }
}

template <uint32_t RB, uint32_t SM, uint32_t SSM, uint32_t THREADS, typename PACKER>
void EqCudaContext<RB, SM, SSM, THREADS, PACKER>::solve(const char* header, unsigned int headerLength,
                                                        std::vector<EqCudaSolution>& out)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    cuda.setDevice(m_deviceIndex);
    uint64_t midstate[8];
    Equihash::headerMidstate(reinterpret_cast<const uint8_t*>(header), headerLength, midstate);
    auto* base = static_cast<uint8_t*>(m_device);
    check(cuda.memcpyToDevice(base + kMidstateOffset, midstate, sizeof(midstate)), "solve", 2077);
    check(cuda.memset(base + kCountersOffset, 0, kSolutionsOffset + kSolutionAreaBytes - kCountersOffset), "solve",
          2079);

    const LaunchPlan& plan = kPlans[kForm];
    auto launch = [&](CudaKernel kernel, int32_t part, uint32_t grid, uint32_t block) {
        CudaLaunch l;
        l.kernel = kernel;
        l.algorithm = kForm;
        l.part = part;
        l.grid = grid;
        l.block = block;
        l.buffers[0] = static_cast<uint32_t*>(m_device);
        // Launch failures show when the solutions are read back.
        cuda.launch(l);
    };
    launch(CudaKernel::EquihashFirst, 0, 8192, 128);
    launch(CudaKernel::EquihashDigit, 1, 4096, 512);
    for (int32_t digit = 2; digit <= 5; ++digit)
        launch(CudaKernel::EquihashDigit, digit, plan.middleBlocks, plan.middleThreads);
    for (int32_t digit = 6; digit <= 8; ++digit)
        launch(CudaKernel::EquihashDigit, digit, plan.lateBlocks, plan.lateThreads);
    launch(CudaKernel::EquihashLast, 0, 4096, 128);

    check(cuda.memcpyToHost(m_solutions.get(), base + kSolutionsOffset, kSolutionAreaBytes), "solve", 2103);
    collectSolutions(m_solutions.get(), out);
}

template class EqCudaContext<9u, 1248u, 12u, 640u, packer_cantor>;
template class EqCudaContext<7u, 640u, 12u, 512u, packer_default>;

std::unique_ptr<IEqCudaContext> createEqCudaContext(int deviceIndex, int major, int minor)
{
    if (major == 5 && minor == 0)
        return std::make_unique<EqCudaContext<7u, 640u, 12u, 512u, packer_default>>(deviceIndex);
    return std::make_unique<EqCudaContext<9u, 1248u, 12u, 640u, packer_cantor>>(deviceIndex);
}
