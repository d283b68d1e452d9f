#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeSystemFiles.h"
#include "MemoryRoomOverride.h"
#include "RandomXVectors.h"
#include "SanitizerBuild.h"
#include "ShrunkDataset.h"
#include "hash/CpuFeatures.h"
#include "miner/RandomX/CacheHolder.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/VmHolder.h"
#include "randomx/allocation.h"
#include "randomx/configuration.h"
#include "randomx/dataset.h"
#include "randomx/randomx.h"

using RandomX::CacheHolder;
using RandomX::DatasetHolder;
using RandomX::VmHolder;
using RandomXVectors::Bytes;
using RandomXVectors::fromText;
using RandomXVectors::toHex;

namespace RandomX {
struct HolderTestAccess
{
    static void setFlags(CacheHolder& holder, int32_t flags) { holder.m_flags = flags; }
};
} // namespace RandomX

namespace {

constexpr uint32_t TestItems = 3001;

const Bytes seed000 = fromText("\"test key 000\"");

uint64_t word(const void* memory, uint64_t index)
{
    uint64_t value;
    std::memcpy(&value, static_cast<const uint8_t*>(memory) + 8 * index, 8);
    return value;
}

bool hardwareAes()
{
    return CpuFeatures::host().hasHardwareAes();
}

bool hugePagesReserved()
{
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        if (line.rfind("HugePages_Total:", 0) == 0)
            return std::stoul(line.substr(16)) > 0;
    }
    return false;
}

struct Scratchpad
{
    Scratchpad()
        : memory(static_cast<uint8_t*>(randomx::alignedAlloc(randomx::currentConfig.ScratchpadL3)))
    {
    }
    ~Scratchpad() { randomx::alignedFree(memory, 0); }
    uint8_t* memory;
};

// Every published hash of "test key 000" through the holder's machine.
void expectPublishedHashes(const VmHolder& vmHolder)
{
    ASSERT_NE(nullptr, vmHolder.vm());
    for (const auto& c : RandomXVectors::read("randomx.txt", "HASH")) {
        if (c[0] != "\"test key 000\"")
            continue;
        const Bytes input = fromText(c[1]);
        uint8_t hash[32];
        randomx_hash(vmHolder.vm(), input.data(), input.size(), hash);
        EXPECT_EQ(c[2], toHex(hash, sizeof(hash))) << c[1];
    }
}

// One holder with cache and dataset for the whole executable, built for "test key 000" with
// three fill threads over a shrunk item range.
class RandomXHolders : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        randomx::applyConfigRandomX();
        holder = new DatasetHolder(true, true);
        ShrunkDataset shrunk(TestItems);
        ASSERT_TRUE(holder->init(seed000, 3));
    }

    static void TearDownTestSuite()
    {
        delete holder;
        holder = nullptr;
    }

    // Every filled item equals the one computed from the cache by the interpreter.
    static void expectItemsFromCache()
    {
        const auto* items = static_cast<const uint8_t*>(holder->memory());
        for (uint32_t i = 0; i < TestItems; ++i) {
            uint8_t expected[64];
            randomx::computeDatasetItem(holder->cacheHolder()->cache(), expected, i);
            ASSERT_EQ(0, std::memcmp(expected, items + 64 * i, 64)) << "item " << i;
        }
    }

    static DatasetHolder* holder;
};

DatasetHolder* RandomXHolders::holder = nullptr;

} // namespace

TEST(RandomXDatasetSplit, ContiguousRangesOfNearlyEqualLength)
{
    using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;
    const uint32_t n = 34078719;
    EXPECT_EQ((Ranges{{0, n}}), DatasetHolder::splitItems(n, 0));
    EXPECT_EQ((Ranges{{0, n}}), DatasetHolder::splitItems(n, 1));
    EXPECT_EQ((Ranges{{0, 17039359}, {17039359, 17039360}}), DatasetHolder::splitItems(n, 2));
    EXPECT_EQ((Ranges{{0, 11359573}, {11359573, 11359573}, {22719146, 11359573}}), DatasetHolder::splitItems(n, 3));
}

