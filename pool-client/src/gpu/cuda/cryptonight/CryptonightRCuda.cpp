#include "gpu/cuda/cryptonight/CryptonightRCuda.h"

#include "gpu/BackgroundCompiler.h"
#include "gpu/CryptonightRSource.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/cryptonight/nvrtc/CryptonightR.cu.h"

#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>

namespace cn_cuda {

namespace {

constexpr const char* KernelName = "CryptonightR_phase2";
// Heights kept below the newest one asked for on a miss.
constexpr uint64_t EvictionWindow = 2;
// Room given to the PTX up front, so that reading it does not reallocate.
constexpr size_t PtxRoom = 65536;

struct PtxCacheEntry
{
    uint64_t height = 0;
    int32_t archMajor = 0;
    int32_t archMinor = 0;
    std::vector<char> ptx;
    std::string loweredName;
};

std::mutex g_cacheMutex;
std::vector<PtxCacheEntry> g_cache;
std::mutex g_buildMutex;
std::atomic<uint64_t> g_compiled{0};

// Made on the first background request, after the cache above and the loader the request names,
// so its thread is joined before either is destroyed.
BackgroundCompiler& compiler()
{
    static BackgroundCompiler instance;
    return instance;
}

// Copies the cached program of the key into the outputs; the cache lock is held.
bool lookup(uint64_t height, int archMajor, int archMinor, std::vector<char>& ptx, std::string& loweredName)
{
    for (const PtxCacheEntry& entry : g_cache) {
        if (entry.height == height && entry.archMajor == archMajor && entry.archMinor == archMinor) {
            ptx = entry.ptx;
            loweredName = entry.loweredName;
            return true;
        }
    }
    return false;
}

void report(CudaLibraryLoader& nvrtc, const char* what, CudaApi::nvrtcResult result)
{
    std::cout << what << nvrtc.nvrtcGetErrorString(result) << std::endl;
}

} // namespace

std::string programSource(uint64_t height)
{
    return cryptonightRSource(CudaSource::CryptonightR, height, CryptonightRDialect::Cuda);
}

bool compileProgram(CudaLibraryLoader& nvrtc, const std::string& source, int archMajor, int archMinor,
                    std::vector<char>& ptx, std::string& loweredName)
{
    using CudaApi::NVRTC_SUCCESS;
    ptx.clear();
    CudaApi::nvrtcProgram program = nullptr;
    CudaApi::nvrtcResult result =
        nvrtc.nvrtcCreateProgram(&program, source.c_str(), "CryptonightR.cu", 0, nullptr, nullptr);
    if (result != NVRTC_SUCCESS) {
        report(nvrtc, "nvrtcCreateProgram failed: ", result);
        return false;
    }
    // Destroys the program on every way out.
    struct Program
    {
        CudaLibraryLoader& nvrtc;
        CudaApi::nvrtcProgram& program;
        ~Program() { nvrtc.nvrtcDestroyProgram(&program); }
    } owned{nvrtc, program};

    result = nvrtc.nvrtcAddNameExpression(program, KernelName);
    if (result != NVRTC_SUCCESS) {
        report(nvrtc, "nvrtcAddNameExpression failed: ", result);
        return false;
    }
    char architecture[64] = {};
    std::snprintf(architecture, sizeof(architecture), "--gpu-architecture=compute_%d%d", archMajor, archMinor);
    const char* options[] = {architecture, "-DVARIANT=13"};
    result = nvrtc.nvrtcCompileProgram(program, 2, options);
    if (result != NVRTC_SUCCESS) {
        size_t logSize = 0;
        if (nvrtc.nvrtcGetProgramLogSize(program, &logSize) == NVRTC_SUCCESS) {
            std::vector<char> log(logSize + 1, '\0');
            if (nvrtc.nvrtcGetProgramLog(program, log.data()) == NVRTC_SUCCESS) {
                std::printf("Program compile log: %s\n", log.data());
                std::fflush(stdout);
            }
        }
        return false;
    }
    const char* lowered = nullptr;
    result = nvrtc.nvrtcGetLoweredName(program, KernelName, &lowered);
    if (result != NVRTC_SUCCESS) {
        report(nvrtc, "nvrtcGetLoweredName failed: ", result);
        return false;
    }
    size_t size = 0;
    result = nvrtc.nvrtcGetPTXSize(program, &size);
    if (result != NVRTC_SUCCESS) {
        report(nvrtc, "nvrtcGetPTXSize failed: ", result);
        return false;
    }
    ptx.resize(size);
    result = nvrtc.nvrtcGetPTX(program, ptx.data());
    if (result != NVRTC_SUCCESS) {
        report(nvrtc, "nvrtcGetPTX failed: ", result);
        ptx.clear(); // no half-read text that looks like a program
        return false;
    }
    loweredName = lowered;
    return true;
}

void CryptonightR_get_program(std::vector<char>& ptx, std::string& loweredName, uint64_t height, int archMajor,
                              int archMinor, bool background)
{
    CryptonightR_get_program(ptx, loweredName, height, archMajor, archMinor, background, CudaLibraryLoader::instance());
}

void CryptonightR_get_program(std::vector<char>& ptx, std::string& loweredName, uint64_t height, int archMajor,
                              int archMinor, bool background, CudaLibraryLoader& nvrtc)
{
    if (background) {
        // Only the cache keeps what a queued request builds.
        CudaLibraryLoader* loader = &nvrtc;
        compiler().post([height, archMajor, archMinor, loader] {
            std::vector<char> built;
            std::string name;
            CryptonightR_get_program(built, name, height, archMajor, archMinor, false, *loader);
        });
        return;
    }

    ptx.clear();
    const std::string source = programSource(height);
    if (source.empty()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        if (lookup(height, archMajor, archMinor, ptx, loweredName)) {
            return;
        }
        for (size_t i = 0; i < g_cache.size();) {
            if (g_cache[i].height + EvictionWindow < height) {
                if (i + 1 != g_cache.size()) {
                    g_cache[i] = std::move(g_cache.back());
                }
                g_cache.pop_back();
            } else {
                ++i;
            }
        }
    }
    if (ptx.capacity() < PtxRoom) {
        std::vector<char> room;
        room.reserve(PtxRoom);
        ptx.swap(room);
    }

    std::lock_guard<std::mutex> buildLock(g_buildMutex);
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        if (lookup(height, archMajor, archMinor, ptx, loweredName)) {
            return;
        }
    }
    std::string name;
    if (!compileProgram(nvrtc, source, archMajor, archMinor, ptx, name)) {
        return;
    }
    loweredName = name;
    ++g_compiled;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.push_back({height, archMajor, archMinor, ptx, loweredName});
}

std::vector<CachedProgram> cachedPrograms()
{
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    std::vector<CachedProgram> programs;
    for (const PtxCacheEntry& entry : g_cache) {
        programs.push_back({entry.height, entry.archMajor, entry.archMinor});
    }
    return programs;
}

uint64_t compiledPrograms()
{
    return g_compiled.load();
}

} // namespace cn_cuda
