#include "ErrorOf.h"
#include "FakeCudaRuntime.h"
#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/cuda/CudaArchitectures.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint64_t GiB = 1ull << 30;

nvid_ctx minerRecord(int32_t algorithm)
{
    nvid_ctx ctx;
    ctx.algorithm = algorithm;
    ctx.module_height = ~0ull;
    ctx.blocks = -1;
    ctx.threads = -1;
    ctx.bfactor = 6;
    return ctx;
}

} // namespace

TEST(CudaDeviceInfo, RefusesWhatCannotMineWithItsResultAndMessage)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeCudaRuntime&, nvid_ctx&)> setUp;
        int result;
        std::string printed;
    };
    const std::vector<Case> cases = {
        {"no driver", [](FakeCudaRuntime& f, nvid_ctx&) { f.failures["driverGetVersion"] = 35; }, 1, ""},
        {"old driver", [](FakeCudaRuntime& f, nvid_ctx&) { f.driverVersion = 9000; }, 1,
         "Driver does not support CUDA 9.1 API! Update your nVidia driver!\n"},
        {"no devices", [](FakeCudaRuntime& f, nvid_ctx&) { f.deviceCount = 0; }, 1, ""},
        {"index past the count",
         [](FakeCudaRuntime& f, nvid_ctx& c) {
             f.deviceCount = 2;
             c.device_id = 2;
         },
         1, "Invalid device ID!\n"},
        {"not selectable",
         [](FakeCudaRuntime& f, nvid_ctx& c) {
             f.failures["setDevice"] = 101;
             c.device_id = 0;
         },
         2, "WARNING: NVIDIA GPU 0: cannot be selected.\n"},
        {"no context", [](FakeCudaRuntime& f, nvid_ctx&) { f.failures["malloc"] = 2; }, 3,
         "WARNING: NVIDIA GPU 0: context cannot be created.\n"},
        {"no properties", [](FakeCudaRuntime& f, nvid_ctx&) { f.failures["getDeviceProperties"] = 1; }, 1,
         "\nGPU 0: fake error 1\ncuda_get_deviceinfo line 558\n"},
        {"driver 9.1 passes", [](FakeCudaRuntime& f, nvid_ctx&) { f.driverVersion = 9010; }, 0, ""},
    };
    for (const auto& c : cases) {
        FakeCudaRuntime fake;
        nvid_ctx ctx = minerRecord(0);
        c.setUp(fake, ctx);
        testing::internal::CaptureStdout();
        EXPECT_EQ(cuda_get_deviceinfo(&ctx), c.result) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
    }
}

TEST(CudaDeviceInfo, RuntimeFailureAfterTheProbeIsThrownWithItsLine)
{
    const std::vector<std::pair<std::string, int>> steps = {{"memGetInfo", 549}, {"free", 550}, {"deviceReset", 551}};
    for (const auto& [call, line] : steps) {
        FakeCudaRuntime fake;
        fake.failures[call] = 700;
        nvid_ctx ctx = minerRecord(0);
        ctx.device_id = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(errorOf([&] { cuda_get_deviceinfo(&ctx); }), "[CUDA] Error: fake error 700");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[CUDA] Error gpu 0: <cuda_get_deviceinfo>:" + std::to_string(line) + " \"fake error 700\"\n");
    }
}

TEST(CudaDeviceInfo, FillsTheRecordFromTheDevice)
{
    FakeCudaRuntime fake;
    fake.freeMemory = 3 * GiB;
    fake.totalMemory = 4 * GiB;
    nvid_ctx ctx = minerRecord(0);
    ctx.blocks = 10;
    ctx.threads = 8;
    ASSERT_EQ(cuda_get_deviceinfo(&ctx), 0);
    EXPECT_EQ(ctx.device_name, "Fake GPU");
    EXPECT_EQ(ctx.memory_free, 3 * GiB);
    EXPECT_EQ(ctx.memory_total, 4 * GiB);
    EXPECT_EQ(ctx.arch_major, 7);
    EXPECT_EQ(ctx.arch_minor, 5);
    EXPECT_EQ(ctx.sm_count, 40);
    EXPECT_EQ(ctx.clock_rate, 1500000);
    EXPECT_EQ(ctx.memory_clock_rate, 7000000);
    EXPECT_EQ(ctx.pci_bus_id, 3);
    EXPECT_EQ(ctx.pci_device_id, 4);
    EXPECT_EQ(ctx.pci_domain_id, 5);
    // Given sizes stay as they are.
    EXPECT_EQ(ctx.blocks, 10);
    EXPECT_EQ(ctx.threads, 8);
}

