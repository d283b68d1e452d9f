#include "ClientMining.h"
#include "EngineLogCapture.h"
#include "ErrorOf.h"
#include "Eventually.h"
#include "FakeCryptoNightPool.h"
#include "FakeCudaRuntime.h"
#include "FakeSystemFiles.h"
#include "HashRateCalculator.h"
#include "MemoryRoomOverride.h"
#include "RandomXLightHasher.h"
#include "ShareSink.h"
#include "ShrunkDataset.h"
#include "WaitLimit.h"
#include "gpu/DriverCheck.h"
#include "gpu/cuda/CudaBackend.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "hash/PageMemory.h"
#include "hex.h"
#include "miner/ClientFactories.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/MemoryBlock.h"
#include "miner/RandomX/MemoryPool.h"
#include "miner/RandomX/Miner.h"
#include "miner/RandomX/VmHolder.h"
#include "randomx/dataset.h"
#include "randomx/randomx.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace RandomX {

struct MinerTestAccess
{
    static std::shared_ptr<const Job> job(Miner& miner)
    {
        std::shared_lock<std::shared_mutex> lock(miner.m_jobMutex);
        return miner.m_job;
    }
    // A read needs no more than the workers' own shared lock; an exclusive one waits for a
    // moment when no worker is hashing, which with two workers can take half a minute.
    static std::vector<uint8_t> datasetSeed(Miner& miner)
    {
        std::shared_lock<std::shared_mutex> lock(miner.m_datasetMutex);
        return miner.m_datasetSeed;
    }
    static bool cudaBatch(Miner& miner, nvid_ctx* ctx, const Job& job, std::vector<uint8_t>& blob, randomx_vm* vm,
                          uint32_t nonce, std::vector<ShareMap>& shares)
    {
        return miner.cudaBatch(ctx, job, blob, vm, nonce, shares);
    }
    // Runs the CUDA worker on this thread, as its task does after the device check, with
    // `dataset` standing in for the host dataset; what it threw, or "returned".
    static std::string cudaWorker(Miner& miner, nvid_ctx* ctx, std::vector<uint8_t>& dataset)
    {
        {
            std::unique_lock<std::shared_mutex> lock(miner.m_datasetMutex);
            miner.ensureDatasetHolder();
            miner.m_datasetView.data = dataset.data();
            miner.m_datasetView.length = dataset.size();
        }
        miner.m_running.store(true);
        std::string status;
        HashRateCalculator meter(30);
        try {
            miner.cudaWorker(0, status, ctx, meter);
        } catch (const std::exception& e) {
            return e.what();
        }
        return "returned";
    }
    static void halt(Miner& miner) { miner.m_running.store(false); }
    // What a start readies on its caller's thread, without devices.
    static void nextStart(Miner& miner) { miner.prepareDevices({}); }
    // A worker's seed turn for a new job, on this thread; true when it built.
    static bool build(Miner& miner, const std::vector<uint8_t>& seed)
    {
        std::unique_lock<std::shared_mutex> lock(miner.m_datasetMutex);
        miner.m_running.store(true);
        const bool built = miner.takeUpSeed(seed, 1) == Miner::SeedTurn::Built;
        miner.m_running.store(false);
        return built;
    }
    static DatasetHolder& holder(Miner& miner) { return *miner.m_datasetHolder; }
    // The holder as a worker makes it, and the dataset the graphics back ends then copy.
    static DatasetView readyHolder(Miner& miner)
    {
        std::unique_lock<std::shared_mutex> lock(miner.m_datasetMutex);
        miner.ensureDatasetHolder();
        return miner.m_datasetView;
    }
};

} // namespace RandomX

