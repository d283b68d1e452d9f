#include "miner/Ethash/EthashMiner.h"

#include "EngineLogCapture.h"
#include "Eventually.h"
#include "FakeSystemFiles.h"
#include "HashRateCalculator.h"
#include "MemoryRoomOverride.h"
#include "ShareSink.h"
#include "hash/PageMemory.h"
#include "hash/ethash/ethash_cache.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace Ethash {

// Reaches into the miner where its effects cannot be observed from outside in bounded time.
struct MinerTestAccess
{
    static std::shared_ptr<const Job> job(Miner& miner)
    {
        std::lock_guard<std::mutex> lock(miner.m_jobMutex);
        return miner.m_job;
    }
    static void fakeRunning(Miner& miner, std::vector<std::unique_ptr<HashRateCalculator>> meters)
    {
        miner.m_cpuMeters = std::move(meters);
        miner.m_running = true;
        miner.publishRun();
    }
    static void fakeStopped(Miner& miner)
    {
        miner.hideRun();
        miner.m_cpuMeters.clear();
        miner.m_running = false;
    }
    // A graphics worker building (epoch >= 0) or failing (-1) the DAG.
    static void fakeGraphicsDagBuild(Miner& miner, int epoch)
    {
        miner.m_gpuBuildsDag = true;
        {
            std::lock_guard<std::mutex> lock(miner.m_dagMutex);
            miner.m_gpuDagEpoch = epoch;
        }
        miner.m_dagReady.notify_all();
    }
};

} // namespace Ethash

namespace {

using namespace Ethash;
using namespace std::chrono_literals;

const std::string Header = "a1b2c3d4e5f60718293a4b5c6d7e8f90112233445566778899aabbccddeeff00";
const std::string EasyTarget = "3fffffffffffffff" + std::string(48, 'f');

std::string seedHex(int epoch)
{
    const ethash_hash256 seed = ethash_epoch_seed(epoch);
    return toHex(seed.bytes, sizeof(seed.bytes));
}

JobMap jobMap(const std::string& header = Header, const std::string& target = EasyTarget)
{
    return {{"header_hash", header}, {"seed_hash", seedHex(0)}, {"target", target}};
}

uint64_t nonceOf(const ShareMap& share)
{
    return std::stoull(share.at("nonce"), nullptr, 16);
}

// The share is what the light hash of its header and nonce gives, and below the boundary.
void expectValidShare(const ShareMap& share, uint64_t target)
{
    static const auto light = ethash_cached_epoch_context(0);
    ethash_hash256 header;
    podFromHex(share.at("header_hash"), header);
    const ethash_result result = ethash_hash_light(*light, header, nonceOf(share));
    EXPECT_EQ(share.at("mix_hash"), toHex(result.mix_hash.bytes, 32));
    const uint64_t head = Miner::hashHead(result.final_hash);
    EXPECT_LT(head, target);
    EXPECT_EQ(share.at("diff"), std::to_string(UINT64_MAX / head));
    EXPECT_EQ(share.at("nonce").size(), 16u);
}

class EthashMiner : public testing::Test
{
protected:
    void SetUp() override { Miner::setProcessorHashing(ProcessorHashing::Light); }
    void TearDown() override { ethash_epoch_progress_set(0, 0); }
};

TEST_F(EthashMiner, JobMapsAreDecodedAndMalformedOnesLeaveTheJobInPlace)
{
    Miner miner(nullptr, nullptr);
    miner.setJobTemplate(jobMap(Header, "00000000ffffffff" + std::string(48, '0')));
    const auto job = MinerTestAccess::job(miner);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->target, 4294967295u);
    EXPECT_EQ(job->epoch, 0);
    EXPECT_EQ(toHex(job->headerHash.bytes, 32), Header);

    miner.setJobTemplate({{"header_hash", Header}, {"seed_hash", seedHex(3)}, {"target", EasyTarget}});
    EXPECT_EQ(MinerTestAccess::job(miner)->epoch, 3);
    miner.setJobTemplate(jobMap());
    const auto current = MinerTestAccess::job(miner);

