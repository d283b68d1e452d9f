// The CryptoNight miner's CUDA devices against a recording runtime: preparation at start,
// calibration, rounds and the processor re-check of the device's candidates.

#include "miner/CryptoNight/CryptoNightMiner.h"

#include "Eventually.h"
#include "FakeCudaRuntime.h"
#include "HashRateCalculator.h"
#include "WorkingCudaDriver.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/cryptonight/CryptonightRCuda.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace CryptoNight {

struct MinerTestAccess
{
    static void shortenCalibration(Miner& miner, int milliseconds = 5)
    {
        miner.m_calibrationPeriod = std::chrono::milliseconds(milliseconds);
    }
    static void setCalibrationClock(Miner& miner, std::function<int64_t()> clock)
    {
        miner.m_calibrationClock = std::move(clock);
    }
    // Rounds a second of CUDA worker k, as its meter counts them.
    static float cudaRounds(Miner& miner, size_t k) { return miner.m_cudaMeters.at(k)->rate(); }
};

} // namespace CryptoNight

using namespace CryptoNight;

namespace {

using WorkingDriver = WorkingCudaDriver;

#ifndef CUDA_TOOLKIT_NVRTC
#define CUDA_TOOLKIT_NVRTC "/nonexistent/libnvrtc.so" // no toolkit: the cases that compile skip
#endif

struct TestLoader : CudaLibraryLoader
{
    // `path` empty: no library, the working entry points, marked loaded.
    explicit TestLoader(const std::string& path = "")
        : CudaLibraryLoader(path.empty() ? "/nonexistent/libcuda.so" : path,
                            path.empty() ? "/nonexistent/libnvrtc.so" : CUDA_TOOLKIT_NVRTC)
    {
        if (path.empty()) {
            cuDeviceGet = &WorkingDriver::deviceGet;
            cuCtxCreate_v2 = &WorkingDriver::contextCreate;
            cuCtxDestroy_v2 = &WorkingDriver::contextDestroy;
            cuModuleUnload = &WorkingDriver::moduleUnload;
            cuGetErrorString = &WorkingDriver::errorString;
            loaded = true;
        }
    }
};

constexpr uint32_t DeviceFirstNonce = 0x7FFFFFFF;
constexpr uint64_t CalibrationTarget = 737869762948382ull; // what calibration rounds look for

std::vector<uint8_t> testBlob()
{
    std::vector<uint8_t> blob(76);
    for (size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<uint8_t>(i * 29 + 5);
    }
    return blob;
}

// A device the miner can prepare: a working driver and a recording runtime with this many
// multiprocessors and this much free memory.
struct CudaDevice
{
    CudaDevice(int32_t multiProcessors, uint64_t freeMemory)
    {
        fake.loader = &loader;
        fake.properties.multiProcessorCount = multiProcessors;
        fake.freeMemory = freeMemory;
    }

