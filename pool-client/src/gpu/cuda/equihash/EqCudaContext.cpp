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
        throw std::runtime_error(errorText("CUDA device index %d is beyond the %d the solver supports", deviceIndex,
                                           kDevices));
    return m_counts[deviceIndex];
}

const DriverCalls& DriverCalls::resolve(const char* libraryPath)
{
    static DriverCalls calls;
    static bool resolved = false;
    if (resolved)
        return calls;
    void* library = dlopen(libraryPath, RTLD_LAZY);
    if (!library)
        throw std::runtime_error(
            "Failed to load libcuda.so, please install follow packages: libcuda1 (>= 367.48), libcuda-8.0-1");
    const struct {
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

#ifndef ORVANTA_HAVE_CUDA
std::unique_ptr<IEqCudaContext> createEqCudaContext(int, int, int)
{
    throw std::runtime_error("This build carries no CUDA solver");
}
#endif
