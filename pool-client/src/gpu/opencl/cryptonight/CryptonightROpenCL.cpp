#include "gpu/opencl/cryptonight/CryptonightROpenCL.h"

#include "gpu/BackgroundCompiler.h"
#include "gpu/CryptonightRSource.h"
#include "gpu/opencl/OpenCLErrors.h"
#include "gpu/opencl/OpenCLSelection.h"
#include "gpu/opencl/cryptonight/cryptonight_aes.cl.h"
#include "gpu/opencl/cryptonight/cryptonight_layout.cl.h"
#include "gpu/opencl/cryptonight/cryptonight_r.cl.h"
#include "hash/keccak.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>
#include <vector>

namespace cn_opencl {

namespace {

constexpr int VariantR = 4;
constexpr uint64_t EvictionWindow = 3;

struct ClProgramCacheEntry
{
    int32_t variant = VariantR;
    uint64_t height = 0;
    uint64_t deviceIndex = 0;
    cl_context context = nullptr;
    std::string programKey;
    OpenCLProgram program;
};

std::mutex g_cacheMutex;
std::vector<ClProgramCacheEntry> g_cache;
std::mutex g_buildMutex;

cl_program lookup(const GpuContext& ctx, uint64_t height, const std::string& key)
{
    for (const ClProgramCacheEntry& entry : g_cache) {
        if (entry.variant == VariantR && entry.height == height && entry.context == ctx.context.get()
            && entry.deviceIndex == ctx.deviceIndex && entry.programKey == key) {
            return entry.program.get();
        }
    }
    return nullptr;
}

// Drops entries for which `drop` holds, swapping each with the last; the programs are given back
// after the cache lock is released.
template <typename Predicate> void evict(Predicate drop)
{
    std::vector<OpenCLProgram> released;
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        for (size_t i = 0; i < g_cache.size();) {
            if (drop(g_cache[i])) {
                released.push_back(std::move(g_cache[i].program));
                if (i + 1 != g_cache.size()) {
                    g_cache[i] = std::move(g_cache.back());
                }
                g_cache.pop_back();
            } else {
                ++i;
            }
        }
    }
}

// Made on the first background request, after the cache above, so its thread is joined before the
// cache is destroyed.
BackgroundCompiler& compiler()
{
    static BackgroundCompiler instance;
    return instance;
}

OpenCLProgram build(GpuContext& ctx, const std::string& source, const std::string& options)
{
    cl_int error = CL_SUCCESS;
    const char* text = source.c_str();
    const size_t length = source.size();
    OpenCLProgram program(clCreateProgramWithSource(ctx.context.get(), 1, &text, &length, &error));
    if (error != CL_SUCCESS) {
        std::cerr << "CryptonightR: clCreateProgramWithSource returned error " << openclErrorName(error) << std::endl;
        return {};
    }
    error = clBuildProgram(program.get(), 1, &ctx.device, options.c_str(), nullptr, nullptr);
    if (error != CL_SUCCESS) {
        std::cerr << "CryptonightR: clBuildProgram returned error " << openclErrorName(error) << std::endl;
        size_t logSize = 0;
        if (clGetProgramBuildInfo(program.get(), ctx.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize)
            == CL_SUCCESS) {
            std::vector<char> log(logSize + 1, '\0');
            if (clGetProgramBuildInfo(program.get(), ctx.device, CL_PROGRAM_BUILD_LOG, logSize, log.data(), nullptr)
                == CL_SUCCESS) {
                std::cerr << "Build log:\n" << log.data() << std::endl;
            }
        }
        return {};
    }
    cl_build_status status = CL_BUILD_IN_PROGRESS;
    do {
        if (clGetProgramBuildInfo(program.get(), ctx.device, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status, nullptr)
            != CL_SUCCESS) {
            std::cerr << "CryptonightR: wait_build returned error " << openclErrorName(2) << std::endl;
            return {};
        }
        std::this_thread::sleep_for(OpenCLSelection::buildPollInterval());
    } while (status == CL_BUILD_IN_PROGRESS);
    return program;
}

} // namespace