namespace {

using namespace std::chrono_literals;
using RandomX::MinerTestAccess;

// Light mode: the 2 GiB dataset is never allocated nor filled in these tests.
class LightMode : public ::testing::Environment
{
public:
    void SetUp() override { RandomX::DatasetHolder::allowDatasetForTest(false); }
};
const auto* const lightMode = ::testing::AddGlobalTestEnvironment(new LightMode);

// Runs `hook` on every thread that allocates a holder's dataset, for the scope of the object.
struct AllocationHook
{
    explicit AllocationHook(std::function<void()> hook)
    {
        RandomX::DatasetHolder::setAllocationHookForTest(std::move(hook));
    }
    ~AllocationHook() { RandomX::DatasetHolder::setAllocationHookForTest(nullptr); }
    AllocationHook(const AllocationHook&) = delete;
    AllocationHook& operator=(const AllocationHook&) = delete;
};

// The full dataset for one test, as the miner makes it outside tests.
struct WithDataset
{
    WithDataset() { RandomX::DatasetHolder::allowDatasetForTest(true); }
    ~WithDataset() { RandomX::DatasetHolder::allowDatasetForTest(false); }
};

const std::string SeedA = std::string(62, '0') + "a1";
const std::string SeedB = std::string(62, '0') + "b2";
// Difficulty 2: half the hashes are shares, and the pool (hashing in light mode too) keeps up.
const std::string EasyTarget = "ffffff7f";

FakeCryptoNightPool::Job rxJob(const std::string& id, const std::string& seed)
{
    auto job = FakeCryptoNightPool::makeJob(id, EasyTarget, 12);
    job.seedHash = seed;
    job.withHeight = true;
    job.height = 2000000;
    return job;
}

JobMap jobMap(const std::string& target, const std::string& seed = SeedA)
{
    JobMap map{{"job_id", "j"}, {"blob", std::string(86, '1')}, {"target", target}};
    if (!seed.empty()) {
        map["seed_hash"] = seed;
    }
    return map;
}

// A miner may be made on the window's thread: it never waits for the CUDA driver's check.
TEST(RandomXMiner, MadeWithoutWaitingForTheCudaCheck)
{
    DriverCheck::resetForTests();
    DriverCheck::requireChecks();
    EngineLogCapture log;
    auto made = std::async(std::launch::async, [&log] { return createRandomXMiner([](ShareMap&&) {}, log.logger()); });
    const bool inTime = made.wait_for(EngineTest::waitLimit(std::chrono::seconds(2))) == std::future_status::ready;
    // A constructor that waits is let go.
    DriverCheck::settle(DriverCheck::Driver::Cuda, DriverCheck::Outcome{DriverCheck::Result::Failed, "why", {}, {}});
    EXPECT_TRUE(inTime) << "making a miner waited for the CUDA driver's check";
    EXPECT_NE(made.get(), nullptr);
    DriverCheck::resetForTests();
}

TEST(RandomXMiner, JobIntake)
{
    EngineLogCapture log;
    auto miner = createRandomXMiner([](ShareMap&&) {}, log.logger());
    auto& rx = static_cast<RandomX::Miner&>(*miner);
    EXPECT_EQ(log.count(spdlog::level::info, "Hardware AES supporting status "), 1u);

    struct Case
    {
        JobMap map;
        std::string error;
    };
    JobMap noBlob = jobMap("ffffffff");
    noBlob.erase("blob");
    JobMap shortBlob = jobMap("ffffffff");
    shortBlob["blob"] = std::string(84, '0');
    JobMap badBlob = jobMap("ffffffff");
    badBlob["blob"] = std::string(85, '0');
    JobMap badSeed = jobMap("ffffffff", "0g");
    JobMap longBlob = jobMap("ffffffff");
    longBlob["blob"] = std::string(258, '0');
    const Case cases[] = {
        {jobMap("ffffff"), "ffffff is not valid target difficulty"},
        {jobMap("ffffffffff"), "ffffffffff is not valid target difficulty"},
        {jobMap("fffffffg"), "fffffffg is not valid target difficulty"},
        {jobMap("00000000"), "00000000 is not valid target difficulty"},
        {jobMap("ffffffff", ""), "seed_hash not found"},
        {badBlob, "fromHex: invalid string size"},
        {badSeed, "fromHex: invalid character"},
        {noBlob, "blob of 0 bytes"},
        {shortBlob, "blob of 42 bytes"},
        {longBlob, "blob of 129 bytes"},
    };
    miner->setJobTemplate(jobMap("ffffffff"));
    const auto accepted = MinerTestAccess::job(rx);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->target, UINT64_MAX);
    EXPECT_EQ(accepted->height, 0u) << "no height key";
    EXPECT_EQ(accepted->seedHash, fromHex(SeedA));
    EXPECT_EQ(log.count(spdlog::level::info, "New job template accepted, height 0"), 1u);
    for (const auto& c : cases) {
        EXPECT_EQ(errorOf([&] { miner->setJobTemplate(c.map); }), c.error);
        EXPECT_EQ(MinerTestAccess::job(rx), accepted) << c.error << ": the current job stays";
    }

    JobMap largestBlob = jobMap("ffffffff");
    largestBlob["blob"] = std::string(256, '0');
    miner->setJobTemplate(largestBlob);
    EXPECT_EQ(MinerTestAccess::job(rx)->blob.size(), 128u);

    JobMap withHeight = jobMap("b88d0600");
    withHeight["height"] = "1234x5";
    miner->setJobTemplate(withHeight);
    EXPECT_EQ(MinerTestAccess::job(rx)->height, 1234u);
    EXPECT_EQ(UINT64_MAX / MinerTestAccess::job(rx)->target, 10000u);

    EXPECT_EQ(errorOf([&] { miner->setTarget(jobMap("ffffffff")); }), "Not implemented!");
    EXPECT_EQ(miner->difficulty(), UINT64_MAX) << "no worker has taken a job";
}