TEST_F(RandomXHolders, BestFlavourAndSizes)
{
    // Huge pages are wanted; without reserved ones both fall back to the heap silently.
    const int32_t cacheFlags = holder->cacheHolder()->flags();
    if (hugePagesReserved()) {
        EXPECT_TRUE(cacheFlags == (RANDOMX_JIT | RANDOMX_LARGE_PAGES) || cacheFlags == RANDOMX_JIT) << cacheFlags;
    } else {
        EXPECT_EQ(RANDOMX_JIT, cacheFlags);
        EXPECT_EQ(0, holder->hugePages());
    }
    ASSERT_NE(nullptr, holder->memory());
    EXPECT_EQ(0x92000000u, holder->memorySize(true));
    EXPECT_EQ(0x82000000u, holder->memorySize(false));
    EXPECT_EQ(seed000, holder->cacheHolder()->seed());
}

// The cache compiles its superscalar hash, so the threads filled through generated code.
TEST_F(RandomXHolders, ItemsFilledBySeveralThreads)
{
    expectItemsFromCache();
    EXPECT_EQ(0x680588a85ae222dbULL, word(holder->memory(), 0));
}

TEST_F(RandomXHolders, SameSeedRefillsWithoutRebuildingTheCache)
{
    uint8_t* cacheMemory = holder->cacheHolder()->cache()->memory;
    const uint64_t saved = word(cacheMemory, 5);
    const uint64_t marker = ~saved;
    std::memcpy(cacheMemory + 40, &marker, 8);
    auto* items = static_cast<uint8_t*>(holder->memory());
    std::memset(items + 64 * 7, 0xEE, 64);

    EXPECT_FALSE(holder->cacheHolder()->init(seed000));
    {
        ShrunkDataset shrunk(TestItems);
        EXPECT_TRUE(holder->init(seed000, 1));
    }
    EXPECT_EQ(marker, word(cacheMemory, 5));
    expectItemsFromCache();

    std::memcpy(cacheMemory + 40, &saved, 8);
    ShrunkDataset shrunk(TestItems);
    holder->init(seed000, 2);
}

TEST_F(RandomXHolders, BuildGivenUpForAStopIsNeverTakenForItsSeed)
{
    ShrunkDataset shrunk(TestItems);
    ASSERT_TRUE(holder->init({1, 2, 3}, 1));
    const std::atomic<bool> stopped{false};
    EXPECT_TRUE(holder->init(seed000, 2, &stopped));
    EXPECT_TRUE(holder->cacheHolder()->seed().empty());

    // Built again in full: the same items as the first build of the seed.
    EXPECT_TRUE(holder->init(seed000, 3));
    EXPECT_EQ(seed000, holder->cacheHolder()->seed());
    expectItemsFromCache();
    EXPECT_EQ(0x680588a85ae222dbULL, word(holder->memory(), 0));
}

// The fill looks at the stop flag between chunks of items: every range here spans more than one
// chunk, and the items on both sides of each chunk's edge are those the cache gives one by one.
TEST_F(RandomXHolders, FillOverSeveralChunksPutsEveryItemInItsPlace)
{
    constexpr uint32_t FillChunk = 16384; // DatasetHolder's items between two looks at the flag
    constexpr uint32_t Items = 3 * (FillChunk + 7);
    const std::atomic<bool> proceed{true};
    struct Row
    {
        const char* name;
        unsigned threads;
        const std::atomic<bool>* proceed;
    };
    const Row rows[] = {
        {"one thread, stop flag", 1, &proceed},
        {"three threads, stop flag", 3, &proceed},
        {"three threads, no flag", 3, nullptr},
    };
    auto* items = static_cast<uint8_t*>(holder->memory());
    for (const Row& row : rows) {
        std::memset(items, 0xEE, uint64_t(64) * Items);
        {
            ShrunkDataset shrunk(Items);
            ASSERT_TRUE(holder->init(seed000, row.threads, row.proceed)) << row.name;
        }
        for (const auto& range : DatasetHolder::splitItems(Items, row.threads)) {
            std::vector<uint32_t> checked{range.first, range.first + range.second - 1};
            for (uint32_t edge = FillChunk; edge < range.second; edge += FillChunk) {
                checked.push_back(range.first + edge - 1);
                checked.push_back(range.first + edge);
            }
            for (const uint32_t i : checked) {
                uint8_t expected[64];
                randomx::computeDatasetItem(holder->cacheHolder()->cache(), expected, i);
                EXPECT_EQ(0, std::memcmp(expected, items + uint64_t(64) * i, 64)) << row.name << ": item " << i;
            }
        }
        for (const auto& c : RandomXVectors::read("randomx.txt", "DATASET")) {
            const uint64_t item = std::stoull(c[1]);
            if (c[0] == "\"test key 000\"" && item < Items) {
                EXPECT_EQ(std::stoull(c[2], nullptr, 16), word(items, 8 * item)) << row.name << ": item " << item;
            }
        }
    }
}