    TestLoader loader;
    FakeCudaRuntime fake;
};

std::string jobBlobHex()
{
    const std::vector<uint8_t> blob = testBlob();
    return toHex(blob.data(), blob.size());
}

std::string startError(Miner& miner, unsigned long threads, const std::vector<unsigned long>& indices)
{
    try {
        miner.start(threads, indices);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "started";
}

uint64_t processorHashValue(HashFn fn, std::vector<uint8_t> blob, uint32_t nonce, std::string* hex = nullptr)
{
    std::memcpy(blob.data() + 39, &nonce, 4);
    std::vector<uint8_t> pad(2 * 1024 * 1024);
    alignas(16) Context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.scratchpad = pad.data();
    uint8_t out[32];
    fn(blob.data(), blob.size(), out, &ctx, 0);
    if (hex != nullptr) {
        *hex = toHex(out, 32);
    }
    uint64_t value;
    std::memcpy(&value, out + 24, 8);
    return value;
}

} // namespace

TEST(CryptoNightMinerCuda, RefusedDevicesEndTheStartWithNothingRunning)
{
    struct Case
    {
        std::function<void(FakeCudaRuntime&)> setUp;
        std::string error;
    };
    const Case cases[] = {
        // The device list reads the properties first; the device check's read fails.
        {[](FakeCudaRuntime& f) {
             f.failures["getDeviceProperties"] = 1;
             f.failAfter["getDeviceProperties"] = 1;
         },
         "something went wrong for cuda id: 0"},
        {[](FakeCudaRuntime& f) { f.failures["setDevice"] = 1; }, "gpu cannot be selected for cuda id: 0"},
        {[](FakeCudaRuntime& f) { f.failures["malloc"] = 2; }, "context cannot be created for cuda id: 0"},
        {[](FakeCudaRuntime& f) { f.freeMemory = 64ull << 20; }, "not enough memory for cuda id: 0"},
        // A device whose properties cannot be read is not listed: the index is an OpenCL one.
        {[](FakeCudaRuntime& f) { f.failures["getDeviceProperties"] = 1; }, "Wrong gpuIndex for OpenCL: 0"},
        // The build holds machine code for 7.5 and newer only.
        {[](FakeCudaRuntime& f) {
             f.properties.major = 6;
             f.properties.minor = 1;
         },
         "architecture not supported (not compiled for the gpu architecture for cuda id: 0"},
    };
    for (const auto& c : cases) {
        TestLoader loader;
        FakeCudaRuntime fake;
        fake.loader = &loader;
        c.setUp(fake);
        Miner miner(nullptr, 0, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(startError(miner, 1, {0}), c.error);
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(miner.isRunning());
        EXPECT_TRUE(miner.workerStatuses().empty());
    }
}

TEST(CryptoNightMinerCuda, IndicesPastTheCudaDevicesAreOpenCLOnes)
{
    TestLoader loader;
    FakeCudaRuntime fake;
    fake.loader = &loader;
    fake.deviceCount = 1;
    Miner miner(nullptr, 0, nullptr);
    EXPECT_EQ(startError(miner, 0, {0, 7}), "Wrong gpuIndex for OpenCL: 6");
    EXPECT_FALSE(miner.isRunning());
    EXPECT_TRUE(fake.callsNamed("malloc").empty()) << "every index is checked before a device is touched";
}

#ifdef CUDA_STUB_DRIVER

TEST(CryptoNightMinerCuda, StartThroughTheStubDriverFailsCleanly)
{
    TestLoader stub(CUDA_STUB_DRIVER);
    ASSERT_TRUE(stub.loaded);
    FakeCudaRuntime fake;
    fake.loader = &stub;
    Miner miner(nullptr, 0, nullptr);
    testing::internal::CaptureStderr();
    const std::string error = startError(miner, 2, {0});
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_EQ(error.rfind("[CUDA] Error: ", 0), 0u) << error;
    EXPECT_EQ(printed, "[CUDA] Error gpu 0: <start>:881 \"" + error.substr(14) + "\"\n");
    EXPECT_FALSE(miner.isRunning());
    EXPECT_EQ(miner.status(), "stopped");
    EXPECT_TRUE(miner.workerStatuses().empty());
    EXPECT_TRUE(miner.hashrates().empty());
}

#endif

#ifdef CUDA_STUB_DRIVER

namespace {

// A driver that takes any module: the PTX and kernel names the workers load are recorded.
struct ModuleDriver
{
    static inline std::mutex mutex;
    static inline std::vector<std::string> modules;
    static inline std::vector<std::string> kernels;
    static int load(CudaApi::CUmodule* m, const void* image, unsigned, CudaApi::CUjit_option*, void**)
    {
        std::lock_guard<std::mutex> lock(mutex);
        modules.emplace_back(static_cast<const char*>(image));
        *m = reinterpret_cast<CudaApi::CUmodule>(modules.size());
        return 0;
    }
    static int function(CudaApi::CUfunction* f, CudaApi::CUmodule, const char* name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        kernels.emplace_back(name);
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

bool cachedProgram(uint64_t height)
{
    for (const auto& entry : cn_cuda::cachedPrograms()) {
        if (entry == cn_cuda::CachedProgram{height, 7, 5}) {
            return true;
        }
    }
    return false;
}

} // namespace

// CryptonightR on a CUDA device: the worker's rounds load the PTX NVRTC made for the job's
// height and the next height is compiled ahead; a second start (new device records) finds
// every program it needs in the cache.
TEST(CryptoNightMinerCuda, CryptonightRRoundsLoadCompiledProgramsThatOutliveARestart)
{
    // The compile thread keeps the loader of its requests: it must outlive the test.
    static TestLoader* toolkit = new TestLoader(CUDA_STUB_DRIVER);
    ASSERT_TRUE(toolkit->loaded);
    toolkit->cuDeviceGet = &WorkingDriver::deviceGet;
    toolkit->cuCtxCreate_v2 = &WorkingDriver::contextCreate;
    toolkit->cuCtxDestroy_v2 = &WorkingDriver::contextDestroy;
    toolkit->cuModuleUnload = &WorkingDriver::moduleUnload;
    toolkit->cuGetErrorString = &WorkingDriver::errorString;
    toolkit->cuModuleLoadDataEx = &ModuleDriver::load;
    toolkit->cuModuleGetFunction = &ModuleDriver::function;
    toolkit->cuLaunchKernel = &ModuleDriver::launch;
    toolkit->cuCtxSynchronize = &ModuleDriver::synchronize;

    constexpr uint64_t Height = 2; // calibration runs at height 0
    std::vector<std::string> firstStart;
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        FakeCudaRuntime fake;
        fake.loader = toolkit;
        fake.compilePrograms = true;
        fake.properties.major = 7;
        fake.properties.minor = 5;
        fake.properties.multiProcessorCount = 1;
        fake.freeMemory = 1ull << 30;
        {
            std::lock_guard<std::mutex> lock(ModuleDriver::mutex);
            ModuleDriver::modules.clear();
            ModuleDriver::kernels.clear();
        }
        const uint64_t compiled = cn_cuda::compiledPrograms();

        Miner miner(nullptr, 4, nullptr);
        MinerTestAccess::shortenCalibration(miner);
        miner.setJobTemplate(
            {{"job_id", "r"}, {"blob", jobBlobHex()}, {"target", "00000001"}, {"height", std::to_string(Height)}});
        miner.start(0, {0});
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> lock(ModuleDriver::mutex);
            return ModuleDriver::modules.size() >= 2; // calibration's, then the job's
        })) << miner.workerStatuses()[0];
        ASSERT_TRUE(eventually([] { return cachedProgram(Height + 1); })) << "the next height, ahead of time";
        EXPECT_EQ(miner.workerStatuses(), std::vector<std::string>{"running"});
        miner.stop();

        std::lock_guard<std::mutex> lock(ModuleDriver::mutex);
        const std::string& ptx = ModuleDriver::modules[1];
        EXPECT_NE(ptx.find(".target sm_75"), std::string::npos);
        EXPECT_NE(ptx.find(".entry " + ModuleDriver::kernels[1] + "("), std::string::npos);
        EXPECT_NE(ModuleDriver::modules[0], ptx) << "calibration's height 0 is another program";
        if (start == 0) {
            firstStart = ModuleDriver::modules;
            EXPECT_EQ(cn_cuda::compiledPrograms(), compiled + 4) << "heights 0 to 3";
        } else {
            EXPECT_EQ(std::vector<std::string>(ModuleDriver::modules.begin(), ModuleDriver::modules.begin() + 2),
                      std::vector<std::string>(firstStart.begin(), firstStart.begin() + 2));
            // Height 3 pushed calibration's height 0 out of the window; the job's 2 and 3 stayed.
            EXPECT_EQ(cn_cuda::compiledPrograms(), compiled + 1) << "only height 0 compiled again";
        }
        EXPECT_EQ(fake.liveAllocations(), 0u);
    }
}