TEST(CudaArchitectures, DevicesRunCodeOfTheirGenerationOrTheNewestPtx)
{
    struct Case
    {
        int major, minor;
        bool covered;
    };
    // Machine code for 7.5, 8.0 and 8.6; 8.6 also as PTX.
    const std::vector<int> built = {75, 80, 86};
    const Case cases[] = {
        {5, 0, false}, {6, 1, false}, {7, 0, false}, // older than anything built
        {7, 5, true},  {8, 0, true},  {8, 6, true},  {8, 9, true}, // own major, minor at most the device's
        {9, 0, true},  {12, 0, true}, // newer: compiles the PTX
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CudaArchitectures::covers(built, c.major, c.minor), c.covered) << c.major << "." << c.minor;
    }
    // Machine code alone has no PTX to fall back on for a newer generation in between.
    EXPECT_FALSE(CudaArchitectures::covers({75, 80, 120}, 11, 0));
    EXPECT_TRUE(CudaArchitectures::covers({75, 80, 120}, 8, 7));
    EXPECT_FALSE(CudaArchitectures::covers({}, 8, 0));
    // The build's own list starts at 7.5: the toolkit makes nothing older.
    ASSERT_FALSE(CudaArchitectures::built().empty());
    EXPECT_GE(CudaArchitectures::built().front(), 75);
}

TEST(CudaDeviceInfo, RefusesADeviceTheBuildHoldsNoCodeFor)
{
    struct Case
    {
        int major, minor;
        int result;
    };
    const Case cases[] = {{5, 0, 5}, {6, 1, 5}, {7, 0, 5}, {7, 5, 0}};
    for (const Case& c : cases) {
        FakeCudaRuntime fake;
        fake.properties.major = c.major;
        fake.properties.minor = c.minor;
        nvid_ctx ctx = minerRecord(0);
        EXPECT_EQ(cuda_get_deviceinfo(&ctx), c.result) << c.major << "." << c.minor;
        EXPECT_EQ(ctx.threads < 0, c.result != 0) << "a refused device gets no launch size";
    }
}

TEST(CudaDeviceInfo, ChoosesLaunchSizesFromMemoryAndGeneration)
{
    // A build for every generation the cases name.
    const CudaArchitectures::TestOverride everyGeneration({20, 60, 70, 80});
    struct Case
    {
        int32_t algorithm;
        int major;
        int sms;
        uint64_t free;
        int32_t blocks; // given (-1 automatic)
        int32_t threads;
        int result;
        int32_t wantBlocks;
        int32_t wantThreads;
        int32_t wantDatasetHost;
    };
    const Case cases[] = {
        {0, 6, 10, 8 * GiB, -1, -1, 0, 30, 32, -1}, // capped at 2 GiB: 1015 hashes / 30, made even
        {13, 7, 80, 16 * GiB, -1, -1, 0, 240, 66, -1}, // 15998 hashes over 240 blocks
        {0, 2, 1, 64 * GiB, -1, -1, 0, 2, 64, -1}, // capability 2: at most 64 threads
        {0, 8, 2, 512 * GiB, -1, -1, 0, 6, 128, -1}, // others at most 128
        {24, 7, 1, 136748728, -1, -1, 0, 3, 50, -1}, // no family: 16872 bytes a hash
        {-1, 7, 1, 136748728, -1, -1, 0, 3, 50, -1},
        {0, 7, 10, 1 * GiB, 7, -1, 0, 7, 62, -1}, // given blocks divide the memory
        {18, 7, 20, 4 * GiB, -1, -1, 0, 30, 32, 0}, // dataset on the device
        {18, 7, 20, 2 * GiB, -1, -1, 0, 30, 32, 1}, // dataset stays in host memory
        {18, 7, 20, 4 * GiB, 5, 6, 0, 5, 6, -1}, // both given: nothing changes
        {0, 7, 10, 100ull << 20, -1, -1, 4, 30, -1, -1}, // free memory below the reserve
        {18, 7, 20, 32ull << 20, -1, -1, 4, 40, 32, 1},
    };
    for (const auto& c : cases) {
        FakeCudaRuntime fake;
        fake.properties.major = c.major;
        fake.properties.multiProcessorCount = c.sms;
        fake.freeMemory = c.free;
        nvid_ctx ctx = minerRecord(c.algorithm);
        ctx.blocks = c.blocks;
        ctx.threads = c.threads;
        const std::string label = "algorithm " + std::to_string(c.algorithm) + " free " + std::to_string(c.free);
        EXPECT_EQ(cuda_get_deviceinfo(&ctx), c.result) << label;
        EXPECT_EQ(ctx.blocks, c.wantBlocks) << label;
        EXPECT_EQ(ctx.threads, c.wantThreads) << label;
        EXPECT_EQ(ctx.dataset_host, c.wantDatasetHost) << label;
        if (ctx.threads > 0) {
            EXPECT_EQ(ctx.threads % 2, 0) << label;
        }
    }
}