TEST_F(RandomXHolders, FullCompiledMachine)
{
    Scratchpad scratchpad;
    VmHolder vmHolder(holder, scratchpad.memory, !hardwareAes());
    EXPECT_EQ(RANDOMX_JIT | RANDOMX_FULL_MEM | (hardwareAes() ? RANDOMX_HARD_AES : 0), vmHolder.flags());
    EXPECT_NE(nullptr, vmHolder.vm());
}

TEST(RandomXHolder, HolderWithoutCache)
{
    randomx::applyConfigRandomX();
    DatasetHolder holder(false, false);
    ASSERT_NE(nullptr, holder.dataset());
    EXPECT_EQ(0, holder.hugePages());
    EXPECT_EQ(nullptr, holder.cacheHolder());
    EXPECT_EQ(holder.memorySize(false), holder.memorySize(true));
    EXPECT_EQ(0x82000000u, holder.memorySize(true));
    EXPECT_FALSE(holder.init(seed000, 2));
    // Read before the call: the two sides of one comparison may be evaluated in either order.
    randomx_dataset* const made = holder.dataset();
    EXPECT_EQ(made, holder.allocate(false)) << "kept, not made again";

    Scratchpad scratchpad;
    VmHolder vmHolder(&holder, scratchpad.memory, true);
    EXPECT_EQ(RANDOMX_JIT | RANDOMX_FULL_MEM, vmHolder.flags());
    EXPECT_NE(nullptr, vmHolder.vm());
}

