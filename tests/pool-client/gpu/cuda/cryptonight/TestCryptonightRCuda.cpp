// CryptonightR on CUDA: the per-height source, NVRTC's PTX through the run-time loader, its warp
// shuffles, the toolkit's assembler on that PTX, and the program cache with its background compiles.

#include "gpu/CryptonightRSource.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/cryptonight/CryptonightRCuda.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"

#include "../PtxShuffles.h"
#include "Eventually.h"
#include "FakeCudaRuntime.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

#if defined(CUDA_STUB_DRIVER) && defined(CUDA_TOOLKIT_NVRTC)

struct ToolkitLoader : CudaLibraryLoader
{
    ToolkitLoader()
        : CudaLibraryLoader(CUDA_STUB_DRIVER, CUDA_TOOLKIT_NVRTC)
    {
    }
};

// Outlives every test: the background compile thread keeps the loader of its requests.
CudaLibraryLoader* toolkitNvrtc()
{
    static ToolkitLoader* loader = new ToolkitLoader;
    return loader->loaded ? loader : nullptr;
}

#else

CudaLibraryLoader* toolkitNvrtc()
{
    return nullptr;
}

#endif

// The oldest compute capability this toolkit still compiles for.
constexpr int Major = 7;
constexpr int Minor = 5;
constexpr uint64_t Height = 1806260;

struct Program
{
    std::vector<char> ptx;
    std::string name;
    std::string printed;
};

Program request(uint64_t height, int major, int minor, const std::string& oldName = "")
{
    Program p;
    p.name = oldName;
    testing::internal::CaptureStdout();
    cn_cuda::CryptonightR_get_program(p.ptx, p.name, height, major, minor, false, *toolkitNvrtc());
    p.printed = testing::internal::GetCapturedStdout();
    return p;
}

std::string text(const std::vector<char>& ptx)
{
    return ptx.empty() ? std::string() : std::string(ptx.data());
}

bool cached(uint64_t height, int major, int minor)
{
    for (const auto& entry : cn_cuda::cachedPrograms()) {
        if (entry == cn_cuda::CachedProgram{height, major, minor}) {
            return true;
        }
    }
    return false;
}

std::string demangled(const std::string& name)
{
    int status = 0;
    char* out = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    const std::string result = status == 0 ? out : name;
    std::free(out);
    return result;
}

// The compiles are the slow part: the tests share the programs of one cache, built once.
class CryptonightRCuda : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (toolkitNvrtc() != nullptr) {
            first = new Program(request(Height, Major, Minor));
        }
    }

    void SetUp() override
    {
        if (toolkitNvrtc() == nullptr) {
            GTEST_SKIP() << "no CUDA toolkit with NVRTC in this build";
        }
    }

    static Program* first;
};

Program* CryptonightRCuda::first = nullptr;

// NVRTC that takes a while and says when it is done, for leaving the process during a compile.
struct SlowNvrtc : CudaLibraryLoader
{
    static inline std::atomic<bool> compiling{false};

    SlowNvrtc()
        : CudaLibraryLoader("", "")
    {
        using CudaApi::nvrtcProgram;
        using CudaApi::nvrtcResult;
        nvrtcCreateProgram = [](nvrtcProgram* program, const char*, const char*, int, const char* const*,
                                const char* const*) -> nvrtcResult {
            static char handle;
            *program = reinterpret_cast<nvrtcProgram>(&handle);
            return CudaApi::NVRTC_SUCCESS;
        };
        nvrtcAddNameExpression = [](nvrtcProgram, const char*) -> nvrtcResult { return CudaApi::NVRTC_SUCCESS; };
        nvrtcCompileProgram = [](nvrtcProgram, int, const char* const*) -> nvrtcResult {
            compiling = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return CudaApi::NVRTC_SUCCESS;
        };
        nvrtcGetLoweredName = [](nvrtcProgram, const char*, const char** lowered) -> nvrtcResult {
            *lowered = "CryptonightR_phase2";
            return CudaApi::NVRTC_SUCCESS;
        };
        nvrtcGetPTXSize = [](nvrtcProgram, size_t* size) -> nvrtcResult {
            *size = sizeof(".version 8.0");
            return CudaApi::NVRTC_SUCCESS;
        };
        nvrtcGetPTX = [](nvrtcProgram, char* ptx) -> nvrtcResult {
            std::memcpy(ptx, ".version 8.0", sizeof(".version 8.0"));
            return CudaApi::NVRTC_SUCCESS;
        };
        nvrtcDestroyProgram = [](nvrtcProgram*) -> nvrtcResult {
            std::fputs("background compile finished\n", stderr);
            return CudaApi::NVRTC_SUCCESS;
        };
    }
};

} // namespace