TEST(CudaDeviceInfo, ResetsADeviceOnlyTheFirstTime)
{
    FakeCudaRuntime fake;
    nvid_ctx first = minerRecord(0);
    nvid_ctx second = minerRecord(0);
    ASSERT_EQ(cuda_get_deviceinfo(&first), 0);
    ASSERT_EQ(cuda_get_deviceinfo(&second), 0);
    ASSERT_EQ(cryptonight_gpu_init(&second), 1);
    EXPECT_EQ(fake.callsNamed("deviceReset").size(), 1u) << "a second worker would lose its device";
}

TEST(CudaDeviceInfo, GettersGiveZeroWhenTheQueryFails)
{
    FakeCudaRuntime fake;
    fake.deviceCount = 3;
    fake.runtimeVersion = 12040;
    fake.driverVersion = 12060;
    EXPECT_EQ(cuda_device_count(), 3);
    EXPECT_EQ(cuda_runtime_version(), 12040);
    EXPECT_EQ(cuda_driver_version(), 12060);
    fake.failures = {{"getDeviceCount", 100}, {"runtimeGetVersion", 35}, {"driverGetVersion", 35}};
    EXPECT_EQ(cuda_device_count(), 0);
    EXPECT_EQ(cuda_runtime_version(), 0);
    EXPECT_EQ(cuda_driver_version(), 0);
}

namespace {

std::vector<uint64_t> mallocSizes(const FakeCudaRuntime& fake)
{
    std::vector<uint64_t> sizes;
    for (const auto& c : fake.callsNamed("malloc")) {
        sizes.push_back(c.bytes);
    }
    return sizes;
}

nvid_ctx sizedRecord(int32_t algorithm, int32_t blocks, int32_t threads)
{
    nvid_ctx ctx = minerRecord(algorithm);
    ctx.blocks = blocks;
    ctx.threads = threads;
    return ctx;
}

} // namespace

TEST(CudaBuffers, InitAllocatesEveryBufferForTheRound)
{
    struct Case
    {
        int32_t algorithm;
        std::vector<uint64_t> sizes;
        uint64_t longState;
        bool ownState2;
    };
    const Case cases[] = {
        {0, {200000, 128, 4, 40, 160000, 160000, 128000, 16000, 64000, 2097152000ull}, 2097152000ull, false},
        {14, {200000, 200000, 128, 4, 40, 160000, 160000, 128000, 16000, 20000, 4194304000ull}, 4194304000ull, true},
        {13, {200000, 128, 4, 40, 160000, 160000, 128000, 16000, 64000, 1048576000ull}, 1048576000ull, false},
        {18, {200000, 128, 4, 40}, 0, false}, // no scratchpad: ready at once
        {24, {200000, 128, 4, 40}, 0, false},
    };
    for (const auto& c : cases) {
        FakeCudaRuntime fake;
        nvid_ctx ctx = sizedRecord(c.algorithm, 100, 10);
        ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
        EXPECT_TRUE(ctx.ready);
        EXPECT_EQ(mallocSizes(fake), c.sizes) << "algorithm " << c.algorithm;
        EXPECT_EQ(ctx.long_state_size, c.longState);
        EXPECT_EQ(ctx.d_ctx_state2 != ctx.d_ctx_state, c.ownState2);
    }
}

