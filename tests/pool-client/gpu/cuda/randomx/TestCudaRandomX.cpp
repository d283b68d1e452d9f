#include "FakeCudaRuntime.h"
#include "gpu/cuda/CudaBackend.h"
#include "gpu/cuda/randomx/CudaRandomX.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Record = std::unique_ptr<nvid_ctx, void (*)(nvid_ctx*)>;

// A RandomX record with its job buffers, as deviceInit and setJobBlob leave it.
Record rxRecord(FakeCudaRuntime& fake, int32_t bfactor = 0)
{
    Record ctx(CudaBackend::newDeviceContext(2, bfactor, 0), CudaBackend::freeDeviceContext);
    ctx->algorithm = 18;
    ctx->dataset_host = 0;
    void* input = nullptr;
    void* found = nullptr;
    fake.malloc(&input, 128);
    fake.malloc(&found, 40);
    ctx->d_input = static_cast<uint32_t*>(input);
    ctx->d_found_nonces = static_cast<uint32_t*>(found);
    ctx->input_length = 76;
    return ctx;
}

std::vector<uint64_t> mallocSizes(const FakeCudaRuntime& fake)
{
    std::vector<uint64_t> sizes;
    for (const auto& c : fake.callsNamed("malloc")) {
        sizes.push_back(c.bytes);
    }
    return sizes;
}

} // namespace

TEST(CudaRandomX, ScratchpadPerHashFollowsTheAlgorithmNumber)
{
    const std::vector<std::pair<int32_t, uint64_t>> cases = {
        {0, 2097216},  {11, 2097216}, {12, 1048640}, {14, 4194368}, {17, 262208}, {18, 2097216}, {19, 1048640},
        {20, 2097216}, {21, 262208},  {22, 524352},  {23, 262208},  {24, 64},     {-1, 64},      {1000, 64}};
    for (const auto& c : cases) {
        EXPECT_EQ(CudaRandomX::scratchpadPerHash(c.first), c.second) << c.first;
    }
}

TEST(CudaRandomX, PrepareCopiesTheDatasetOrMapsTheHostOne)
{
    FakeCudaRuntime fake;
    std::vector<uint8_t> dataset(4096, 7);
    auto copy = rxRecord(fake);
    fake.calls.clear();
    ASSERT_EQ(CudaBackend::prepareRandomx(copy.get(), dataset.data(), dataset.size(), 0, 32), 1);
    EXPECT_EQ(copy->rx_batch_size, 32u);
    EXPECT_EQ(copy->long_state_size, 32u * 2097216u);
    EXPECT_EQ(mallocSizes(fake), (std::vector<uint64_t>{4096, 32ull * 2097216, 32 * 64, 32 * 2688, 32 * 2560, 32 * 4}));
    ASSERT_EQ(fake.callsNamed("memcpyToDevice").size(), 1u);
    EXPECT_EQ(fake.bytesOf(copy->d_rx_dataset), dataset);
    EXPECT_TRUE(fake.callsNamed("hostGetDevicePointer").empty());

    auto mapped = rxRecord(fake);
    mapped->dataset_host = 1;
    mapped->algorithm = 24; // no scratchpad of its own: 64 bytes a hash
    fake.calls.clear();
    ASSERT_EQ(CudaBackend::prepareRandomx(mapped.get(), dataset.data(), dataset.size(), 0, 64), 1);
    EXPECT_EQ(mapped->long_state_size, 64u * 64u);
    EXPECT_EQ(mapped->d_rx_dataset, dataset.data());
    ASSERT_EQ(fake.callsNamed("hostGetDevicePointer").size(), 1u);
    EXPECT_EQ(fake.callsNamed("hostGetDevicePointer")[0].value, 0);
    EXPECT_EQ(mallocSizes(fake), (std::vector<uint64_t>{64 * 64, 64 * 64, 64 * 2688, 64 * 2560, 64 * 4}));
    EXPECT_TRUE(fake.callsNamed("memcpyToDevice").empty());

    mapped.reset();
    copy.reset();
    EXPECT_EQ(fake.liveAllocations(), 0u);
    EXPECT_EQ(fake.strayFrees(), 0u);
}