TEST(CryptonightRCudaSource, OneLinePerInstructionBetweenTheTemplateHalves)
{
    CryptoNight::RandomMathInstruction code[CryptoNight::kRandomMathProgramCapacity];
    const int count = CryptoNight::generateRandomMathR(code, Height);
    const std::string lines = randomMathSource(code, CryptonightRDialect::Cuda);
    size_t newlines = 0;
    for (char c : lines) {
        newlines += c == '\n' ? 1 : 0;
    }
    EXPECT_EQ(newlines, static_cast<size_t>(count));

    const std::string source = cn_cuda::programSource(Height);
    EXPECT_EQ(source.find(RandomMathMarker), std::string::npos);
    const size_t at = source.find(lines);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(source.rfind("const unsigned int r8 = (u32)l.b1[1];\n", at), std::string::npos);
    EXPECT_EQ(source.find("l.r[0] = r0;", at), at + lines.size() + 1 + 12) << "the lines sit inside the loop";
    for (const char* define : {"#define VARIANT_4 13", "#define ITERATIONS 524288", "#define MEM 2097152"}) {
        EXPECT_NE(source.find(define), std::string::npos) << define;
    }
    EXPECT_NE(source, cn_cuda::programSource(Height + 1));
}

TEST_F(CryptonightRCuda, NvrtcGivesPtxThatTheAssemblerTakes)
{
    ASSERT_FALSE(first->ptx.empty()) << first->printed;
    EXPECT_EQ(first->printed, "");
    EXPECT_EQ(first->ptx.back(), '\0');
    EXPECT_GE(first->ptx.capacity(), 65536u);
    EXPECT_EQ(demangled(first->name),
              "CryptonightR_phase2(int, int, int, unsigned int*, unsigned int*, unsigned int*, unsigned int*, "
              "unsigned int, unsigned int*)");
    const std::string ptx = text(first->ptx);
    EXPECT_NE(ptx.find(".target sm_75"), std::string::npos);
    EXPECT_NE(ptx.find(".entry " + first->name + "("), std::string::npos);

    // Two threads a hash: every shuffle stays within the pair.
    PtxShuffles::Check shuffles;
    for (const PtxShuffles::Kernel& kernel : PtxShuffles::kernels(ptx)) {
        shuffles.add(kernel, 2, 2);
    }
    EXPECT_GT(shuffles.shuffles, 0u);
    EXPECT_EQ(shuffles.faults, 0u) << shuffles.summary();

#ifdef CUDA_PTXAS
    // The PTX is code the device back end accepts for a real architecture.
    char dir[] = "/tmp/cnr-ptx-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/program.ptx";
    const std::string out = std::string(dir) + "/program.cubin";
    std::ofstream(in) << ptx;
    const std::string command = std::string(CUDA_PTXAS) + " -arch=sm_75 " + in + " -o " + out + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        said += buffer;
    }
    EXPECT_EQ(pclose(pipe), 0) << said;
    std::ifstream cubin(out, std::ios::binary | std::ios::ate);
    EXPECT_GT(cubin.tellg(), 0);
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
#endif
}

