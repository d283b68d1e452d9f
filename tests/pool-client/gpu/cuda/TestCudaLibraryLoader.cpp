#include "gpu/cuda/CudaLibraryLoader.h"

#include "Eventually.h"
#include "gpu/DriverCheck.h"

#include <gtest/gtest.h>

#include <boost/function/function_base.hpp>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct PathLoader : CudaLibraryLoader
{
    PathLoader(const std::string& driver, const std::string& nvrtc)
        : CudaLibraryLoader(driver, nvrtc)
    {
    }
};

std::string emptyCallError(const CudaLibraryLoader& loader)
{
    try {
        loader.cuInit(0);
    } catch (const boost::bad_function_call& e) {
        return e.what();
    }
    return "no error";
}

bool driverCallable(const CudaLibraryLoader& l)
{
    return !l.cuModuleUnload.empty() && !l.cuModuleLoadDataEx.empty() && !l.cuModuleGetFunction.empty()
        && !l.cuGetErrorString.empty() && !l.cuLaunchKernel.empty() && !l.cuCtxSynchronize.empty() && !l.cuInit.empty()
        && !l.cuCtxDestroy_v2.empty() && !l.cuDeviceGet.empty() && !l.cuCtxCreate_v2.empty();
}

bool nvrtcCallable(const CudaLibraryLoader& l)
{
    return !l.nvrtcCreateProgram.empty() && !l.nvrtcGetErrorString.empty() && !l.nvrtcAddNameExpression.empty()
        && !l.nvrtcCompileProgram.empty() && !l.nvrtcGetProgramLogSize.empty() && !l.nvrtcGetProgramLog.empty()
        && !l.nvrtcGetLoweredName.empty() && !l.nvrtcGetPTXSize.empty() && !l.nvrtcGetPTX.empty()
        && !l.nvrtcDestroyProgram.empty();
}

} // namespace

TEST(CudaLibraryLoader, FixedPathsWithoutDriverLeaveItUnloadedAndQuiet)
{
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    std::vector<const CudaLibraryLoader*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &CudaLibraryLoader::instance(); });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(std::set<const CudaLibraryLoader*>(seen.begin(), seen.end()).size(), 1u);

    const auto& loader = CudaLibraryLoader::instance();
    if (loader.loaded) {
        GTEST_SKIP() << "a CUDA driver and NVRTC are installed at the system paths";
    }
    EXPECT_FALSE(nvrtcCallable(loader)) << "NVRTC is opened only after the driver";
    EXPECT_EQ(emptyCallError(loader), "call to empty boost::function");
}

TEST(CudaLibraryLoader, MissingLibrariesLeaveItUnloaded)
{
    PathLoader loader("/nonexistent/libcuda.so", "/nonexistent/libnvrtc.so");
    EXPECT_FALSE(loader.loaded);
    EXPECT_FALSE(driverCallable(loader));
    EXPECT_EQ(emptyCallError(loader), "call to empty boost::function");
}

#if defined(CUDA_STUB_DRIVER) && defined(CUDA_TOOLKIT_NVRTC)

TEST(CudaLibraryLoader, DriverWithoutNvrtcIsNotLoaded)
{
    PathLoader loader(CUDA_STUB_DRIVER, "/nonexistent/libnvrtc.so");
    EXPECT_FALSE(loader.loaded);
    EXPECT_TRUE(driverCallable(loader));
    EXPECT_FALSE(nvrtcCallable(loader));
}