#endif

TEST(CryptoNightMinerCuda, WorkerCalibratesThenHandsOverWhatTheProcessorConfirms)
{
    CudaDevice device(2, 1ull << 30);
    FakeCudaRuntime& fake = device.fake;

    // Calibration: every launch size takes 1 ms and 10 us a hash of device time, on a clock the
    // test drives, but 5 blocks a multiprocessor of 24 threads (240 hashes, the only configuration
    // of that size) takes 2 ms: the most hashes a second, though the smallest size runs more rounds.
    constexpr int32_t Fastest = 5 * 2 * 24;
    const auto deviceTime = [](int32_t hashes) -> int64_t {
        return hashes == Fastest ? 2000000 : 1000000 + 10000 * int64_t{hashes};
    };
    std::atomic<int64_t> deviceClock{0};

    // The job's blob is one whose last nonce of the first real round is a share: a found count
    // the next round does not clear shows again, as that nonce, in every stale slot.
    const HashFn hash = selectHash(0, ProcessorDescription::detect()).hash;
    const uint64_t target = shareTarget(0x7FFFFFFF);
    std::vector<uint8_t> blob = testBlob();
    while (processorHashValue(hash, blob, DeviceFirstNonce + Fastest - 1) >= target) {
        ++blob[50];
    }
    // Candidates for the first real round: two the processor confirms and one it does not.
    std::vector<uint32_t> pass;
    std::vector<uint32_t> fail;
    for (uint32_t t = 0; pass.size() < 2 || fail.empty(); ++t) {
        (processorHashValue(hash, blob, DeviceFirstNonce + t) < target ? pass : fail).push_back(t);
    }
    const std::vector<uint32_t> candidates = {pass[0], fail[0], pass[1]};
    // One processor worker and one device: the device starts half way, (2^32 - 1) / 2.

    std::mutex mutex;
    bool handedOut = false;
    std::vector<int32_t> roundSizes;
    fake.onLaunch = [&](const CudaLaunch& l) {
        if (l.kernel != CudaKernel::Final) {
            return;
        }
        if (l.target != target) {
            deviceClock += deviceTime(l.threads);
            return; // calibration rounds find nothing
        }
        std::lock_guard<std::mutex> lock(mutex);
        roundSizes.push_back(l.threads);
        std::vector<uint32_t> finds;
        if (!handedOut) {
            handedOut = true;
            finds = candidates;
        }
        // As a device does: each find adds one to the count and fills the slot of the old count.
        uint32_t count = 0;
        std::memcpy(&count, fake.bytesOf(l.buffers[0]).data(), 4);
        for (const uint32_t find : finds) {
            if (count < 10) {
                std::memcpy(fake.bytesOf(l.buffers[1]).data() + 4 * count, &find, 4);
            }
            ++count;
        }
        std::memcpy(fake.bytesOf(l.buffers[0]).data(), &count, 4);
    };

    // The processor worker mines too; only the device worker's share of the nonce space is kept.
    std::mutex sharesMutex;
    std::vector<ShareMap> shares;
    Miner miner(
        [&](ShareMap&& share) {
            uint32_t nonce = 0;
            std::memcpy(&nonce, fromHex(share.at("nonce")).data(), 4);
            std::lock_guard<std::mutex> lock(sharesMutex);
            if (nonce >= DeviceFirstNonce) {
                shares.push_back(std::move(share));
            }
        },
        0, nullptr);
    MinerTestAccess::shortenCalibration(miner, 20);
    MinerTestAccess::setCalibrationClock(miner, [&deviceClock] { return deviceClock.load(); });
    miner.setJobTemplate({{"job_id", "j1"}, {"blob", toHex(blob.data(), blob.size())}, {"target", "ffffff7f"}});
    miner.start(1, {0});
    ASSERT_EQ(miner.workerStatuses().size(), 1u);

    ASSERT_TRUE(eventually([&] { return miner.workerStatuses() == std::vector<std::string>{"running"}; }))
        << miner.workerStatuses()[0];
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(sharesMutex);
        return shares.size() >= 2;
    }));
    // Two rounds more have been checked: whatever they handed on is in.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return roundSizes.size() >= 3;
    }));
    miner.stop();

    ASSERT_EQ(shares.size(), 2u) << "a nonce of a stale slot, or one sent twice";
    for (size_t i = 0; i < 2; ++i) {
        const uint32_t nonce = DeviceFirstNonce + pass[i];
        uint32_t got = 0;
        std::vector<uint8_t> bytes = fromHex(shares[i].at("nonce"));
        std::memcpy(&got, bytes.data(), 4);
        EXPECT_EQ(got, nonce);
        std::string hex;
        processorHashValue(hash, blob, nonce, &hex);
        EXPECT_EQ(shares[i].at("result"), hex);
        EXPECT_EQ(shares[i].at("job_id"), "j1");
    }

    // Calibration kept the launch size that hashed fastest. The worker ended with the stop, but
    // the test's lock is still not held around the fake's, whose launches take it the other way.
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_FALSE(roundSizes.empty());
        EXPECT_EQ(roundSizes.front(), Fastest);
    }

    // Every configuration was measured on buffers of its own, and every device buffer went back.
    size_t allocations = 0;
    for (const auto& call : fake.snapshot()) {
        allocations += call.name == "malloc" ? 1 : 0;
    }
    EXPECT_GT(allocations, 28u * 10);
    EXPECT_EQ(fake.liveAllocations(), 0u);
    EXPECT_EQ(fake.strayFrees(), 0u);
}