class Mining : public ClientMining<FakeCryptoNightPool>
{
public:
    Mining()
        : ClientMining(7, 5)
    {
        pool.setJob(rxJob("job-a", SeedA));
    }
};

TEST(RandomXMiner, FromLoginToAcceptedSharesAcrossASeedChange)
{
    Mining m;
    ASSERT_NE(m.client, nullptr);
    m.start(2);
    ASSERT_TRUE(m.pool.waitForAccepted(2, 60s)) << "cache build and light-mode hashing";
    EXPECT_EQ(m.client->minerStatus(), std::make_pair(uint64_t(2), std::string("running")));
    EXPECT_TRUE(eventually([&] { return m.client->hashrate() > 0; }));
    EXPECT_EQ(m.log.count(spdlog::level::info, "Init miner with cpus 2"), 1u);
    EXPECT_EQ(m.log.count(spdlog::level::info, "New job template accepted, height 2000000"), 1u);
    EXPECT_EQ(m.log.count(spdlog::level::info, "Memory: "), 1u);
    EXPECT_EQ(m.log.count(spdlog::level::info, "scratchpads on "), 1u);

    // A new seed: the cache is built again, and shares of the new job check against it.
    m.pool.pushJob(rxJob("job-b", SeedB));
    EXPECT_TRUE(eventually([&] { return m.acceptedOn("job-b") >= 2; }, 60s));
    for (const auto& reason : m.pool.rejections()) {
        EXPECT_EQ(reason, "Stale job") << "only shares of the replaced job may be refused";
    }

    m.dropConnectionAndExpectStopped();
    EXPECT_GE(m.log.count(spdlog::level::info, "Stopping rx miner"), 1u);
}

TEST(RandomXMiner, StopGivesUpADatasetBuildAfterASeedChange)
{
    // The full dataset this time, as the miner builds it outside tests.
    const WithDataset withDataset;
    Mining m;
    m.start(1);
    ASSERT_TRUE(eventually([&] { return m.log.count(spdlog::level::info, "New job template accepted") == 1; }));
    // Past the cache, well inside the dataset's fill (tens of seconds on one thread).
    std::this_thread::sleep_for(2s);
    m.pool.pushJob(rxJob("job-b", SeedB));
    ASSERT_TRUE(eventually([&] { return m.log.count(spdlog::level::info, "New job template accepted") == 2; }));

    const auto begin = std::chrono::steady_clock::now();
    m.client->stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    EXPECT_LT(took.count(), 5000) << "stop took " << took.count() << " ms";
    EXPECT_EQ(m.client->state(), "stopped");
    EXPECT_TRUE(m.pool.pool().requests("submit").empty());
}

TEST(RandomXMiner, WorkersShareOneCacheAndRestartAtTheirNonces)
{
    EngineLogCapture log;
    ShareSink shares;
    auto miner = createRandomXMiner(shares.callback(), log.logger());
    auto& rx = static_cast<RandomX::Miner&>(*miner);
    auto sharesOf = [&](const std::string& jobId) {
        std::vector<ShareMap> found;
        for (const auto& s : shares.shares()) {
            if (s.at("job_id") == jobId) {
                found.push_back(s);
            }
        }
        return found;
    };
    // Both workers' first hashes, and worker 0's second.
    auto startsSeen = [&](const std::string& jobId) {
        std::set<std::string> nonces;
        for (const auto& s : sharesOf(jobId)) {
            nonces.insert(s.at("nonce"));
        }
        return nonces.count("00000000") + nonces.count("01000000") + nonces.count("ffffff7f") == 3;
    };

    // Every hash is a share, so each worker's first hash of a job shows its start nonce.
    JobMap first = jobMap("ffffffff", SeedB);
    first["job_id"] = "one";
    miner->setJobTemplate(first);
    miner->start(2, {});
    EXPECT_EQ(miner->status(), "running");
    ASSERT_TRUE(eventually([&] { return startsSeen("one"); }, 60s));
    EXPECT_EQ(miner->difficulty(), 1u);
    EXPECT_EQ(MinerTestAccess::datasetSeed(rx), fromHex(SeedB));

    JobMap second = first;
    second["job_id"] = "two";
    second["blob"] = std::string(86, '2');
    miner->setJobTemplate(second);
    ASSERT_TRUE(eventually([&] { return startsSeen("two"); }, 60s));
    miner->stop();
    EXPECT_EQ(miner->status(), "stopped");
    EXPECT_EQ(miner->difficulty(), UINT64_MAX);

    for (const std::string id : {"one", "two"}) {
        std::set<std::string> nonces;
        for (const auto& s : sharesOf(id)) {
            nonces.insert(s.at("nonce"));
            EXPECT_EQ(s.at("result").size(), 64u);
            EXPECT_EQ(s.at("diff"), std::to_string(UINT64_MAX / [&] {
                          const auto bytes = fromHex(s.at("result"));
                          uint64_t h;
                          std::memcpy(&h, bytes.data() + 24, sizeof(h));
                          return h;
                      }()));
        }
        EXPECT_EQ(nonces.count("00000000"), 1u) << id << ": worker 0 starts at 0";
        EXPECT_EQ(nonces.count("ffffff7f"), 1u) << id << ": worker 1 starts at 0x7fffffff, lowest byte first";
        EXPECT_EQ(nonces.count("01000000"), 1u) << id;
    }
}