    const struct
    {
        JobMap map;
        const char* error;
    } cases[] = {
        {{{"header_hash", Header}, {"seed_hash", seedHex(0).substr(1)}, {"target", EasyTarget}}, "podFromHex failed"},
        {{{"seed_hash", seedHex(0)}, {"target", EasyTarget}}, "podFromHex failed"},
        {{{"header_hash", Header + "00"}, {"seed_hash", seedHex(0)}, {"target", EasyTarget}}, "podFromHex failed"},
        {jobMap(Header, EasyTarget.substr(1)), "fromHex: invalid string size"},
        {jobMap(Header, "zz" + EasyTarget.substr(2)), "fromHex: invalid character"},
        {jobMap(Header, EasyTarget + "ff"), "fromHex: invalid buffer size"},
        // Refused here rather than mined with an undecoded or zero boundary.
        {jobMap(Header, "ffffffffffffff"), "Ethash target too short: ffffffffffffff"},
        {jobMap(Header, std::string(16, '0') + std::string(48, 'f')),
         "Ethash target out of range: 0000000000000000ffffffffffffffffffffffffffffffffffffffffffffffff"},
        // No epoch has this seed; its workers would have no dataset.
        {{{"header_hash", Header}, {"seed_hash", Header}, {"target", EasyTarget}},
         "Ethash seed hash of no known epoch"},
    };
    for (const auto& c : cases) {
        try {
            miner.setJobTemplate(c.map);
            ADD_FAILURE() << "accepted: " << c.error;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        EXPECT_EQ(MinerTestAccess::job(miner), current) << c.error;
    }
    EXPECT_THROW(miner.setTarget(jobMap()), std::runtime_error);
}

TEST_F(EthashMiner, ShareMapText)
{
    Job job;
    podFromHex(Header, job.headerHash);
    ethash_result result{};
    result.final_hash.bytes[7] = 1; // head 1
    for (int i = 0; i < 32; ++i) {
        result.mix_hash.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    }
    const ShareMap share = Miner::makeShare(job, 1, result);
    EXPECT_EQ(share.at("nonce"), "0000000000000001");
    EXPECT_EQ(share.at("diff"), "18446744073709551615");
    EXPECT_EQ(share.at("header_hash"), Header);
    EXPECT_EQ(share.at("mix_hash"), "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf");
    EXPECT_EQ(Miner::makeShare(job, 0x0102030405060708ull, result).at("nonce"), "0102030405060708");
}

TEST_F(EthashMiner, WorkersSplitTheNonceSpaceAndFollowNewJobs)
{
    ShareSink shares;
    Miner miner(shares.callback(), nullptr);
    EXPECT_EQ(miner.difficulty(), UINT64_MAX);
    miner.start(2, {});
    EXPECT_EQ(miner.status(), "waiting for a job");
    EXPECT_EQ(miner.difficulty(), UINT64_MAX);

    miner.setJobTemplate(jobMap());
    ASSERT_TRUE(eventually([&] {
        bool low = false;
        bool high = false;
        for (const auto& share : shares.shares()) {
            (nonceOf(share) < UINT64_MAX / 2 ? low : high) = true;
        }
        return low && high;
    }));
    EXPECT_EQ(miner.difficulty(), 4u);
    for (const auto& share : shares.shares()) {
        EXPECT_EQ(share.at("header_hash"), Header);
        // Each worker counts up from its own start: 0 and half the nonce space.
        const uint64_t nonce = nonceOf(share);
        EXPECT_TRUE(nonce < (uint64_t(1) << 40) || nonce - UINT64_MAX / 2 < (uint64_t(1) << 40)) << nonce;
        expectValidShare(share, 0x3fffffffffffffffull);
    }

    // The new job restarts both workers from their start nonces.
    const std::string next = std::string(62, '5') + "01";
    miner.setJobTemplate(jobMap(next, "7fffffffffffffff" + std::string(48, 'f')));
    ASSERT_TRUE(eventually([&] {
        size_t onNext = 0;
        for (const auto& share : shares.shares()) {
            onNext += share.at("header_hash") == next;
        }
        return onNext >= 4;
    }));
    EXPECT_EQ(miner.difficulty(), 2u);
    miner.stop();
    bool sawStart = false;
    for (const auto& share : shares.shares()) {
        if (share.at("header_hash") == next) {
            expectValidShare(share, 0x7fffffffffffffffull);
            sawStart = sawStart || nonceOf(share) < 8 || nonceOf(share) - UINT64_MAX / 2 < 8;
        }
    }
    EXPECT_TRUE(sawStart);
    EXPECT_EQ(miner.difficulty(), UINT64_MAX);
}

TEST_F(EthashMiner, HashEqualToTheTargetIsNoShare)
{
    // A header whose nonce-0 hash has a high head, so that most later nonces are shares too.
    const auto light = ethash_cached_epoch_context(0);
    std::string header;
    uint64_t head = 0;
    for (int i = 0; head < (uint64_t(1) << 63); ++i) {
        header = std::string(62, '6') + toHex(reinterpret_cast<const uint8_t*>(&i), 1);
        ethash_hash256 bytes;
        podFromHex(header, bytes);
        head = Miner::hashHead(ethash_hash_light(*light, bytes, 0).final_hash);
    }
    const auto targetText = [](uint64_t value) {
        uint8_t bytes[8];
        for (int i = 0; i < 8; ++i) {
            bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
        }
        return toHex(bytes, sizeof(bytes)) + std::string(48, 'f');
    };
    struct Case
    {
        uint64_t target;
        bool nonceZeroIsShare;
    };
    for (const Case& c : {Case{head, false}, Case{head + 1, true}}) {
        SCOPED_TRACE(c.target);
        ShareSink shares;
        Miner miner(shares.callback(), nullptr);
        miner.setJobTemplate(jobMap(header, targetText(c.target)));
        miner.start(1, {});
        ASSERT_TRUE(eventually([&] {
            for (const auto& share : shares.shares()) {
                if (nonceOf(share) > 0) {
                    return true;
                }
            }
            return false;
        }));
        miner.stop();
        bool nonceZero = false;
        for (const auto& share : shares.shares()) {
            nonceZero = nonceZero || nonceOf(share) == 0;
            expectValidShare(share, c.target);
        }
        EXPECT_EQ(nonceZero, c.nonceZeroIsShare);
    }
}

TEST_F(EthashMiner, StatusFollowsTheEpochProgress)
{
    Miner miner([](ShareMap&&) {}, nullptr);
    EXPECT_EQ(miner.status(), "stopped");
    miner.start(1, {});
    miner.setJobTemplate(jobMap(Header, std::string(64, '0').replace(15, 1, "1")));
    const int items = ethash_dataset_item_count(0);

    ethash_epoch_progress_set(0, 0);
    EXPECT_EQ(miner.status(), "warming up (0.0%)");
    ethash_epoch_progress_set(0, items / 8 * 3);
    EXPECT_EQ(miner.status(), "warming up (37.5%)");
    MinerTestAccess::fakeGraphicsDagBuild(miner, 0);
    EXPECT_EQ(miner.status(), "waiting for GPU DAG build");
    MinerTestAccess::fakeGraphicsDagBuild(miner, -1);
    EXPECT_EQ(miner.status(), "warming up (37.5%)");
    ethash_epoch_progress_set(0, items);
    EXPECT_EQ(miner.status(), "running");
    EXPECT_TRUE(miner.workerStatuses().empty());
    miner.stop();
    EXPECT_EQ(miner.status(), "stopped");
}

TEST_F(EthashMiner, ProcessorWorkersWaitForAGraphicsDagUntilItsBuildFailsOrTheMinerStops)
{
    for (bool fail : {true, false}) {
        SCOPED_TRACE(fail ? "build fails" : "stopped while waiting");
        ShareSink shares;
        Miner miner(shares.callback(), nullptr);
        miner.start(2, {});
        MinerTestAccess::fakeGraphicsDagBuild(miner, 0);
        miner.setJobTemplate(jobMap());
        // No worker takes the job up while the DAG is awaited.
        EXPECT_FALSE(eventually([&] { return miner.difficulty() != UINT64_MAX; }, 300ms));
        EXPECT_EQ(miner.status(), "waiting for GPU DAG build");
        if (fail) {
            MinerTestAccess::fakeGraphicsDagBuild(miner, -1);
            EXPECT_TRUE(shares.waitForCount(2));
            EXPECT_EQ(miner.status(), "warming up (0.0%)");
        }
        miner.stop();
        EXPECT_FALSE(miner.isRunning());
    }
}

TEST_F(EthashMiner, HashRateCountsUnitsOf256Hashes)
{
    int64_t now = 0;
    auto meter = [&now](uint64_t count) {
        auto m = std::make_unique<HashRateCalculator>(30, [&now] { return now; });
        now = 0;
        m->add(1);
        now = 1000000000;
        m->add(count);
        return m;
    };
    Miner miner(nullptr, nullptr);
    std::vector<std::unique_ptr<HashRateCalculator>> meters;
    meters.push_back(meter(1000));
    meters.push_back(meter(1000));
    MinerTestAccess::fakeRunning(miner, std::move(meters));
    EXPECT_FLOAT_EQ(miner.hashrate(), 512000.0f);
    EXPECT_TRUE(miner.hashrates().empty());
    MinerTestAccess::fakeStopped(miner);

    // A real worker adds one unit per 256 nonces.
    Miner mining([](ShareMap&&) {}, nullptr);
    mining.start(1, {});
    mining.setJobTemplate(jobMap());
    EXPECT_TRUE(eventually([&] { return mining.hashrate() > 0; }));
    mining.stop();
    EXPECT_EQ(mining.hashrate(), 0.0f);
}

// The miner's own path: a lazily filled full dataset, of which only the items hashed are computed.
TEST_F(EthashMiner, FullDatasetWorkerMatchesTheLightHash)
{
    Miner::setProcessorHashing(ProcessorHashing::Full);
    ShareSink shares;
    Miner miner(shares.callback(), nullptr);
    miner.start(1, {});
    miner.setJobTemplate(jobMap());
    ASSERT_TRUE(shares.waitForCount(3));
    EXPECT_TRUE(eventually([&] { return miner.status().rfind("warming up (", 0) == 0; }));
    miner.stop();
    EXPECT_GT(ethash_epoch_progress_get(0), 0);
    for (const auto& share : shares.shares()) {
        expectValidShare(share, 0x3fffffffffffffffull);
    }
}

// Where the memory is short of the full dataset, the processor hashes from the light cache, says
// why, and the next start that has the memory takes the full dataset again.
TEST_F(EthashMiner, FullDatasetShortOfMemoryHashesFromTheLightCache)
{
    Miner::setProcessorHashing(ProcessorHashing::Full);
    EngineLogCapture log;
    ShareSink shares;
    Miner miner(shares.callback(), log.logger());
    {
        const FakeSystemFiles files(FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: 524288 kB\n"}});
        const MemoryRoomOverride room(files.source());
        miner.start(1, {});
        miner.setJobTemplate(jobMap());
        ASSERT_TRUE(shares.waitForCount(3));
        miner.stop();
    }
    EXPECT_EQ(log.count(spdlog::level::warn,
                        "Ethash dataset of epoch 0 not allocated, hashing from the light cache: needs 1040 MiB, has "
                        "512 MiB (available memory)"),
              1u);
    EXPECT_EQ(ethash_epoch_progress_get(0), 0) << "no full dataset item was computed";
    for (const auto& share : shares.shares()) {
        expectValidShare(share, 0x3fffffffffffffffull);
    }

    miner.start(1, {});
    miner.setJobTemplate(jobMap());
    EXPECT_TRUE(eventually([&] { return ethash_epoch_progress_get(0) > 0; }));
    miner.stop();
}

// The full dataset of an epoch some other holder has already is shared, however little room is
// left: it takes no claim of its own.
TEST_F(EthashMiner, FullDatasetHeldElsewhereNeedsNoRoom)
{
    Miner::setProcessorHashing(ProcessorHashing::Full);
    const auto held = ethash_cached_epoch_context_full(0);
    const FakeSystemFiles files(FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: 524288 kB\n"}});
    const MemoryRoomOverride room(files.source());
    EngineLogCapture log;
    ShareSink shares;
    Miner miner(shares.callback(), log.logger());
    miner.start(1, {});
    miner.setJobTemplate(jobMap());
    ASSERT_TRUE(shares.waitForCount(1));
    miner.stop();
    EXPECT_GT(ethash_epoch_progress_get(0), 0) << "hashed from the full dataset";
    EXPECT_EQ(log.count(spdlog::level::warn, "not allocated"), 0u);
    EXPECT_EQ(MemoryRoom::claimed(), 0u);
}

// Another coin's dataset (a RandomX one of 2080 MiB) and this one share the memory account: under
// 3 GiB only the first to claim gets its full dataset, and each holds its room until it goes.
TEST_F(EthashMiner, FullDatasetSharesTheRoomWithOtherCoins)
{
    Miner::setProcessorHashing(ProcessorHashing::Full);
    const FakeSystemFiles files(FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: 3145728 kB\n"}});
    const MemoryRoomOverride room(files.source());
    EngineLogCapture log;
    ShareSink shares;
    auto miner = std::make_unique<Miner>(shares.callback(), log.logger());
    MemoryRoom::Claim otherCoin = MemoryRoom::claim(2080ull << 20);
    ASSERT_TRUE(otherCoin);
    miner->start(1, {});
    miner->setJobTemplate(jobMap());
    ASSERT_TRUE(shares.waitForCount(1));
    miner->stop();
    EXPECT_EQ(log.count(spdlog::level::warn,
                        "Ethash dataset of epoch 0 not allocated, hashing from the light cache: needs 1040 MiB, has "
                        "992 MiB (available memory, 2080 MiB of it promised to other datasets)"),
              1u);

    otherCoin.release();
    EXPECT_EQ(MemoryRoom::claimed(), 0u);
    // On 4 KiB pages the few items hashed fill a few pages; a huge page each would fill it all.
    PageMemory::setAllowed({true, false});
    miner->start(1, {});
    miner->setJobTemplate(jobMap());
    ASSERT_TRUE(eventually([&] { return ethash_epoch_progress_get(0) > 0; }));
    miner->stop();
    EXPECT_EQ(MemoryRoom::claimed(), ethash_context_size(0, true)) << "the full dataset holds its claim";
    // Only the pages of the items hashed are filled: the rest of its 1 GiB is promised.
    EXPECT_FALSE(MemoryRoom::claim(2560ull << 20));
    miner.reset();
    PageMemory::setAllowed({});
    EXPECT_EQ(MemoryRoom::claimed(), 0u) << "given back with the dataset";
}

} // namespace