// The rate of a device counts every hash of the launch size calibration kept: a round of the
// meter stands for blocks x threads hashes.
TEST(CryptoNightMinerCuda, RateCountsTheHashesOfTheKeptLaunchSize)
{
    // Three multiprocessors: calibration starts from 15 blocks of 32 threads (480 hashes), and on
    // the device clock 15 blocks of 24 (360 hashes) hash fastest.
    constexpr int32_t Fastest = 5 * 3 * 24;
    CudaDevice device(3, 1ull << 30);
    std::atomic<int64_t> deviceClock{0};
    std::mutex mutex;
    std::condition_variable changed;
    int rounds = 0;
    int32_t kept = 0;
    bool release = false;
    device.fake.onLaunch = [&](const CudaLaunch& l) {
        if (l.kernel != CudaKernel::Final) {
            return;
        }
        if (l.target == CalibrationTarget) {
            deviceClock += l.threads == Fastest ? 2000000 : 1000000 + 10000 * int64_t{l.threads};
            return;
        }
        std::unique_lock<std::mutex> lock(mutex);
        kept = l.threads;
        ++rounds;
        changed.notify_all();
        if (rounds < 3) {
            // The meter measures spans of a millisecond and more.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return;
        }
        // Held: the meter keeps the two rounds counted.
        changed.wait(lock, [&] { return release; });
    };
    Miner miner(nullptr, 0, nullptr);
    MinerTestAccess::shortenCalibration(miner, 20);
    MinerTestAccess::setCalibrationClock(miner, [&deviceClock] { return deviceClock.load(); });
    miner.setJobTemplate({{"job_id", "j"}, {"blob", jobBlobHex()}, {"target", "00000001"}});
    miner.start(0, {0});
    bool held = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        held = changed.wait_for(lock, EngineTest::waitLimit(std::chrono::seconds(60)), [&] { return rounds >= 3; });
    }
    const float perRound = MinerTestAccess::cudaRounds(miner, 0);
    const std::vector<float> rates = miner.hashrates();
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
        changed.notify_all();
    }
    miner.stop();
    ASSERT_TRUE(held);
    EXPECT_EQ(kept, Fastest);
    EXPECT_GT(perRound, 0.0f);
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_FLOAT_EQ(rates[0], perRound * static_cast<float>(Fastest));
}