// The dataset, its cache and the scratchpads' pool can take seconds to map and populate (huge
// pages): neither the miner's construction nor a start makes them, a worker does.
TEST(RandomXMiner, MemoryIsMadeOnWorkerThreads)
{
    // As in a fresh process, where the first miner's workers make the pool, on a system that
    // grants huge pages.
    RandomX::IMemoryPool* const saved = RandomX::MemoryBlock::pool();
    RandomX::MemoryBlock::setPoolForTest(nullptr);
    RandomX::MemoryBlock::System granting = RandomX::MemoryBlock::realSystem;
    granting.mapHugePages = [](size_t size) {
        return mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    };
    RandomX::MemoryBlock::setSystem(granting);
    auto miner = createRandomXMiner([](ShareMap&&) {}, nullptr);
    EXPECT_EQ(RandomX::MemoryBlock::pool(), nullptr) << "the scratchpads' pool was made by the constructing thread";
    std::mutex mutex;
    std::vector<std::thread::id> allocators;
    bool allocated = false;
    {
        const AllocationHook hook([&] {
            std::lock_guard<std::mutex> lock(mutex);
            allocators.push_back(std::this_thread::get_id());
        });
        miner->setJobTemplate(jobMap("ffffffff"));
        miner->start(1, {});
        allocated = eventually([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return !allocators.empty();
        });
        miner->stop();
    }
    ASSERT_NE(RandomX::MemoryBlock::pool(), nullptr);
    EXPECT_TRUE(RandomX::MemoryBlock::pool()->hugePages(0)) << "the scratchpads' pool asks for huge pages";
    delete static_cast<RandomX::MemoryPool*>(RandomX::MemoryBlock::pool());
    RandomX::MemoryBlock::setSystem(RandomX::MemoryBlock::realSystem);
    RandomX::MemoryBlock::setPoolForTest(saved);
    ASSERT_TRUE(allocated);
    EXPECT_NE(allocators.front(), std::this_thread::get_id()) << "allocated on the thread that started mining";
}

// A worker for which the pool has no piece left and the system no huge pages, reserved or
// transparent, takes its scratchpad from the heap, and mines.
TEST(RandomXMiner, ScratchpadFromTheHeapWithoutPoolPieceOrHugePages)
{
    RandomX::IMemoryPool* const saved = RandomX::MemoryBlock::pool();
    RandomX::MemoryPool empty(0, false, 0);
    RandomX::MemoryBlock::setPoolForTest(&empty);
    RandomX::MemoryBlock::System refusing = RandomX::MemoryBlock::realSystem;
    refusing.mapHugePages = [](size_t) { return MAP_FAILED; };
    refusing.mapTransparent = [](size_t) -> void* { return nullptr; };
    RandomX::MemoryBlock::setSystem(refusing);
    ShareSink shares;
    auto miner = createRandomXMiner(shares.callback(), nullptr);
    miner->setJobTemplate(jobMap("ffffffff"));
    miner->start(1, {});
    EXPECT_TRUE(eventually([&] { return shares.size() > 0 || miner->status() != "running"; }, 60s));
    EXPECT_GT(shares.size(), 0u) << miner->status();
    miner->stop();
    RandomX::MemoryBlock::setSystem(RandomX::MemoryBlock::realSystem);
    RandomX::MemoryBlock::setPoolForTest(saved);
}

// Where the memory is short of a dataset, the miner hashes in light mode and says why.
TEST(RandomXMiner, ShortOfMemoryHashesInLightModeAndSaysWhy)
{
    const WithDataset withDataset;
    const FakeSystemFiles files(
        FakeSystemFiles::Files{{"proc/meminfo", "MemTotal: 16777216 kB\nMemAvailable: 1048576 kB\n"}});
    const MemoryRoomOverride room(files.source());
    EngineLogCapture log;
    ShareSink shares;
    auto miner = createRandomXMiner(shares.callback(), log.logger());
    miner->setJobTemplate(jobMap("ffffffff"));
    miner->start(1, {});
    EXPECT_TRUE(eventually([&] { return shares.size() > 0; }, 60s));
    miner->stop();
    EXPECT_EQ(log.count(spdlog::level::warn,
                        "RandomX dataset not allocated, hashing in light mode: needs 2336 MiB, has 1024 MiB "
                        "(available memory)"),
              1u);
}

