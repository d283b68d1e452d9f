// The CUDA side of Ethash without a device: the device helpers against the processor's Ethash,
// and the host code's launch plans, results and failures against the recording runtime.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "ErrorOf.h"
#include "FakeCudaRuntime.h"
#include "gpu/cuda/ethash/EthashCudaContext.h"
#include "gpu/cuda/ethash/EthashDeviceMath.h"
#include "hash/ethash/ethash_cache.h"

namespace {

std::shared_ptr<ethash_epoch_context> epoch0()
{
    static const std::shared_ptr<ethash_epoch_context> light = ethash_cached_epoch_context(0);
    return light;
}

const uint32_t* lightWords()
{
    return epoch0()->light_cache[0].words;
}

TEST(EthashDeviceMath, DagNodesEqualTheProcessorsItems)
{
    const auto light = epoch0();
    const uint32_t lightItems = static_cast<uint32_t>(light->light_cache_num_items);
    std::mt19937 random(27);
    const uint32_t lastItem = static_cast<uint32_t>(light->full_dataset_num_items) - 1;
    for (const uint32_t item : {0u, 1u, lastItem, uint32_t(random() % lastItem)}) {
        const ethash_hash1024 expected = ethash_dataset_item(*light, item);
        for (uint32_t half = 0; half < 2; ++half) {
            uint32_t node[16];
            EthashDevice::datasetNode(lightWords(), lightItems, 2 * item + half, node);
            EXPECT_EQ(std::memcmp(node, expected.halves[half].words, 64), 0) << "item " << item << " half " << half;
        }
    }
}

TEST(EthashDeviceMath, HashEqualsTheProcessorsOverASmallDataset)
{
    const auto light = epoch0();
    constexpr uint32_t kItems = 61;
    std::vector<ethash_hash1024> items(kItems);
    for (uint32_t i = 0; i < kItems; ++i)
        items[i] = ethash_dataset_item(*light, i);
    ethash_epoch_context_full full;
    static_cast<ethash_epoch_context&>(full) = *light;
    full.full_dataset_num_items = kItems;
    full.full_dataset = items.data();

    ethash_hash256 header;
    for (int i = 0; i < 32; ++i)
        header.bytes[i] = static_cast<uint8_t>(0x5A ^ (i * 29));
    for (const uint64_t nonce : {0ull, 0xFFFFFFFFull, 0x0123456789ABCDEFull, ~0ull}) {
        const ethash_result expected = ethash_hash_full(full, header, nonce);
        uint32_t mix[8];
        const uint64_t head = EthashDevice::hashHead(header.words64, nonce, items[0].words, kItems, mix);
        EXPECT_EQ(std::memcmp(mix, expected.mix_hash.words, 32), 0) << nonce;
        uint64_t expectedHead = 0;
        for (int i = 0; i < 8; ++i)
            expectedHead = (expectedHead << 8) | expected.final_hash.bytes[i];
        EXPECT_EQ(head, expectedHead) << nonce;
    }
}

TEST(EthashCudaHost, DagLaunchPlans)
{
    const struct
    {
        uint64_t dagBytes;
        size_t full;
        std::vector<EthashDagLaunch> tail;
    } cases[] = {
        {1073741824ull, 16, {}},
        {1073739904ull, 15, {{15728640u, 8192u}}}, // ceil(1,048,546 / 128) blocks
        {1048576ull * 64 + 64, 1, {{1048576u, 1u}}},
    };
    for (const auto& c : cases) {
        auto launches = ethash_dag_launches(c.dagBytes, 8192, 128);
        ASSERT_EQ(launches.size(), c.full + c.tail.size()) << c.dagBytes;
        for (size_t i = 0; i < c.full; ++i)
            EXPECT_EQ(launches[i], (EthashDagLaunch{uint32_t(i * 1048576), 8192u}));
        EXPECT_EQ(std::vector<EthashDagLaunch>(launches.begin() + c.full, launches.end()), c.tail) << c.dagBytes;
    }
}

TEST(EthashCudaHost, GenerateDagLaunchesOnTheStreamAndSynchronisesEach)
{
    FakeCudaRuntime fake;
    void* const stream = reinterpret_cast<void*>(0x7700);
    ethash_generate_dag(1073739904ull, 8192, 128, stream);
    const auto launches = fake.launches();
    ASSERT_EQ(launches.size(), 16u);
    EXPECT_EQ(launches.back().kernel, CudaKernel::EthashDagItem);
    EXPECT_EQ(launches.back().startNonce, 15728640u);
    EXPECT_EQ(launches.back().grid, 8192u);
    EXPECT_EQ(launches.back().block, 128u);
    EXPECT_EQ(launches.back().stream, stream);
    EXPECT_EQ(fake.callsNamed("deviceSynchronize").size(), 16u);
    EXPECT_EQ(fake.callsNamed("getLastError").size(), 1u);
}

TEST(EthashCudaHost, FailuresNameTheirFunctionAndLine)
{
    ethash_hash256 header{};
    search_results results{};
    const struct
    {
        const char* call;
        int passFirst;
        std::function<void()> run;
        const char* expected;
    } cases[] = {
        {"deviceSynchronize", 0, [] { ethash_generate_dag(1073739904ull, 8192, 128, nullptr); },
         "CUDA error in func ethash_generate_dag at line 126 fake error 700"},
        {"deviceSynchronize", 15, [] { ethash_generate_dag(1073739904ull, 8192, 128, nullptr); },
         "CUDA error in func ethash_generate_dag at line 133 fake error 700"},
        {"getLastError", 0, [] { ethash_generate_dag(1073741824ull, 8192, 128, nullptr); },
         "CUDA error in func ethash_generate_dag at line 135 fake error 700"},
        {"memcpyToSymbol", 0, [] { set_constants(nullptr, 1, nullptr, 1); },
         "CUDA error in func set_constants at line 145 fake error 700"},
        {"memcpyToSymbol", 3, [] { set_constants(nullptr, 1, nullptr, 1); },
         "CUDA error in func set_constants at line 148 fake error 700"},
        {"memcpyToSymbol", 0, [&] { set_header(header); }, "CUDA error in func set_header at line 155 fake error 700"},
        {"memcpyToSymbol", 0, [] { set_target(1); }, "CUDA error in func set_target at line 162 fake error 700"},
        {"getLastError", 0, [&] { run_ethash_search(8192, 128, nullptr, &results, 0, 8); },
         "CUDA error in func run_ethash_search at line 61 fake error 700"},
    };
    for (const auto& c : cases) {
        FakeCudaRuntime fake;
        fake.failures[c.call] = 700;
        fake.failAfter[c.call] = c.passFirst;
        EXPECT_EQ(errorOf(c.run), c.expected);
    }
}

TEST(EthashCudaHost, SearchPicksItsInstanceAndCarriesTheNonce)
{
    FakeCudaRuntime fake;
    search_results results{};
    for (const uint32_t parallel : {1u, 2u, 4u, 8u, 3u, 16u})
        run_ethash_search(8192, 128, nullptr, &results, 0x1122334455667788ull, parallel);
    std::vector<int32_t> parts;
    for (const CudaLaunch& launch : fake.launches()) {
        EXPECT_EQ(launch.kernel, CudaKernel::EthashSearch);
        EXPECT_EQ(launch.target, 0x1122334455667788ull);
        EXPECT_EQ(launch.buffers[0], reinterpret_cast<uint32_t*>(&results));
        parts.push_back(launch.part);
    }
    EXPECT_EQ(parts, (std::vector<int32_t>{1, 2, 4, 8, 4, 4}));
}

TEST(EthashCudaHost, ResultsKeepFourHitsWhateverTheCount)
{
    search_results results{};
    for (uint32_t r = 0; r < search_results::kSlots; ++r) {
        results.result[r].gid = 5 + r;
        results.result[r].mix[7] = 0xABC0 + r;
        results.result[r].head = 1000 + r;
    }
    for (const uint32_t count : {0u, 1u, 4u, 6u}) {
        results.count = count;
        const auto hits = ethash_search_hits(results);
        ASSERT_EQ(hits.size(), std::min(count, 4u));
        for (uint32_t r = 0; r < hits.size(); ++r) {
            EXPECT_EQ(hits[r].gid, 5 + r);
            EXPECT_EQ(hits[r].mix.words[7], 0xABC0 + r);
            EXPECT_EQ(hits[r].head, 1000 + r);
        }
    }
    // The layout the device writes.
    EXPECT_EQ(offsetof(search_results, result), 8u);
    EXPECT_EQ(offsetof(search_results, result[1].gid), 80u);
    EXPECT_EQ(offsetof(search_results, result[0].mix), 12u);
    EXPECT_EQ(offsetof(search_results, result[0].head), 48u);
}

TEST(EthashCudaHost, InitUploadsTheLightCacheAndBuildsTheDag)
{
    epoch0();
    FakeCudaRuntime fake;
    fake.properties.name = "Fake GPU";
    fake.properties.totalGlobalMem = 4ull << 30;
    EthashCudaContext context(0);
    context.init(0);

    EXPECT_EQ(context.datasetItems, 8388593);
    EXPECT_EQ(fake.callsNamed("launch").size(), 16u);
    EXPECT_EQ(fake.callsNamed("deviceReset").size(), 1u);
    const auto allocs = fake.callsNamed("hostAlloc");
    ASSERT_EQ(allocs.size(), 2u);
    EXPECT_EQ(allocs[0].bytes, 296u);
    const auto streams = fake.callsNamed("streamCreateWithFlags");
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].value, 1);
    EXPECT_EQ(fake.callsNamed("setDeviceFlags").at(0).value, 4);
    EXPECT_EQ(fake.callsNamed("deviceSetCacheConfig").at(0).value, 2);
    EXPECT_EQ(fake.launches().front().stream, context.streams[0]);
    uint32_t dagSize = 0;
    ASSERT_EQ(fake.symbols[EthashSymbol::DagSize].size(), 4u);
    std::memcpy(&dagSize, fake.symbols[EthashSymbol::DagSize].data(), 4);
    EXPECT_EQ(dagSize, 8388593u);
    void* dag = nullptr;
    std::memcpy(&dag, fake.symbols[EthashSymbol::Dag].data(), sizeof(dag));
    EXPECT_EQ(dag, context.dag);
}

TEST(EthashCudaHost, DeviceSmallerThanTheDagFailsBeforeTheReset)
{
    epoch0();
    FakeCudaRuntime fake;
    fake.properties.name = "Fake GPU";
    fake.properties.totalGlobalMem = 1073739903ull; // one byte short of epoch 0's DAG
    EthashCudaContext context(0);
    EXPECT_EQ(errorOf([&] { context.init(0); }),
              "CUDA device Fake GPU has insufficient GPU memory. 1073739903 bytes of memory found < "
              "1073739904 bytes of memory required");
    EXPECT_TRUE(fake.callsNamed("deviceReset").empty());
    EXPECT_TRUE(fake.callsNamed("malloc").empty());
}

TEST(EthashCudaHost, InitFailsCleanlyWithoutADevice)
{
    // The runtime this build really has: no device on this machine.
    EthashCudaContext context(0);
    const std::string error = errorOf([&] { context.init(0); });
    EXPECT_EQ(error.rfind("CUDA error in func init at line 285 ", 0), 0u) << error;
    EXPECT_EQ(context.datasetItems, -1);
    EXPECT_EQ(context.dag, nullptr);
}

} // namespace