// Launch sizes that hash equally fast: calibration keeps the first of them. Each calibration round
// takes device time in proportion to its hashes on a clock the test drives; every other size's
// one round outlasts the measurement and scores nothing. The device's free memory leaves room for
// exactly the largest size after the reserve, so that size is measured too.
TEST(CryptoNightMinerCuda, CalibrationKeepsTheFirstOfTiedLaunchSizes)
{
    constexpr int64_t Millisecond = 1000000;
    constexpr int32_t Largest = 5 * 2 * 48;
    constexpr uint64_t Reserve = 67109064;
    constexpr uint64_t PerHash = 2097152 + 17064; // scratchpad and the rest of a hash's state
    struct Case
    {
        const char* what;
        std::map<int32_t, int64_t> roundTimes; // by hashes of the round
        int32_t kept;
    };
    // Two multiprocessors: a size of factor f and t threads hashes 2 f t; the first size, 24.
    const Case cases[] = {
        {"tied with the first size", {{24, Millisecond}, {48, 2 * Millisecond}}, 24},
        {"two later sizes tied", {{36, Millisecond}, {72, 2 * Millisecond}}, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CudaDevice device(2, Reserve + Largest * PerHash);
        std::atomic<int64_t> deviceClock{0};
        std::mutex mutex;
        std::vector<int32_t> roundSizes;
        std::set<int32_t> measured;
        device.fake.onLaunch = [&](const CudaLaunch& l) {
            if (l.kernel != CudaKernel::Final) {
                return;
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (l.target == CalibrationTarget) {
                const auto time = c.roundTimes.find(l.threads);
                deviceClock += time != c.roundTimes.end() ? time->second : 21 * Millisecond;
                measured.insert(l.threads);
                return;
            }
            roundSizes.push_back(l.threads);
        };
        Miner miner(nullptr, 0, nullptr);
        MinerTestAccess::shortenCalibration(miner, 20);
        MinerTestAccess::setCalibrationClock(miner, [&deviceClock] { return deviceClock.load(); });
        miner.setJobTemplate({{"job_id", "j"}, {"blob", jobBlobHex()}, {"target", "00000001"}});
        miner.start(0, {0});
        ASSERT_TRUE(eventually([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !roundSizes.empty();
        }));
        miner.stop();
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(roundSizes.front(), c.kept);
        ASSERT_FALSE(measured.empty());
        EXPECT_EQ(*measured.rbegin(), Largest) << "the largest size fits exactly";
    }
}

TEST(CryptoNightMinerCuda, TooLittleMemoryForAnyConfigurationFallsBackToTheFirst)
{
    // Room for 100 hashes of 2 MiB after the reserve: fewer than the smallest configuration's 480.
    CudaDevice device(40, 67109064 + 100 * (2097152 + 17064) + 1000);
    FakeCudaRuntime& fake = device.fake;
    std::mutex mutex;
    std::vector<int32_t> roundSizes;
    fake.onLaunch = [&](const CudaLaunch& l) {
        if (l.kernel == CudaKernel::Prepare) {
            std::lock_guard<std::mutex> lock(mutex);
            roundSizes.push_back(l.threads);
        }
    };

    Miner miner(nullptr, 0, nullptr);
    MinerTestAccess::shortenCalibration(miner);
    miner.setJobTemplate({{"job_id", "j"}, {"blob", jobBlobHex()}, {"target", "00000001"}});
    testing::internal::CaptureStdout();
    miner.start(0, {0});
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !roundSizes.empty();
    }));
    miner.stop();
    testing::internal::GetCapturedStdout();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(roundSizes.front(), 2 * 40 * 6) << "no configuration was measured";
}