TEST(CudaBuffers, InitSelectsConfiguresOrReportsTheDevice)
{
    const std::pair<int, int> modes[] = {{0, 8}, {1, 9}, {2, 10}, {3, 12}, {7, 12}};
    for (const auto& [mode, flags] : modes) {
        FakeCudaRuntime fake;
        nvid_ctx ctx = sizedRecord(0, 2, 2);
        ctx.sync_mode = mode;
        ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
        ASSERT_EQ(fake.callsNamed("setDeviceFlags").size(), 1u);
        EXPECT_EQ(fake.callsNamed("setDeviceFlags")[0].value, flags) << "sync mode " << mode;
        EXPECT_EQ(fake.callsNamed("deviceSetCacheConfig")[0].value, 1);
    }

    FakeCudaRuntime fake;
    fake.failures["setDevice"] = 101;
    nvid_ctx ctx = sizedRecord(0, 2, 2);
    ctx.device_id = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(cryptonight_gpu_init(&ctx), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GPU 0: fake error 101");
    EXPECT_TRUE(fake.callsNamed("malloc").empty());

    FakeCudaRuntime short_;
    short_.failures["malloc"] = 2;
    short_.failAfter["malloc"] = 4; // the scratchpads do not fit
    nvid_ctx big = sizedRecord(0, 2, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(errorOf([&] { cryptonight_gpu_init(&big); }), "[CUDA] Error: fake error 2");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[CUDA] Error gpu 0: <cryptonight_extra_cpu_init>:387 \"fake error 2\"\n");
    EXPECT_FALSE(big.ready);
}

TEST(CudaBuffers, CalibrationAllocatesAndReleasesItsOwnSet)
{
    FakeCudaRuntime fake;
    nvid_ctx ctx = sizedRecord(0, 4, 5);
    CudaCryptonight::allocate(&ctx, 1048576);
    EXPECT_EQ(mallocSizes(fake), (std::vector<uint64_t>{4000, 3200, 3200, 2560, 320, 1280, 84, 4, 40, 20971520}));
    EXPECT_EQ(fake.liveAllocations(), 10u);
    const nvid_ctx allocated = ctx;
    CudaCryptonight::deallocate(&ctx);
    EXPECT_EQ(fake.liveAllocations(), 0u);
    const auto frees = fake.callsNamed("free");
    ASSERT_EQ(frees.size(), 10u);
    EXPECT_EQ(frees.front().pointer, allocated.d_long_state);
    EXPECT_EQ(frees.back().pointer, allocated.d_ctx_state);
    EXPECT_EQ(ctx.d_long_state, nullptr) << "a released buffer is not freed again";
    EXPECT_EQ(ctx.d_ctx_state, nullptr);
}

TEST(CudaBuffers, JobUploadStoresTheLengthAndRefusesWhatDoesNotFit)
{
    FakeCudaRuntime fake;
    nvid_ctx ctx = sizedRecord(0, 1, 2);
    ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
    std::vector<uint8_t> blob(76);
    for (size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<uint8_t>(i);
    }
    cryptonight_extra_cpu_set_data(&ctx, blob.data(), blob.size());
    EXPECT_EQ(ctx.input_length, 76u);
    EXPECT_TRUE(std::equal(blob.begin(), blob.end(), fake.bytesOf(ctx.d_input).begin()));

    std::vector<uint8_t> tooLong(129);
    EXPECT_NE(errorOf([&] { cryptonight_extra_cpu_set_data(&ctx, tooLong.data(), tooLong.size()); }), "");
    EXPECT_EQ(ctx.input_length, 76u);
}

TEST(CudaBuffers, PrepareChoosesTheSetUpByNumber)
{
    const std::vector<std::pair<int32_t, int32_t>> choices = {{0, 0},  {1, 0},  {2, 2},  {3, 3},   {5, 2},
                                                              {11, 0}, {12, 0}, {13, 0}, {14, 14}, {16, 14},
                                                              {17, 2}, {18, 0}, {30, 0}};
    for (const auto& [algorithm, instance] : choices) {
        FakeCudaRuntime fake;
        nvid_ctx ctx = sizedRecord(algorithm, 3, 100);
        ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
        cryptonight_extra_cpu_set_data(&ctx, "0123456789", 10);
        cryptonight_extra_cpu_prepare(&ctx, 77, algorithm);
        const auto launches = fake.launches();
        ASSERT_EQ(launches.size(), 1u);
        const CudaLaunch& l = launches[0];
        EXPECT_EQ(l.kernel, CudaKernel::Prepare);
        EXPECT_EQ(l.algorithm, instance) << "number " << algorithm;
        EXPECT_EQ(l.grid, 3u); // 300 hashes in 128-thread blocks
        EXPECT_EQ(l.block, 128u);
        EXPECT_EQ(l.threads, 300);
        EXPECT_EQ(l.startNonce, 77u);
        EXPECT_EQ(l.inputLength, 10u);
        EXPECT_EQ(l.buffers[0], ctx.d_input);
        EXPECT_EQ(l.buffers[2], instance == 0 ? ctx.d_ctx_state : ctx.d_ctx_state2);
    }
}

TEST(CudaBuffers, PrepareFailureReportsTheLineOfItsKernel)
{
    const std::vector<std::pair<int32_t, int>> lines = {{14, 416}, {3, 419}, {2, 422}, {0, 425}};
    for (const auto& entry : lines) {
        // Plain variables: C++17 lambdas cannot capture structured bindings.
        const int32_t algorithm = entry.first;
        const int line = entry.second;
        FakeCudaRuntime fake;
        nvid_ctx ctx = sizedRecord(algorithm, 1, 2);
        ctx.device_id = 2;
        fake.failures["launch"] = 98;
        testing::internal::CaptureStderr();
        EXPECT_EQ(errorOf([&] { cryptonight_extra_cpu_prepare(&ctx, 0, algorithm); }), "[CUDA] Error: fake error 98");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[CUDA] Error gpu 2: <cryptonight_extra_cpu_prepare>:" + std::to_string(line)
                      + " \"fake error 98\"\n");
    }
}