TEST(CudaRandomX, PrepareFailureNamesItsStep)
{
    struct Case
    {
        std::string call;
        int passes;
        bool mapped;
        int line;
    };
    const Case cases[] = {{"hostGetDevicePointer", 0, true, 36},
                          {"malloc", 0, false, 39},
                          {"memcpyToDevice", 0, false, 40},
                          {"malloc", 1, false, 43},
                          {"malloc", 2, false, 44},
                          {"malloc", 3, false, 45},
                          {"malloc", 4, false, 46},
                          {"malloc", 5, false, 47},
                          {"malloc", 4, true, 47}};
    std::vector<uint8_t> dataset(256);
    for (const auto& c : cases) {
        FakeCudaRuntime fake;
        auto ctx = rxRecord(fake);
        ctx->dataset_host = c.mapped ? 1 : 0;
        fake.failures[c.call] = 2;
        fake.failAfter[c.call] = c.passes;
        testing::internal::CaptureStderr();
        EXPECT_EQ(CudaBackend::prepareRandomx(ctx.get(), dataset.data(), dataset.size(), 0, 32), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[CUDA] Error gpu 2: <randomx_prepare>:" + std::to_string(c.line) + " \"fake error 2\"\n")
            << c.call << " " << c.passes;
        EXPECT_STREQ(CudaBackend::lastErrorText(ctx.get()), "[CUDA] Error: fake error 2");
        // What was allocated before the failure is the record's to free.
        ctx.reset();
        EXPECT_EQ(fake.liveAllocations(), 0u) << c.line;
        EXPECT_EQ(fake.strayFrees(), 0u) << c.line;
    }
}

TEST(CudaRandomX, BatchRunsTheKernelChainWithItsGrids)
{
    struct Case
    {
        int32_t bfactor;
        int launches;
        int32_t iterations;
    };
    for (const Case c : {Case{0, 1, 2048}, Case{2, 4, 512}, Case{11, 2048, 1}}) {
        FakeCudaRuntime fake;
        auto ctx = rxRecord(fake, c.bfactor);
        std::vector<uint8_t> dataset(64);
        ASSERT_EQ(CudaBackend::prepareRandomx(ctx.get(), dataset.data(), dataset.size(), 0, 96), 1);
        fake.calls.clear();
        uint32_t count = 5;
        uint32_t nonces[10];
        ASSERT_EQ(CudaBackend::hashRandomx(ctx.get(), 1000, 77, &count, nonces), 1);
        EXPECT_EQ(count, 0u);

        std::vector<CudaKernel> expected = {CudaKernel::RxInitialHash, CudaKernel::RxFillAes1Rx4};
        for (int program = 0; program < 8; ++program) {
            expected.push_back(CudaKernel::RxFillAes4Rx4);
            expected.push_back(CudaKernel::RxInitVm);
            expected.insert(expected.end(), c.launches, CudaKernel::RxExecuteVm);
            if (program < 7) {
                expected.push_back(CudaKernel::RxHashRegisters);
            }
        }
        expected.insert(expected.end(),
                        {CudaKernel::RxHashAes1Rx4, CudaKernel::RxHashRegisters, CudaKernel::RxFindShares});
        std::vector<CudaKernel> kernels;
        int executeIndex = 0;
        for (const auto& l : fake.launches()) {
            kernels.push_back(l.kernel);
            EXPECT_EQ(l.threads, 96);
            EXPECT_EQ(l.sharedBytes, 0u);
            switch (l.kernel) {
            case CudaKernel::RxInitVm: EXPECT_EQ(l.grid * l.block, 24u * 32u); break;
            case CudaKernel::RxExecuteVm:
                EXPECT_EQ(l.grid * 1000 + l.block, 48016u);
                EXPECT_EQ(l.split, c.iterations);
                EXPECT_EQ(l.part, executeIndex++ % c.launches);
                EXPECT_EQ(l.buffers[3], ctx->d_rx_dataset);
                break;
            case CudaKernel::RxFillAes1Rx4:
            case CudaKernel::RxFillAes4Rx4:
            case CudaKernel::RxHashAes1Rx4: EXPECT_EQ(l.grid * 1000 + l.block, 3128u); break;
            default: EXPECT_EQ(l.grid * 1000 + l.block, 3032u); break;
            }
        }
        EXPECT_EQ(kernels, expected) << c.bfactor;
        const auto launches = fake.launches();
        EXPECT_EQ(launches.front().startNonce, 1000u);
        EXPECT_EQ(launches.front().inputLength, 76u);
        EXPECT_EQ(launches.back().target, 77u);
        EXPECT_EQ(launches[launches.size() - 2].part, 32);
        EXPECT_EQ(launches[launches.size() - 6 - c.launches].part, 64);
        // The rounding modes start at zero before the first program, the result block before find_shares.
        const auto memsets = fake.callsNamed("memset");
        ASSERT_EQ(memsets.size(), 2u);
        EXPECT_EQ(memsets[0].bytes, 96u * 4u);
        EXPECT_EQ(memsets[1].bytes, 40u);
        EXPECT_EQ(fake.callsNamed("deviceSynchronize").size(), 1u);
    }
}