TEST_F(CryptonightRCuda, EveryArchitectureOfTheToolkitCompilesAndOlderOnesPrintTheLog)
{
    // What the device modules are built for (the toolkit's own range) must compile; the older
    // generations a device may report either compile or come back empty with NVRTC's log.
    const std::vector<std::pair<int, int>> supported = {{7, 5}, {8, 0}, {8, 6}, {8, 9}, {9, 0}, {12, 0}};
    const std::vector<std::pair<int, int>> older = {{3, 0}, {5, 0}, {5, 2}, {6, 0}, {6, 1}, {7, 0}};
    for (const auto& arch : supported) {
        const Program p = arch == std::make_pair(Major, Minor) ? *first : request(Height, arch.first, arch.second);
        const std::string target = ".target sm_" + std::to_string(arch.first) + std::to_string(arch.second);
        EXPECT_NE(text(p.ptx).find(target), std::string::npos) << target << "\n" << p.printed;
        EXPECT_EQ(p.name, first->name);
        EXPECT_TRUE(cached(Height, arch.first, arch.second));
    }
    for (const auto& arch : older) {
        const Program p = request(Height, arch.first, arch.second, "old name");
        SCOPED_TRACE(std::to_string(arch.first) + "." + std::to_string(arch.second));
        if (p.ptx.empty()) {
            EXPECT_EQ(p.printed.rfind("Program compile log: ", 0), 0u) << p.printed;
            EXPECT_EQ(p.name, "old name");
            EXPECT_FALSE(cached(Height, arch.first, arch.second));
        } else {
            EXPECT_EQ(p.name, first->name);
            EXPECT_TRUE(cached(Height, arch.first, arch.second));
        }
    }
}

TEST_F(CryptonightRCuda, CompileErrorsPrintTheLogLeaveNoPtxAndAreTriedAgain)
{
    std::vector<char> ptx(10, 'x');
    std::string name = "kept";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(cn_cuda::compileProgram(*toolkitNvrtc(), cn_cuda::programSource(Height) + "\nnot_cuda;\n", Major,
                                         Minor, ptx, name));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("Program compile log: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("not_cuda"), std::string::npos) << printed;
    EXPECT_TRUE(ptx.empty());
    EXPECT_EQ(name, "kept");

    // A refused architecture: nothing is cached, so the next request compiles (and fails) again.
    const uint64_t compiled = cn_cuda::compiledPrograms();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Program p = request(Height, 1, 0, "kept");
        EXPECT_TRUE(p.ptx.empty());
        EXPECT_EQ(p.name, "kept");
        EXPECT_EQ(p.printed.rfind("Program compile log: ", 0), 0u) << p.printed;
    }
    EXPECT_FALSE(cached(Height, 1, 0));
    EXPECT_EQ(cn_cuda::compiledPrograms(), compiled);
}

// Heights of their own, far below the others: a miss at h drops every entry below h - 2 of any
// architecture, a hit drops nothing, and heights above the request stay.
TEST_F(CryptonightRCuda, AMissDropsHeightsMoreThanTwoBelow)
{
    const uint64_t h = 1000;
    ASSERT_FALSE(request(h, Major, Minor).ptx.empty());
    ASSERT_FALSE(request(h, 8, 6).ptx.empty());
    ASSERT_FALSE(request(h + 2, Major, Minor).ptx.empty());
    EXPECT_TRUE(cached(h, Major, Minor) && cached(h, 8, 6) && cached(h + 2, Major, Minor)) << "h is two below";

    // A miss, even one that fails to compile, makes room first.
    EXPECT_TRUE(request(h + 3, 1, 0).ptx.empty());
    EXPECT_FALSE(cached(h, Major, Minor));
    EXPECT_FALSE(cached(h, 8, 6));
    EXPECT_TRUE(cached(h + 2, Major, Minor));

    // A lower height asked for later keeps the higher ones; a hit on a higher one keeps it.
    ASSERT_FALSE(request(h - 5, Major, Minor).ptx.empty());
    EXPECT_TRUE(cached(h + 2, Major, Minor));
    const uint64_t compiled = cn_cuda::compiledPrograms();
    const Program again = request(h + 2, Major, Minor);
    EXPECT_EQ(cn_cuda::compiledPrograms(), compiled) << "a hit compiles nothing";
    EXPECT_TRUE(cached(h - 5, Major, Minor)) << "a hit evicts nothing";
    EXPECT_FALSE(again.ptx.empty());
}

TEST_F(CryptonightRCuda, BackgroundRequestReturnsAtOnceAndLandsInTheCache)
{
    std::vector<char> ptx = {'x'};
    std::string name = "untouched";
    cn_cuda::CryptonightR_get_program(ptx, name, Height + 1, Major, Minor, true, *toolkitNvrtc());
    EXPECT_EQ(ptx, std::vector<char>{'x'});
    EXPECT_EQ(name, "untouched");
    ASSERT_TRUE(eventually([] { return cached(Height + 1, Major, Minor); }));

    const uint64_t compiled = cn_cuda::compiledPrograms();
    const Program p = request(Height + 1, Major, Minor);
    EXPECT_EQ(cn_cuda::compiledPrograms(), compiled) << "the foreground request is a hit";
    EXPECT_NE(text(p.ptx), text(first->ptx)) << "a program of its own height";
    EXPECT_EQ(p.name, first->name);
}