// Heap memory is granted under overcommit, and the process is killed once the fill reaches a
// limit: the dataset is only made where the room for it and its cache is.
TEST(RandomXHolder, DatasetOnlyWhereTheMemoryIs)
{
    randomx::applyConfigRandomX();
    constexpr uint64_t MiB = 1ull << 20;
    const auto meminfo = [](uint64_t mebibytes) {
        return "MemTotal: 33554432 kB\nMemAvailable: " + std::to_string(mebibytes * 1024) + " kB\n";
    };
    const std::string own = "sys/fs/cgroup/user.slice/app.scope/";
    struct Row
    {
        const char* name;
        std::map<std::string, std::string> files;
        uint64_t addressSpaceLimit;
        std::string shortfall; // empty: a dataset
        uint64_t otherCoin = 0; // another coin's dataset, promised and not filled yet
    };
    const uint64_t none = MemoryRoom::Unlimited;
    const Row rows[] = {
        {"plenty available", {{"proc/meminfo", meminfo(16384)}}, none, ""},
        {"room for dataset and cache", {{"proc/meminfo", meminfo(2336)}}, none, ""},
        {"room for the dataset alone",
         {{"proc/meminfo", meminfo(2200)}},
         none,
         "needs 2336 MiB, has 2200 MiB (available memory)"},
        {"cgroup version 2 limit",
         {{"proc/meminfo", meminfo(16384)},
          {"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {own + "memory.max", std::to_string(1536 * MiB)},
          {own + "memory.current", std::to_string(128 * MiB)}},
         none,
         "needs 2336 MiB, has 1408 MiB (memory cgroup limit)"},
        {"cgroup version 2 without a limit",
         {{"proc/meminfo", meminfo(16384)},
          {"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {own + "memory.max", "max"},
          {own + "memory.current", std::to_string(128 * MiB)}},
         none,
         ""},
        {"cgroup version 1 limit",
         {{"proc/meminfo", meminfo(16384)},
          {"proc/self/cgroup", "4:memory:/app\n"},
          {"sys/fs/cgroup/memory/app/memory.limit_in_bytes", std::to_string(2048 * MiB)},
          {"sys/fs/cgroup/memory/app/memory.usage_in_bytes", std::to_string(512 * MiB)}},
         none,
         "needs 2336 MiB, has 1536 MiB (memory cgroup limit)"},
        {"address-space limit",
         {{"proc/meminfo", meminfo(16384)}, {"proc/self/status", "VmSize:\t 1048576 kB\n"}},
         3072 * MiB,
         "needs 2336 MiB, has 2048 MiB (address-space limit)"},
        {"another coin's dataset promised",
         {{"proc/meminfo", meminfo(3072)}},
         none,
         "needs 2336 MiB, has 2032 MiB (available memory, 1040 MiB of it promised to other datasets)",
         1040 * MiB},
    };
    for (const Row& row : rows) {
        const FakeSystemFiles files(row.files);
        const MemoryRoomOverride room(files.source(row.addressSpaceLimit));
        const MemoryRoom::Claim otherCoin = MemoryRoom::claim(row.otherCoin);
        DatasetHolder holder(false, true);
        EXPECT_EQ(holder.shortfall(), row.shortfall) << row.name;
        EXPECT_EQ(holder.dataset() != nullptr, row.shortfall.empty()) << row.name;
        EXPECT_EQ(holder.memorySize(true), row.shortfall.empty() ? 0x92000000u : 0x10000000u) << row.name;
        ASSERT_NE(nullptr, holder.cacheHolder()->cache()) << row.name << ": light mode keeps its cache";
    }

    // A later start that has the memory gets the dataset.
    const FakeSystemFiles tight(FakeSystemFiles::Files{{"proc/meminfo", meminfo(1024)}});
    std::unique_ptr<DatasetHolder> holder;
    {
        const MemoryRoomOverride room(tight.source());
        holder = std::make_unique<DatasetHolder>(true, true);
    }
    ASSERT_EQ(nullptr, holder->dataset());
    const FakeSystemFiles plenty(FakeSystemFiles::Files{{"proc/meminfo", meminfo(16384)}});
    const MemoryRoomOverride room(plenty.source());
    EXPECT_NE(nullptr, holder->allocate(true));
    EXPECT_EQ("", holder->shortfall());

    holder.reset();

    // The heap dataset holds its room until it goes: filled or not, no other coin takes it.
    const FakeSystemFiles threeGiB(FakeSystemFiles::Files{{"proc/meminfo", meminfo(3072)}});
    const MemoryRoomOverride limited(threeGiB.source());
    auto heapHolder = std::make_unique<DatasetHolder>(false, false);
    ASSERT_NE(nullptr, heapHolder->dataset());
    EXPECT_EQ(MemoryRoom::claim(1040 * MiB).shortfall(),
              "needs 1040 MiB, has 992 MiB (available memory, 2080 MiB of it promised to other datasets)");
    heapHolder.reset();
    EXPECT_TRUE(MemoryRoom::claim(1040 * MiB));
}

// The account takes the system's word for what a dataset has filled: only the rest is promised.
TEST(RandomXHolder, FilledPartOfTheDatasetIsCountedOnce)
{
    randomx::applyConfigRandomX();
    constexpr uint64_t MiB = 1ull << 20;
    const FakeSystemFiles threeGiB(FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: 3145728 kB\n"}});
    const MemoryRoomOverride room(threeGiB.source());
    DatasetHolder holder(false, false);
    ASSERT_NE(nullptr, holder.dataset());
    EXPECT_FALSE(MemoryRoom::claim(1040 * MiB)) << "nothing filled yet";
    std::memset(holder.memory(), 0x5a, 64 * MiB);
    EXPECT_EQ(MemoryRoom::claim(1040 * MiB).shortfall(), "") << "64 MiB of it filled";
}

// A start's retry counts the cache's memory while the cache is still to be built, and no longer
// once it is.
TEST(RandomXHolder, RetryCountsTheCacheUntilItIsBuilt)
{
    randomx::applyConfigRandomX();
    const auto available = [](uint64_t mebibytes) {
        return FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: " + std::to_string(mebibytes * 1024) + " kB\n"}};
    };
    std::unique_ptr<DatasetHolder> holder;
    {
        const FakeSystemFiles none(available(1024));
        const MemoryRoomOverride room(none.source());
        holder = std::make_unique<DatasetHolder>(false, true);
    }
    ASSERT_EQ(nullptr, holder->dataset());
    const FakeSystemFiles datasetOnly(available(2200));
    const MemoryRoomOverride room(datasetOnly.source());
    EXPECT_EQ(nullptr, holder->allocate(false)) << "before the cache is built";
    EXPECT_EQ("needs 2336 MiB, has 2200 MiB (available memory)", holder->shortfall());
    ASSERT_TRUE(holder->init(seed000, 1));
    EXPECT_NE(nullptr, holder->allocate(false)) << "after the cache is built";
    EXPECT_EQ("", holder->shortfall());
}

TEST(RandomXHolder, EmptySeedEqualsTheEmptyHeldSeed)
{
    randomx::applyConfigRandomX();
    CacheHolder holder(false);
    ASSERT_NE(nullptr, holder.cache());
    EXPECT_FALSE(holder.init({}));
    EXPECT_TRUE(holder.seed().empty());
}

// Without dataset memory the holder keeps only the cache up to date and the machines hash in
// light mode, compiled or interpreted by the cache's flavour.
TEST(RandomXHolder, LightModeWithoutDatasetMemory)
{
#if defined(ORVANTA_ASAN_BUILD) || defined(ORVANTA_TSAN_BUILD)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
    randomx::applyConfigRandomX();
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    size_t used = 0;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0)
            used = std::stoull(line.substr(7)) * 1024;
    }
    ASSERT_GT(used, 0u);
    // Room for the cache, not for the dataset.
    rlimit limited = saved;
    limited.rlim_cur = used + RandomXCacheSize + (512u << 20);
    ASSERT_EQ(0, setrlimit(RLIMIT_AS, &limited));
    auto holder = std::make_unique<DatasetHolder>(false, true);
    setrlimit(RLIMIT_AS, &saved);

    ASSERT_EQ(nullptr, holder->dataset());
    ASSERT_NE(nullptr, holder->cacheHolder()->cache());
    EXPECT_NE(std::string::npos, holder->shortfall().find("(address-space limit)")) << holder->shortfall();
    EXPECT_EQ(nullptr, holder->memory());
    EXPECT_EQ(0u, holder->memorySize(false));
    EXPECT_EQ(0x10000000u, holder->memorySize(true));
    EXPECT_TRUE(holder->init(seed000, 2));
    EXPECT_EQ(seed000, holder->cacheHolder()->seed());

    Scratchpad scratchpad;
    const int32_t aes = hardwareAes() ? RANDOMX_HARD_AES : 0;
    {
        VmHolder compiled(holder.get(), scratchpad.memory, !hardwareAes());
        EXPECT_EQ(RANDOMX_JIT | aes, compiled.flags());
        expectPublishedHashes(compiled);
    }
    RandomX::HolderTestAccess::setFlags(*holder->cacheHolder(), 0);
    VmHolder interpreted(holder.get(), scratchpad.memory, !hardwareAes());
    EXPECT_EQ(aes, interpreted.flags());
    expectPublishedHashes(interpreted);
}