TEST(CudaRandomX, FoundNoncesAreClampedToNineInFindingOrder)
{
    FakeCudaRuntime fake;
    auto ctx = rxRecord(fake);
    std::vector<uint8_t> dataset(64);
    ASSERT_EQ(CudaBackend::prepareRandomx(ctx.get(), dataset.data(), dataset.size(), 0, 32), 1);
    uint32_t block[10] = {12, 31, 0, 5, 4, 30, 2, 17, 9, 1};
    fake.onLaunch = [&](const CudaLaunch& l) {
        if (l.kernel == CudaKernel::RxFindShares) {
            std::memcpy(fake.bytesOf(l.buffers[1]).data(), block, sizeof(block));
        }
    };
    uint32_t count = 0;
    uint32_t nonces[10];
    ASSERT_EQ(CudaBackend::hashRandomx(ctx.get(), 0xFFFFFFF0u, 1, &count, nonces), 1);
    ASSERT_EQ(count, 9u);
    const uint32_t want[9] = {0x0F,        0xFFFFFFF0u, 0xFFFFFFF5u, 0xFFFFFFF4u, 0x0E,
                              0xFFFFFFF2u, 0x01,        0xFFFFFFF9u, 0xFFFFFFF1u};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(nonces[i], want[i]) << i;
    }

    block[0] = 2;
    ASSERT_EQ(CudaBackend::hashRandomx(ctx.get(), 100, 1, &count, nonces), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(nonces[0], 131u);
    EXPECT_EQ(nonces[1], 100u);

    fake.onLaunch = nullptr;
    ASSERT_EQ(CudaBackend::hashRandomx(ctx.get(), 100, 1, &count, nonces), 1);
    EXPECT_EQ(count, 0u);
    for (uint32_t word : nonces) {
        EXPECT_EQ(word, 0u);
    }
}

TEST(CudaRandomX, BatchFailureNamesItsStep)
{
    struct Case
    {
        std::string call;
        int passes;
        int line;
    };
    const Case cases[] = {{"launch", 0, 37},      {"launch", 1, 38}, {"memset", 0, 39},  {"launch", 2, 42},
                          {"launch", 3, 44},      {"launch", 4, 46}, {"launch", 5, 53},  {"launch", 33, 50},
                          {"launch", 34, 51},     {"memset", 1, 57}, {"launch", 35, 58}, {"deviceSynchronize", 0, 59},
                          {"memcpyToHost", 0, 61}};
    for (const auto& c : cases) {
        FakeCudaRuntime fake;
        auto ctx = rxRecord(fake);
        std::vector<uint8_t> dataset(64);
        ASSERT_EQ(CudaBackend::prepareRandomx(ctx.get(), dataset.data(), dataset.size(), 0, 32), 1);
        fake.failures[c.call] = 9;
        fake.failAfter[c.call] = c.passes;
        uint32_t count = 0;
        uint32_t nonces[10];
        testing::internal::CaptureStderr();
        EXPECT_EQ(CudaBackend::hashRandomx(ctx.get(), 0, 1, &count, nonces), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "[CUDA] Error gpu 2: <hash>:" + std::to_string(c.line) + " \"fake error 9\"\n")
            << c.call << " " << c.passes;
    }
}