namespace {

// A final kernel that finds the given thread indexes, as the device would count them: each find
// adds one to the count and fills the slot of the count it found.
void findThreads(FakeCudaRuntime& fake, nvid_ctx& ctx, std::vector<uint32_t> threads)
{
    fake.onLaunch = [&fake, &ctx, threads](const CudaLaunch&) {
        auto& count = fake.bytesOf(ctx.d_found_count);
        auto& slots = fake.bytesOf(ctx.d_found_nonces);
        uint32_t n = 0;
        std::memcpy(&n, count.data(), 4);
        for (uint32_t t : threads) {
            if (n < 10) {
                std::memcpy(slots.data() + 4 * n, &t, 4);
            }
            ++n;
        }
        std::memcpy(count.data(), &n, 4);
    };
}

} // namespace

TEST(CudaBuffers, FinalReturnsAtMostTenAbsoluteNonces)
{
    struct Case
    {
        int32_t algorithm;
        std::vector<uint32_t> threads;
        CudaKernel kernel;
        int32_t instance;
    };
    std::vector<uint32_t> thirteen;
    for (uint32_t t = 0; t < 13; ++t) {
        thirteen.push_back(100 + t);
    }
    const Case cases[] = {
        {0, thirteen, CudaKernel::Final, 0}, {0, {}, CudaKernel::Final, 0},         {2, {5, 1}, CudaKernel::Final, 0},
        {14, {7}, CudaKernel::Final, 14},    {11, {9}, CudaKernel::CnGpuFinal, 11},
    };
    for (const auto& c : cases) {
        FakeCudaRuntime fake;
        nvid_ctx ctx = sizedRecord(c.algorithm, 2, 64);
        ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
        findThreads(fake, ctx, c.threads);
        // The count the round before left on the device.
        const uint32_t stale = 3;
        std::memcpy(fake.bytesOf(ctx.d_found_count).data(), &stale, 4);
        uint32_t count = 99;
        uint32_t nonces[10];
        cryptonight_extra_cpu_final(&ctx, 1000, 0x1234, &count, nonces, c.algorithm);

        const auto launches = fake.launches();
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].kernel, c.kernel);
        EXPECT_EQ(launches[0].algorithm, c.instance);
        EXPECT_EQ(launches[0].target, 0x1234u);
        ASSERT_EQ(count, std::min<size_t>(c.threads.size(), 10));
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(nonces[i], 1000 + c.threads[i]);
        }
        for (uint32_t i = count; i < 10; ++i) {
            EXPECT_EQ(nonces[i], 0xFFFFFFFFu) << "unused slots come back as cleared";
        }
    }
}