namespace {

// Ordinary pages stand in for reserved ones; the slice at 1024 MiB is one the kernel cannot fill
// (other clients took the pages), so a full dataset falls back while its cache does not.
std::atomic<uint8_t*> reservedBase{nullptr};
const PageMemory::ReservedCalls UnfilledSliceCalls = {
    [](size_t size, int) {
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        reservedBase.store(static_cast<uint8_t*>(memory));
        return memory;
    },
    [](void* address, size_t) { return static_cast<uint8_t*>(address) - reservedBase.load() == 1024 << 20 ? -1 : 0; },
    munmap,
};

} // namespace

// A dataset that goes without the reserved huge pages it asked for says so once, with the reason.
TEST(RandomXMiner, DatasetOffReservedHugePagesSaysWhy)
{
    const WithDataset withDataset;
    const FakeSystemFiles files(FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: 16777216 kB\n"}});
    const MemoryRoomOverride room(files.source());
    EngineLogCapture log;
    auto miner = createRandomXMiner([](ShareMap&&) {}, log.logger());
    auto& rx = static_cast<RandomX::Miner&>(*miner);
    PageMemory::setReservedCallsForTests(UnfilledSliceCalls);
    const RandomX::DatasetView view = MinerTestAccess::readyHolder(rx);
    MinerTestAccess::nextStart(rx);
    MinerTestAccess::readyHolder(rx);
    PageMemory::setReservedCallsForTests(PageMemory::realReservedCalls);
    ASSERT_NE(view.data, nullptr);
    EXPECT_EQ(MinerTestAccess::holder(rx).hugePages(), 0);
    const std::string line = std::string("RandomX dataset on ") + PageMemory::describe(PageMemory::kindOf(view.data))
        + ", not on reserved huge pages: the kernel could not fill the slice at 1024 MiB of 2080 MiB";
    EXPECT_EQ(log.count(spdlog::level::warn, line), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "reserved huge pages"), 1u);
}