TEST(CryptoNightMinerCuda, RoundFailureEndsTheWorkerWithItsError)
{
    CudaDevice device(1, 1ull << 30);
    FakeCudaRuntime& fake = device.fake;
    fake.onLaunch = [&](const CudaLaunch& l) {
        if (l.kernel == CudaKernel::Final && l.target != 737869762948382ull) {
            fake.failures["memcpyToHost"] = 700;
        }
    };
    Miner miner(nullptr, 0, nullptr);
    MinerTestAccess::shortenCalibration(miner);
    miner.setJobTemplate({{"job_id", "j"}, {"blob", jobBlobHex()}, {"target", "00000001"}});
    testing::internal::CaptureStderr();
    miner.start(0, {0});
    ASSERT_TRUE(eventually([&] {
        const auto statuses = miner.workerStatuses();
        return !statuses.empty() && statuses[0].rfind("ERROR: ", 0) == 0;
    }));
    EXPECT_EQ(miner.workerStatuses()[0], "ERROR: [CUDA] Error: fake error 700");
    miner.stop();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("<cryptonight_extra_cpu_final>:454"), std::string::npos);
    EXPECT_EQ(fake.liveAllocations(), 0u);
    EXPECT_EQ(fake.strayFrees(), 0u);
}

TEST(CryptoNightMinerCuda, StopDuringCalibrationGivesEveryBufferBackOnce)
{
    CudaDevice device(1, 1ull << 30);
    FakeCudaRuntime& fake = device.fake;
    Miner miner(nullptr, 0, nullptr);
    miner.start(0, {0}); // full-length measurement: it is stopped well before the end
    ASSERT_TRUE(eventually([&] {
        const auto statuses = miner.workerStatuses();
        return !statuses.empty() && statuses[0].rfind("calibrating 0%", 0) == 0;
    }));
    miner.stop();
    EXPECT_EQ(fake.liveAllocations(), 0u);
    EXPECT_EQ(fake.strayFrees(), 0u);
}