// A process that ends while a background compile runs waits for that compile: its thread is
// joined before the cache and the loader it uses are destroyed, and nothing is torn down under it.
TEST(CryptonightRCudaBackground, LeavingTheProcessLetsTheRunningCompileFinish)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static SlowNvrtc nvrtc;
            std::vector<char> ptx;
            std::string name;
            cn_cuda::CryptonightR_get_program(ptx, name, Height + 7, Major, Minor, true, nvrtc);
            while (!SlowNvrtc::compiling) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::exit(0);
        },
        testing::ExitedWithCode(0), "background compile finished");
}

namespace {

// A driver that takes any PTX: what the dispatch loads and launches is recorded.
struct RecordingDriver
{
    static inline std::vector<std::string> loaded;
    static inline std::vector<std::string> functions;
    static int load(CudaApi::CUmodule* m, const void* image, unsigned, CudaApi::CUjit_option*, void**)
    {
        loaded.emplace_back(static_cast<const char*>(image));
        static uintptr_t next = 0x100;
        *m = reinterpret_cast<CudaApi::CUmodule>(next++);
        return 0;
    }
    static int unload(CudaApi::CUmodule) { return 0; }
    static int function(CudaApi::CUfunction* f, CudaApi::CUmodule, const char* name)
    {
        functions.emplace_back(name);
        *f = reinterpret_cast<CudaApi::CUfunction>(0x42);
        return 0;
    }
    static int launch(CudaApi::CUfunction, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, unsigned,
                      CudaApi::CUstream, void**, void**)
    {
        return 0;
    }
    static int synchronize() { return 0; }
};

nvid_ctx record()
{
    nvid_ctx ctx;
    ctx.algorithm = 3;
    ctx.module_height = ~0ull;
    ctx.blocks = 1;
    ctx.threads = 2;
    ctx.bfactor = 0;
    ctx.arch_major = Major;
    ctx.arch_minor = Minor;
    return ctx;
}

} // namespace

// The CUDA round of a CryptonightR job loads the compiled PTX through the runtime's seam; a new
// start with new records finds the height's program in the cache instead of compiling it again.
TEST_F(CryptonightRCuda, RoundsLoadTheCompiledPtxAndANewStartReusesIt)
{
    CudaLibraryLoader& loader = *toolkitNvrtc();
    loader.cuModuleLoadDataEx = &RecordingDriver::load;
    loader.cuModuleUnload = &RecordingDriver::unload;
    loader.cuModuleGetFunction = &RecordingDriver::function;
    loader.cuLaunchKernel = &RecordingDriver::launch;
    loader.cuCtxSynchronize = &RecordingDriver::synchronize;
    RecordingDriver::loaded.clear();
    RecordingDriver::functions.clear();
    const uint64_t height = Height + 10;
    for (int start = 0; start < 2; ++start) {
        FakeCudaRuntime fake;
        fake.loader = &loader;
        fake.compilePrograms = true;
        nvid_ctx ctx = record();
        ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
        const uint64_t compiled = cn_cuda::compiledPrograms();
        cryptonight_gpu_hash(&ctx, 3, height, 0);
        EXPECT_EQ(cn_cuda::compiledPrograms(), compiled + (start == 0 ? 1 : 0)) << "start " << start;
        ASSERT_EQ(RecordingDriver::loaded.size(), static_cast<size_t>(start + 1));
        EXPECT_NE(RecordingDriver::loaded.back().find(".entry " + RecordingDriver::functions.back() + "("),
                  std::string::npos);
        EXPECT_EQ(RecordingDriver::functions.back(), first->name);
        EXPECT_EQ(fake.programRequests.back(), (std::pair<uint64_t, bool>{height + 1, true}));
        CudaCryptonight::deallocate(&ctx);
    }
    EXPECT_EQ(RecordingDriver::loaded[0], RecordingDriver::loaded[1]);
    EXPECT_TRUE(eventually([&] { return cached(height + 1, Major, Minor); })) << "the next height, ahead of time";
}