namespace {

struct Step
{
    CudaKernel kernel; // launches only
    bool pause = false;
    int32_t part = 0;
};

std::vector<Step> steps(const FakeCudaRuntime& fake)
{
    std::vector<Step> out;
    for (const auto& c : fake.calls) {
        if (c.name == "launch") {
            out.push_back({c.launch.kernel, false, c.launch.part});
        } else if (c.name == "pause") {
            out.push_back({CudaKernel::Phase1, true, 0});
        }
    }
    return out;
}

size_t countOf(const std::vector<Step>& s, CudaKernel kernel)
{
    return std::count_if(s.begin(), s.end(), [&](const Step& x) { return !x.pause && x.kernel == kernel; });
}

size_t pauses(const std::vector<Step>& s)
{
    return std::count_if(s.begin(), s.end(), [](const Step& x) { return x.pause; });
}

} // namespace

TEST(CudaCoreDispatch, SplitsTheRoundByBfactor)
{
    struct Case
    {
        int32_t algorithm;
        int32_t bfactor;
        size_t fills;
        size_t loops;
        CudaKernel loop;
        size_t folds;
        size_t pauses;
    };
    const Case cases[] = {
        {0, 6, 4, 64, CudaKernel::Phase2Quad, 4, 4 + 1 + 64},    {0, 0, 1, 1, CudaKernel::Phase2Quad, 1, 0},
        {0, 4, 1, 16, CudaKernel::Phase2Quad, 1, 1 + 1 + 16},    {2, 6, 4, 64, CudaKernel::Phase2Double, 4, 69},
        {13, 6, 4, 64, CudaKernel::Phase2Quad, 4, 69},           {14, 6, 4, 64, CudaKernel::Phase2Quad, 8, 69},
        {17, 5, 2, 32, CudaKernel::Phase2Double, 2, 2 + 1 + 32},
    };
    for (const auto& c : cases) {
        FakeCudaRuntime fake;
        nvid_ctx ctx = sizedRecord(c.algorithm, 4, 8);
        ctx.bfactor = c.bfactor;
        ctx.part_sleep_us = 100;
        ctx.arch_major = 7;
        ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
        fake.calls.clear();
        cryptonight_gpu_hash(&ctx, c.algorithm, 0, 5);
        const auto s = steps(fake);
        const std::string label = "number " + std::to_string(c.algorithm) + " bfactor " + std::to_string(c.bfactor);
        EXPECT_EQ(countOf(s, CudaKernel::Phase1), c.fills) << label;
        EXPECT_EQ(countOf(s, c.loop), c.loops) << label;
        EXPECT_EQ(countOf(s, CudaKernel::Phase3), c.folds) << label;
        EXPECT_EQ(pauses(s), c.pauses) << label;
        // Phases in order, parts counting up from 0.
        int32_t expected = 0;
        CudaKernel current = CudaKernel::Phase1;
        for (const auto& step : s) {
            if (step.pause) {
                continue;
            }
            if (step.kernel != current) {
                current = step.kernel;
                expected = 0;
            }
            EXPECT_EQ(step.part, expected++) << label;
        }
        for (const auto& c2 : fake.calls) {
            if (c2.name == "pause") {
                EXPECT_EQ(c2.value, 100);
            }
        }
    }
}