// A start after one that had no memory for a dataset asks for reserved huge pages again; given
// them, it warns of nothing the earlier start lacked.
TEST(RandomXMiner, LaterStartAsksForReservedHugePagesAgain)
{
    const WithDataset withDataset;
    EngineLogCapture log;
    auto miner = createRandomXMiner([](ShareMap&&) {}, log.logger());
    auto& rx = static_cast<RandomX::Miner&>(*miner);
    {
        // The reserved pages are refused as well.
        const FakeSystemFiles files(FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: 1048576 kB\n"}});
        const MemoryRoomOverride room(files.source());
        PageMemory::setAllowed({false, true});
        MinerTestAccess::readyHolder(rx);
        PageMemory::setAllowed({});
        ASSERT_EQ(MinerTestAccess::holder(rx).dataset(), nullptr);
    }
    EXPECT_EQ(log.count(spdlog::level::warn, "RandomX dataset not on reserved huge pages: "), 1u);
    const size_t warnings = log.count(spdlog::level::warn);
    const PageMemory::ReservedCalls filled = {UnfilledSliceCalls.map, [](void*, size_t) { return 0; }, munmap};
    PageMemory::setReservedCallsForTests(filled);
    MinerTestAccess::nextStart(rx);
    const RandomX::DatasetView view = MinerTestAccess::readyHolder(rx);
    PageMemory::setReservedCallsForTests(PageMemory::realReservedCalls);
    EXPECT_NE(view.data, nullptr);
    EXPECT_EQ(MinerTestAccess::holder(rx).hugePages(), 1);
    EXPECT_EQ(log.count(spdlog::level::warn), warnings) << "a reason of the earlier start shown again";
}

// What the graphics back ends copy to their devices: the dataset the worker made, or nothing
// where the memory was short of one (light mode).
TEST(RandomXMiner, GraphicsBackEndsGetTheDatasetWhereOneWasMade)
{
    const WithDataset withDataset;
    for (const uint64_t availableMiB : {16384u, 1024u}) {
        const bool made = availableMiB == 16384u;
        const FakeSystemFiles files(
            FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: " + std::to_string(availableMiB * 1024) + " kB\n"}});
        const MemoryRoomOverride room(files.source());
        auto miner = createRandomXMiner([](ShareMap&&) {}, nullptr);
        const RandomX::DatasetView view = MinerTestAccess::readyHolder(static_cast<RandomX::Miner&>(*miner));
        EXPECT_EQ(view.data != nullptr, made) << availableMiB << " MiB";
        EXPECT_EQ(view.length, made ? 0x82000000u : 0u) << availableMiB << " MiB";
        // The next start keeps what it has.
        MinerTestAccess::nextStart(static_cast<RandomX::Miner&>(*miner));
        EXPECT_EQ(MinerTestAccess::readyHolder(static_cast<RandomX::Miner&>(*miner)).data, view.data);
    }
}

// A start that has the memory an earlier one lacked gets the dataset, filled for the seed held.
TEST(RandomXMiner, LaterStartWithTheMemoryFillsItsDataset)
{
    const WithDataset withDataset;
    auto miner = createRandomXMiner([](ShareMap&&) {}, nullptr);
    auto& rx = static_cast<RandomX::Miner&>(*miner);
    const ShrunkDataset shrunk(3001);
    const std::vector<uint8_t> seed = fromHex(SeedA);
    {
        const FakeSystemFiles files(FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: 1048576 kB\n"}});
        const MemoryRoomOverride room(files.source());
        ASSERT_TRUE(MinerTestAccess::build(rx, seed)) << "the cache of light mode";
        ASSERT_EQ(MinerTestAccess::holder(rx).dataset(), nullptr);
    }
    const FakeSystemFiles files(FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: 16777216 kB\n"}});
    const MemoryRoomOverride room(files.source());
    MinerTestAccess::nextStart(rx);
    EXPECT_TRUE(MinerTestAccess::build(rx, seed));
    RandomX::DatasetHolder& holder = MinerTestAccess::holder(rx);
    ASSERT_NE(holder.dataset(), nullptr);
    for (const uint32_t item : {0u, 3000u}) {
        uint8_t expected[64];
        randomx::computeDatasetItem(holder.cacheHolder()->cache(), expected, item);
        EXPECT_EQ(std::memcmp(expected, static_cast<const uint8_t*>(holder.memory()) + 64 * item, 64), 0)
            << "item " << item << " not filled";
    }
}

// A stop that comes while a new seed's build starts leaves no seed behind: the next start with that
// seed builds it, and its shares are the pool's hashes of that seed.
TEST(RandomXMiner, BuildGivenUpForAStopIsBuiltByTheNextStart)
{
    ShareSink shares;
    auto miner = createRandomXMiner(shares.callback(), nullptr);
    JobMap job = jobMap("ffffffff", SeedA);
    miner->setJobTemplate(job);
    miner->start(1, {});
    ASSERT_TRUE(eventually([&] { return shares.size() > 0; }, 60s)) << "seed A built and mined";
    miner->stop();

    // The next start makes its dataset memory first, on the way to seed B's build: the stop comes then.
    std::future<void> stopping;
    std::atomic<bool> stopAsked{false};
    {
        const AllocationHook hook([&] {
            stopping = std::async(std::launch::async, [&] { miner->stop(); });
            stopAsked.store(true);
            eventually([&] { return !miner->isRunning(); });
        });
        job["seed_hash"] = SeedB;
        miner->setJobTemplate(job);
        miner->start(1, {});
        ASSERT_TRUE(eventually([&] { return stopAsked.load(); }));
        stopping.get();
    }

    const size_t before = shares.size();
    job["job_id"] = "after";
    miner->setJobTemplate(job);
    miner->start(1, {});
    ASSERT_TRUE(eventually([&] { return shares.size() > before; }, 60s));
    miner->stop();
    const ShareMap share = shares.shares().at(before);
    ASSERT_EQ(share.at("job_id"), "after");
    std::vector<uint8_t> input = fromHex(job.at("blob"));
    const std::vector<uint8_t> nonce = fromHex(share.at("nonce"));
    std::memcpy(input.data() + 39, nonce.data(), nonce.size());
    RandomXLightHasher pool;
    const auto expected = pool.hash(fromHex(SeedB), input);
    EXPECT_EQ(share.at("result"), toHex(expected.data(), expected.size())) << "hashed with another seed's cache";
}

} // namespace

// A CUDA device through a recording runtime (no driver here): its worker refuses to run without
// the host dataset (light mode), shows why, and leaves the processor worker mining; stop leaves
// no worker and no device buffer behind.
TEST(RandomXMiner, CudaWorkerWithoutDatasetFailsAloneAndCleanly)
{
    FakeCudaRuntime fake;
    fake.properties.name = "Fake";
    fake.properties.major = 7;
    fake.properties.minor = 5;
    fake.properties.multiProcessorCount = 4;
    struct LoadedLoader : CudaLibraryLoader
    {
        LoadedLoader()
            : CudaLibraryLoader("/nonexistent/libcuda.so", "/nonexistent/libnvrtc.so")
        {
            loaded = true;
        }
    } loader;

    EngineLogCapture log;
    std::atomic<int> shares{0};
    auto miner = createRandomXMiner([&](ShareMap&&) { ++shares; }, log.logger());
    // Only the device list and the worker see a driver; nothing of it is ever called.
    fake.loader = &loader;
    miner->setJobTemplate(jobMap("ffffffff"));
    miner->start(1, {0});
    ASSERT_TRUE(miner->isRunning());
    const std::string refusal = "ERROR: No dataset for the graphics device";
    EXPECT_TRUE(eventually([&] {
        const auto statuses = miner->workerStatuses();
        return statuses.size() == 1 && statuses[0] == refusal;
    }));
    EXPECT_TRUE(eventually([&] { return shares.load() > 0; })) << "the processor worker goes on";
    EXPECT_EQ(miner->hashrates().size(), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "Error in cudaworker No dataset for the graphics device"), 1u);
    EXPECT_EQ(miner->status(), "running");

    miner->stop();
    EXPECT_FALSE(miner->isRunning());
    EXPECT_TRUE(miner->workerStatuses().empty());
    EXPECT_TRUE(miner->hashrates().empty());
    EXPECT_EQ(fake.liveAllocations(), 0u);
    EXPECT_TRUE(fake.callsNamed("launch").empty());
}

// A batch whose nonces the processor check does not all confirm gives the confirmed shares and
// does not count; a batch the device failed gives nothing and does not count either.
TEST(RandomXMiner, CudaBatchCountsOnlyWhenEveryReportedNonceIsAShare)
{
    FakeCudaRuntime fake;
    auto miner = createRandomXMiner([](ShareMap&&) {}, nullptr);
    auto& rx = static_cast<RandomX::Miner&>(*miner);

    RandomX::DatasetHolder holder(false, true);
    ASSERT_TRUE(holder.init(fromHex(SeedA), 1));
    std::unique_ptr<uint8_t, void (*)(void*)> pad(static_cast<uint8_t*>(std::aligned_alloc(64, 2 << 20)), std::free);
    RandomX::VmHolder vm(&holder, pad.get(), true);
    ASSERT_NE(vm.vm(), nullptr);

    const RandomX::Job job{"j", std::vector<uint8_t>(76, 0x11), UINT64_MAX / 2, 0, fromHex(SeedA)};
    // Which of the first nonces are shares, on the processor.
    std::vector<uint32_t> good;
    std::vector<uint32_t> bad;
    std::vector<uint8_t> probe = job.blob;
    for (uint32_t n = 0; n < 32 && (good.size() < 2 || bad.empty()); ++n) {
        std::memcpy(probe.data() + 39, &n, 4);
        uint8_t hash[32];
        randomx_hash(vm.vm(), probe.data(), probe.size(), hash);
        uint64_t tail;
        std::memcpy(&tail, hash + 24, 8);
        (tail < job.target ? good : bad).push_back(n);
    }
    ASSERT_GE(good.size(), 2u);
    ASSERT_FALSE(bad.empty());

    std::unique_ptr<nvid_ctx, void (*)(nvid_ctx*)> ctx(CudaBackend::newDeviceContext(0, 0, 0),
                                                       CudaBackend::freeDeviceContext);
    ctx->algorithm = 18;
    ctx->dataset_host = 0;
    void* input = nullptr;
    void* found = nullptr;
    fake.malloc(&input, 128);
    fake.malloc(&found, 40);
    ctx->d_input = static_cast<uint32_t*>(input);
    ctx->d_found_nonces = static_cast<uint32_t*>(found);
    std::vector<uint8_t> dataset(64);
    ASSERT_EQ(CudaBackend::prepareRandomx(ctx.get(), dataset.data(), dataset.size(), 0, 32), 1);

    // What the next find-shares launch reports: a count, then the nonces.
    uint32_t reported[10] = {3, good[0], bad[0], good[1]};
    fake.onLaunch = [&](const CudaLaunch& l) {
        if (l.kernel == CudaKernel::RxFindShares) {
            std::memcpy(fake.bytesOf(l.buffers[1]).data(), reported, sizeof(reported));
        }
    };
    std::vector<uint8_t> blob = job.blob;
    std::vector<ShareMap> shares;
    EXPECT_FALSE(MinerTestAccess::cudaBatch(rx, ctx.get(), job, blob, vm.vm(), 0, shares));
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0].at("nonce").substr(0, 2), toHex(std::vector<uint8_t>{static_cast<uint8_t>(good[0])}));

    const uint32_t confirmed[10] = {2, good[0], good[1]};
    std::memcpy(reported, confirmed, sizeof(confirmed));
    shares.clear();
    EXPECT_TRUE(MinerTestAccess::cudaBatch(rx, ctx.get(), job, blob, vm.vm(), 0, shares));
    EXPECT_EQ(shares.size(), 2u);

    fake.failures["launch"] = 700;
    shares.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(MinerTestAccess::cudaBatch(rx, ctx.get(), job, blob, vm.vm(), 0, shares));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(shares.empty());
}