// Opening the driver runs its start-up code: one whose check failed is never opened, whatever
// its path; once listed, it is.
TEST(CudaLibraryLoader, DriverIsOpenedOnlyOnceItsCheckListedIt)
{
    DriverCheck::resetForTests();
    DriverCheck::requireChecks();
    DriverCheck::settle(DriverCheck::Driver::Cuda,
                        DriverCheck::Outcome{DriverCheck::Result::Crashed, "ended by signal 11", {}, {}});
    PathLoader refused(CUDA_STUB_DRIVER, CUDA_TOOLKIT_NVRTC);
    EXPECT_FALSE(refused.loaded);
    EXPECT_FALSE(driverCallable(refused));
    DriverCheck::settle(DriverCheck::Driver::Cuda, DriverCheck::Outcome{DriverCheck::Result::Listed, {}, {}, {}});
    PathLoader listed(CUDA_STUB_DRIVER, CUDA_TOOLKIT_NVRTC);
    EXPECT_TRUE(listed.loaded);
    DriverCheck::resetForTests();
}

// A loader made while the driver's check is still open (the engine starts before the listing
// child ends) waits for the outcome: a listed driver is opened then, a crashed one never.
TEST(CudaLibraryLoader, LoaderMadeWhileTheCheckIsOpenTakesItsOutcome)
{
    using DriverCheck::Result;
    struct Row
    {
        const char* name;
        Result result;
        bool loaded;
    };
    const Row rows[] = {{"listed", Result::Listed, true}, {"crashed", Result::Crashed, false}};
    for (const Row& row : rows) {
        DriverCheck::resetForTests();
        DriverCheck::requireChecks();
        std::atomic<bool> made{false};
        std::unique_ptr<PathLoader> loader;
        std::thread maker([&loader, &made] {
            loader = std::make_unique<PathLoader>(CUDA_STUB_DRIVER, CUDA_TOOLKIT_NVRTC);
            made = true;
        });
        EXPECT_TRUE(eventually([&made] { return DriverCheck::waitersForTests() == 1 || made; })) << row.name;
        EXPECT_FALSE(made) << row.name << ": the loader did not wait for the open check";
        DriverCheck::settle(DriverCheck::Driver::Cuda, DriverCheck::Outcome{row.result, row.name, {}, {}});
        maker.join();
        EXPECT_EQ(loader->loaded, row.loaded) << row.name;
        EXPECT_EQ(driverCallable(*loader), row.loaded) << row.name;
    }
    DriverCheck::resetForTests();
}

TEST(CudaLibraryLoader, BothLibrariesLoadEveryEntryPoint)
{
    PathLoader loader(CUDA_STUB_DRIVER, CUDA_TOOLKIT_NVRTC);
    ASSERT_TRUE(loader.loaded);
    EXPECT_TRUE(driverCallable(loader));
    EXPECT_TRUE(nvrtcCallable(loader));

    // The link-time stub refuses real work, but its answer comes back as a result code.
    EXPECT_NE(loader.cuInit(0), CudaApi::CUDA_SUCCESS);
    EXPECT_STREQ(loader.nvrtcGetErrorString(CudaApi::NVRTC_SUCCESS), "NVRTC_SUCCESS");

    // NVRTC needs no device: compile a small kernel to PTX through the loaded entry points.
    const char* source = "extern \"C\" __global__ void add(int* v) { v[threadIdx.x] += 1; }";
    CudaApi::nvrtcProgram program = nullptr;
    ASSERT_EQ(loader.nvrtcCreateProgram(&program, source, "add.cu", 0, nullptr, nullptr), CudaApi::NVRTC_SUCCESS);
    ASSERT_EQ(loader.nvrtcCompileProgram(program, 0, nullptr), CudaApi::NVRTC_SUCCESS);
    size_t ptxSize = 0;
    ASSERT_EQ(loader.nvrtcGetPTXSize(program, &ptxSize), CudaApi::NVRTC_SUCCESS);
    std::string ptx(ptxSize, '\0');
    ASSERT_EQ(loader.nvrtcGetPTX(program, &ptx[0]), CudaApi::NVRTC_SUCCESS);
    EXPECT_NE(ptx.find(".entry add"), std::string::npos);
    EXPECT_EQ(loader.nvrtcDestroyProgram(&program), CudaApi::NVRTC_SUCCESS);
}

#endif