TEST(CudaCoreDispatch, LaunchShapesFollowTheFormAndTheGeneration)
{
    struct Case
    {
        int32_t algorithm;
        int major;
        uint32_t loopBlock;
        uint32_t loopShared;
        uint32_t foldShared;
        int loopLine;
    };
    const Case cases[] = {
        {0, 7, 4 * 8, 0, 0, 788},
        {0, 2, 4 * 8, 16 * 8, 32 * 8, 788},
        {2, 7, 2 * 8, 64 * 8, 0, 771},
        {2, 2, 2 * 8, 68 * 8, 32 * 8, 771},
    };
    for (const auto& c : cases) {
        FakeCudaRuntime fake;
        nvid_ctx ctx = sizedRecord(c.algorithm, 4, 8);
        ctx.bfactor = 0;
        ctx.arch_major = c.major;
        ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
        fake.calls.clear();
        cryptonight_gpu_hash(&ctx, c.algorithm, 0, 0x55);
        const auto l = fake.launches();
        ASSERT_EQ(l.size(), 3u);
        EXPECT_EQ(l[0].grid, 4u);
        EXPECT_EQ(l[0].block, 64u);
        EXPECT_EQ(l[0].sharedBytes, 0u);
        EXPECT_EQ(l[0].buffers[1], ctx.d_ctx_state);
        EXPECT_EQ(l[1].block, c.loopBlock);
        EXPECT_EQ(l[1].sharedBytes, c.loopShared);
        EXPECT_EQ(l[1].startNonce, 0x55u);
        EXPECT_EQ(l[1].threads, 32);
        EXPECT_EQ(l[2].block, 64u);
        EXPECT_EQ(l[2].sharedBytes, c.foldShared);

        fake.failures["launch"] = 9;
        fake.failAfter["launch"] = 1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(errorOf([&] { cryptonight_gpu_hash(&ctx, c.algorithm, 0, 0); }), "[CUDA] Error: fake error 9");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[CUDA] Error gpu 0: <cryptonight_core_gpu_hash>:" + std::to_string(c.loopLine)
                      + " \"fake error 9\"\n");
    }
}

TEST(CudaCoreDispatch, HeavyFillsFromTheSecondState)
{
    FakeCudaRuntime fake;
    nvid_ctx ctx = sizedRecord(14, 2, 2);
    ctx.bfactor = 6;
    ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
    fake.calls.clear();
    cryptonight_gpu_hash(&ctx, 14, 0, 0);
    for (const auto& l : fake.launches()) {
        if (l.kernel == CudaKernel::Phase1) {
            EXPECT_EQ(l.buffers[1], ctx.d_ctx_state2);
        } else if (l.kernel == CudaKernel::Phase3) {
            EXPECT_EQ(l.buffers[1], ctx.d_ctx_state);
        }
    }
}

TEST(CudaCoreDispatch, CnGpuRunsItsOwnKernelsWithoutPauses)
{
    FakeCudaRuntime fake;
    nvid_ctx ctx = sizedRecord(11, 3, 4);
    ctx.bfactor = 6;
    ctx.part_sleep_us = 50;
    ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
    fake.calls.clear();
    cryptonight_gpu_hash(&ctx, 11, 0, 0);
    const auto s = steps(fake);
    EXPECT_EQ(countOf(s, CudaKernel::CnGpuExplode), 1u);
    EXPECT_EQ(countOf(s, CudaKernel::CnGpuPhase2), 64u);
    EXPECT_EQ(countOf(s, CudaKernel::CnGpuPhase3), 8u);
    EXPECT_EQ(s.size(), 73u) << "no pauses";
    const auto l = fake.launches();
    EXPECT_EQ(l[0].grid, 12u);
    EXPECT_EQ(l[0].block, 32u);
    EXPECT_EQ(l[1].block, 64u);
    EXPECT_EQ(l[1].sharedBytes, 576u * 4);
}

TEST(CudaCoreDispatch, FamiliesWithoutKernelsLeaveTheDeviceAlone)
{
    for (int32_t algorithm : {18, 21, 22, 23, 24, -1}) {
        FakeCudaRuntime fake;
        nvid_ctx ctx = sizedRecord(algorithm, 2, 2);
        cryptonight_gpu_hash(&ctx, algorithm, 0, 0);
        EXPECT_TRUE(fake.calls.empty()) << algorithm;
    }
}