TEST(CryptoNightMinerCuda, CalibrationFailuresBecomeTheWorkersError)
{
    struct Case
    {
        std::string call;
        int passing; // calls of that name that succeed first
        std::string status;
    };
    // Start's device check selects the device and probes it once; the worker selects it again.
    const Case cases[] = {
        {"setDevice", 2, "ERROR: WARNING: NVIDIA GPU 0: cannot be selected"},
        {"malloc", 1, "ERROR: WARNING: NVIDIA GPU 0: context cannot be created"},
        {"memGetInfo", 1, "ERROR: [CUDA] Error: fake error 9"},
        {"setDevice", 3, "ERROR: calibrate failed to init gpu: cryptonight_gpu_init failed for cuda id: 0"},
        {"malloc", 2, "ERROR: calibrate failed to init gpu: [CUDA] Error: fake error 9"},
    };
    for (const auto& c : cases) {
        CudaDevice device(1, 1ull << 30);
        device.fake.failures[c.call] = 9;
        device.fake.failAfter[c.call] = c.passing;
        Miner miner(nullptr, 0, nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        miner.start(0, {0});
        EXPECT_TRUE(eventually([&] {
            const auto statuses = miner.workerStatuses();
            return !statuses.empty() && statuses[0].rfind("ERROR: ", 0) == 0;
        }));
        EXPECT_EQ(miner.workerStatuses()[0], c.status) << c.call << " after " << c.passing;
        miner.stop();
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(device.fake.strayFrees(), 0u);
    }
}

TEST(CryptoNightMinerCuda, OneDeviceTwiceRunsTwoWorkersWithTheirOwnNonces)
{
    CudaDevice device(1, 1ull << 30);
    Miner miner(nullptr, 0, nullptr);
    MinerTestAccess::shortenCalibration(miner);
    miner.setJobTemplate({{"job_id", "j"}, {"blob", jobBlobHex()}, {"target", "00000001"}});
    miner.start(0, {0, 0});
    ASSERT_TRUE(eventually([&] { return miner.workerStatuses() == std::vector<std::string>{"running", "running"}; }));
    ASSERT_TRUE(eventually([&] {
        for (const auto& call : device.fake.snapshot()) {
            if (call.name == "launch" && call.launch.kernel == CudaKernel::Prepare
                && call.launch.startNonce == DeviceFirstNonce) {
                return true; // the second worker's first round
            }
        }
        return false;
    }));
    EXPECT_EQ(miner.hashrates().size(), 2u);
    miner.stop();
    EXPECT_EQ(device.fake.callsNamed("deviceReset").size(), 1u) << "a second worker would lose the device";
    EXPECT_EQ(device.fake.liveAllocations(), 0u);
}

// Workers of two devices, two on each, start together: each device is reset once, by whichever
// comes first, never again under the other's running worker.
TEST(CryptoNightMinerCuda, DevicesStartedTogetherAreResetOnceEach)
{
    FakeCudaRuntime fake;
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    std::vector<std::thread> workers;
    for (const int device : {0, 1, 0, 1}) {
        workers.emplace_back([&fake, started, device] {
            started.wait();
            EXPECT_EQ(fake.resetDeviceOnce(device), 0);
        });
    }
    go.set_value();
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(fake.callsNamed("deviceReset").size(), 2u);
}

// The rates read the launch sizes calibration writes; under -DORVANTA_SANITIZE=thread a write
// outside the state lock shows up here. The rates are read without a pause, so a read falls
// between every two launch sizes calibration tries.
TEST(CryptoNightMinerCuda, RatesReadWhileCalibrationChangesTheLaunchSize)
{
    CudaDevice device(1, 1ull << 30);
    Miner miner(nullptr, 0, nullptr);
    MinerTestAccess::shortenCalibration(miner, 1);
    miner.setJobTemplate({{"job_id", "j"}, {"blob", jobBlobHex()}, {"target", "00000001"}});
    miner.start(0, {0});
    const auto deadline = std::chrono::steady_clock::now() + EngineTest::waitLimit(std::chrono::seconds(60));
    size_t reads = 0;
    bool running = false;
    while (!running && std::chrono::steady_clock::now() < deadline) {
        for (int i = 0; i < 64; ++i, ++reads) {
            ASSERT_EQ(miner.hashrates().size(), 1u);
        }
        running = miner.workerStatuses() == std::vector<std::string>{"running"};
    }
    miner.stop();
    EXPECT_TRUE(running);
    EXPECT_GT(reads, 64u);
}