namespace {

// A driver whose entry points succeed, so that a device context can be made.
struct WorkingDriver : CudaLibraryLoader
{
    WorkingDriver()
        : CudaLibraryLoader("/nonexistent/libcuda.so", "/nonexistent/libnvrtc.so")
    {
        cuDeviceGet = [](CudaApi::CUdevice* device, int ordinal) -> CudaApi::CUresult {
            *device = ordinal;
            return 0;
        };
        cuCtxCreate_v2 = [](CudaApi::CUcontext* context, unsigned, CudaApi::CUdevice) -> CudaApi::CUresult {
            static char storage;
            *context = reinterpret_cast<CudaApi::CUcontext>(&storage);
            return 0;
        };
        cuCtxDestroy_v2 = [](CudaApi::CUcontext) -> CudaApi::CUresult { return 0; };
        cuModuleUnload = [](CudaApi::CUmodule) -> CudaApi::CUresult { return 0; };
        cuGetErrorString = [](CudaApi::CUresult, const char** text) -> CudaApi::CUresult {
            *text = "driver refused";
            return 0;
        };
        loaded = true;
    }
};

} // namespace

// The CUDA worker once its device is up: each step of a job's set-up fails with its own text,
// and a job of a new seed copies the rebuilt dataset to the device.
TEST(RandomXMiner, CudaWorkerSetsUpJobsAndCopiesTheDatasetOfANewSeed)
{
    FakeCudaRuntime fake;
    auto miner = createRandomXMiner([](ShareMap&&) {}, nullptr);
    auto& rx = static_cast<RandomX::Miner&>(*miner);
    WorkingDriver driver;
    fake.loader = &driver;
    using Record = std::unique_ptr<nvid_ctx, void (*)(nvid_ctx*)>;
    auto checkedDevice = [] {
        Record ctx(CudaBackend::newDeviceContext(0, 0, 0), CudaBackend::freeDeviceContext);
        EXPECT_EQ(CudaBackend::deviceQuery(ctx.get(), -1, -1, 18, 0), 0);
        EXPECT_EQ(ctx->dataset_host, 0) << "8 GiB free: the dataset goes to the device";
        return ctx;
    };
    std::vector<uint8_t> dataset(64, 0x5a);
    miner->setJobTemplate(jobMap("ffffffff", SeedA));

    struct Case
    {
        std::string call;
        int passing; // calls of that name that succeed first, from the worker's start
        std::string error;
    };
    // The device's init copies nothing; the job blob is the first copy, the dataset the second.
    const Case cases[] = {
        {"malloc", 0, "Device init error"},
        {"memcpyToDevice", 0, "Error when setting job"},
        {"memcpyToDevice", 1, "Preparing error"},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        Record ctx = checkedDevice();
        fake.failures = {{c.call, 9}};
        fake.failAfter = {{c.call, c.passing}};
        EXPECT_EQ(MinerTestAccess::cudaWorker(rx, ctx.get(), dataset), c.error) << c.call << " after " << c.passing;
        fake.failures.clear();
    }
    Record ctx = checkedDevice();

    // A running worker given a job of another seed: the blob goes over, then the dataset copy fails.
    std::atomic<bool> batchRan{false};
    std::atomic<int> batches{0};
    std::atomic<bool> armCopyFailure{false};
    fake.onLaunch = [&](const CudaLaunch& l) {
        if (l.kernel == CudaKernel::RxFindShares) {
            batchRan.store(true);
            ++batches;
            if (armCopyFailure.exchange(false)) {
                fake.failures = {{"memcpyToDevice", 700}};
                fake.failAfter = {{"memcpyToDevice", 1}};
            }
        }
    };
    std::string ended;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ended = MinerTestAccess::cudaWorker(rx, ctx.get(), dataset);
        done.store(true);
    });
    EXPECT_TRUE(eventually([&] { return batchRan.load(); }));
    // Armed between two batches, before the job of the new seed exists.
    armCopyFailure.store(true);
    EXPECT_TRUE(eventually([&] { return !armCopyFailure.load(); }));
    const size_t copiesBefore = fake.callsNamed("memcpyToDevice").size();
    miner->setJobTemplate(jobMap("ffffffff", SeedB));
    const int batchesBefore = batches.load();
    // The worker ends at the copy; at most the batch in flight runs first. A worker that hashes on
    // without the new dataset ends the wait as well.
    EXPECT_TRUE(eventually([&] { return done.load() || batches.load() > batchesBefore + 2 || fake.full(); }, 60s));
    EXPECT_TRUE(done.load()) << "batches of the new seed ran without its dataset on the device";
    MinerTestAccess::halt(rx);
    worker.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(ended, "[CUDA] Error: fake error 700");
    const auto copies = fake.callsNamed("memcpyToDevice");
    ASSERT_EQ(copies.size(), copiesBefore + 2);
    EXPECT_EQ(copies.back().bytes, dataset.size()) << "the dataset, after the job blob";
    EXPECT_EQ(MinerTestAccess::datasetSeed(rx), fromHex(SeedB));
}