namespace {

// Driver entry points of a loader that opened nothing, pointed at recording functions.
struct DriverLog
{
    static inline std::vector<std::string> calls;
    static inline int loadResult = 0;
    static int unload(CudaApi::CUmodule m)
    {
        calls.push_back("unload " + std::to_string(reinterpret_cast<uintptr_t>(m)));
        return 0;
    }
    static int load(CudaApi::CUmodule* m, const void* image, unsigned, CudaApi::CUjit_option*, void**)
    {
        calls.push_back(std::string("load ") + static_cast<const char*>(image));
        if (loadResult != 0) {
            return loadResult;
        }
        static uintptr_t next = 0x100;
        *m = reinterpret_cast<CudaApi::CUmodule>(next++);
        return 0;
    }
    static int function(CudaApi::CUfunction* f, CudaApi::CUmodule, const char* name)
    {
        calls.push_back(std::string("function ") + name);
        *f = reinterpret_cast<CudaApi::CUfunction>(0x42);
        return 0;
    }
    static int launch(CudaApi::CUfunction, unsigned gx, unsigned, unsigned, unsigned bx, unsigned, unsigned,
                      unsigned shared, CudaApi::CUstream, void** params, void**)
    {
        calls.push_back("launch " + std::to_string(gx) + " " + std::to_string(bx) + " " + std::to_string(shared)
                        + " part " + std::to_string(*static_cast<int32_t*>(params[2])));
        return 0;
    }
    static int synchronize()
    {
        calls.push_back("synchronize");
        return 0;
    }
    static int errorString(int, const char** text)
    {
        *text = "a driver error";
        return 0;
    }
};

struct UnopenedLoader : CudaLibraryLoader
{
    UnopenedLoader()
        : CudaLibraryLoader("/nonexistent/libcuda.so", "/nonexistent/libnvrtc.so")
    {
        cuModuleUnload = &DriverLog::unload;
        cuModuleLoadDataEx = &DriverLog::load;
        cuModuleGetFunction = &DriverLog::function;
        cuLaunchKernel = &DriverLog::launch;
        cuCtxSynchronize = &DriverLog::synchronize;
        cuGetErrorString = &DriverLog::errorString;
    }
};

} // namespace

TEST(CudaCoreDispatch, CryptonightRLoadsOneModulePerHeightAndQueuesTheNext)
{
    UnopenedLoader loader;
    FakeCudaRuntime fake;
    fake.loader = &loader;
    fake.programPtx = "ptx";
    DriverLog::calls.clear();
    DriverLog::loadResult = 0;

    nvid_ctx ctx = sizedRecord(3, 2, 8);
    ctx.bfactor = 1;
    ctx.arch_major = 7;
    ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
    cryptonight_gpu_hash(&ctx, 3, 500, 0);
    cryptonight_gpu_hash(&ctx, 3, 500, 16);
    EXPECT_EQ(
        DriverLog::calls,
        (std::vector<std::string>{"load ptx", "function CryptonightR_phase2", "launch 2 16 512 part 0", "synchronize",
                                  "launch 2 16 512 part 1", "synchronize", "launch 2 16 512 part 0", "synchronize",
                                  "launch 2 16 512 part 1", "synchronize"}));
    EXPECT_EQ(fake.programRequests, (std::vector<std::pair<uint64_t, bool>>{{500, false}, {501, true}}));
    EXPECT_EQ(ctx.module_height, 500u);

    DriverLog::calls.clear();
    const auto* previous = ctx.cu_module;
    cryptonight_gpu_hash(&ctx, 3, 501, 0);
    ASSERT_GE(DriverLog::calls.size(), 2u);
    EXPECT_EQ(DriverLog::calls[0], "unload " + std::to_string(reinterpret_cast<uintptr_t>(previous)));
    EXPECT_EQ(DriverLog::calls[1], "load ptx");
    EXPECT_EQ(fake.programRequests.back(), (std::pair<uint64_t, bool>{502, true}));
    // The core phases around the run-time main loop come from the module of number 3.
    for (const auto& l : fake.launches()) {
        EXPECT_TRUE(l.kernel == CudaKernel::Phase1 || l.kernel == CudaKernel::Phase3);
        EXPECT_EQ(l.algorithm, 3);
    }
}

TEST(CudaCoreDispatch, CryptonightRWithoutALoadableProgramFailsAtTheModuleLoad)
{
    UnopenedLoader loader;
    FakeCudaRuntime fake;
    fake.loader = &loader;
    DriverLog::calls.clear();
    DriverLog::loadResult = 218; // what the driver says of PTX it cannot take

    nvid_ctx ctx = sizedRecord(3, 2, 8);
    ctx.algorithm = 0;
    ctx.device_id = 1;
    ASSERT_EQ(cryptonight_gpu_init(&ctx), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(errorOf([&] { cryptonight_gpu_hash(&ctx, 3, 7, 0); }), "[CUDA] Error: a driver error");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[CUDA] Error gpu 1: <cryptonight_gpu_hash>:891 \"a driver error\"\n");
    EXPECT_EQ(ctx.module_height, ~0ull) << "the record still names no module";
    EXPECT_EQ(ctx.algorithm, 0);
    EXPECT_TRUE(fake.launches().empty());
    DriverLog::loadResult = 0;
}