std::string programSource(uint64_t height)
{
    return std::string(OpenCLSource::cryptonight_aes) + "\n" + OpenCLSource::cryptonight_layout + "\n"
        + cryptonightRSource(OpenCLSource::cryptonight_r, height, CryptonightRDialect::OpenCL);
}

std::string programOptions(const GpuContext& context)
{
    char options[512] = {};
    std::snprintf(options, sizeof(options),
                  "-DITERATIONS=%u -DMASK=%u -DWORKSIZE=%zu -DSTRIDED_INDEX=%d -DMEM_CHUNK_EXPONENT=%d "
                  "-DCOMP_MODE=%d -DMEMORY=%zu -DUNROLL_FACTOR=%d -cl-fp32-correctly-rounded-divide-sqrt",
                  524288u, 0x1FFFF0u, static_cast<size_t>(context.workSize), context.stridedIndex,
                  1 << context.memChunk, context.compMode, static_cast<size_t>(2097152), 8);
    char variant[64] = {};
    std::snprintf(variant, sizeof(variant), " -DVARIANT=%d", VariantR);
    return std::string(options) + variant;
}

std::string programKey(const std::string& source, const std::string& options, const std::string& boardName)
{
    const std::string text = source + options + boardName;
    uint8_t state[200];
    keccak(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), state, sizeof(state));
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string key;
    uint32_t bits = 0;
    int count = 0;
    for (int i = 0; i < 32; ++i) {
        bits = (bits << 8) | state[i];
        count += 8;
        while (count >= 5) {
            count -= 5;
            key += alphabet[(bits >> count) & 31];
        }
    }
    if (count > 0) {
        key += alphabet[(bits << (5 - count)) & 31];
    }
    return key;
}

cl_program CryptonightR_get_program(GpuContext* context, int variant, uint64_t height, bool background,
                                    cl_kernel oldKernel)
{
    if (background) {
        compiler().post([=] { CryptonightR_get_program(context, variant, height, false, oldKernel); });
        return nullptr;
    }
    if (std::string(OpenCLSource::cryptonight_r).find(RandomMathMarker) == std::string::npos) {
        std::cerr << "CryptonightR_get_program: QUARZ_INCLUDE_RANDOM_MATH not found in cryptonight_r.cl" << variant
                  << std::endl;
        return nullptr;
    }
    if (variant != VariantR) {
        std::cerr << "CryptonightR_get_program: invalid variant " << variant << std::endl;
        return nullptr;
    }
    const std::string source = programSource(height);
    const std::string options = programOptions(*context);
    if (context->boardName.empty()) {
        return nullptr;
    }
    const std::string key = programKey(source, options, context->boardName);
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        if (cl_program program = lookup(*context, height, key)) {
            return program;
        }
    }
    if (oldKernel != nullptr) {
        clReleaseKernel(oldKernel);
    }
    evict([height](const ClProgramCacheEntry& entry) {
        return entry.variant == VariantR && entry.height + EvictionWindow < height;
    });

    std::lock_guard<std::mutex> buildLock(g_buildMutex);
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        if (cl_program program = lookup(*context, height, key)) {
            return program;
        }
    }
    OpenCLProgram program = build(*context, source, options);
    if (!program) {
        return nullptr;
    }
    const cl_program built = program.get();
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    ClProgramCacheEntry entry;
    entry.height = height;
    entry.deviceIndex = context->deviceIndex;
    entry.context = context->context.get();
    entry.programKey = key;
    entry.program = std::move(program);
    g_cache.push_back(std::move(entry));
    return built;
}

void forgetContext(cl_context context)
{
    evict([context](const ClProgramCacheEntry& entry) { return entry.context == context; });
}

size_t cachedPrograms()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    return g_cache.size();
}

} // namespace cn_opencl
