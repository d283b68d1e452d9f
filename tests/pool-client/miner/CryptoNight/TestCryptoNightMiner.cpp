#include "miner/CryptoNight/CryptoNightMiner.h"

#include "EngineLogCapture.h"
#include "HashRateCalculator.h"
#include "ShareSink.h"
#include "UnexpectedVariantException.h"
#include "hash/cryptonight_r.h"
#include "hash/cryptonight_v2_asm.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace CryptoNight {

// Reaches into the miner where its effects cannot be observed from outside in bounded time.
struct MinerTestAccess
{
    static std::shared_ptr<const Job> job(Miner& miner)
    {
        std::lock_guard<std::mutex> lock(miner.m_jobMutex);
        return miner.m_job;
    }
    static void checkShare(Miner& miner, const Job& job, const uint8_t* blob, const uint8_t* hash)
    {
        miner.checkShare(job, blob, hash);
    }
    static HashFn hash(Miner& miner) { return miner.m_hash; }
    // Stands two meters in for workers so the rate sum can be compared exactly.
    static void fakeRunning(Miner& miner, std::vector<std::unique_ptr<HashRateCalculator>> meters)
    {
        miner.m_cpuMeters = std::move(meters);
        miner.m_running = true;
        miner.publishRun();
    }
    static void fakeCudaWorker(Miner& miner, std::unique_ptr<HashRateCalculator> meter, int blocks, int threads)
    {
        nvid_ctx ctx;
        ctx.blocks = blocks;
        ctx.threads = threads;
        miner.m_cudaContexts.push_back(ctx);
        miner.m_cudaMeters.push_back(std::move(meter));
        miner.publishRun();
    }
    static void fakeStopped(Miner& miner)
    {
        miner.hideRun();
        miner.m_running = false;
        miner.m_cpuMeters.clear();
        miner.m_cudaContexts.clear();
        miner.m_cudaMeters.clear();
    }
};

} // namespace CryptoNight

using namespace CryptoNight;

namespace {

const auto Bounded = EngineTest::waitLimit(std::chrono::seconds(20));

std::string blobHex(uint8_t first = 7, size_t size = 76)
{
    std::vector<uint8_t> blob(size);
    for (size_t i = 0; i < size; ++i) {
        blob[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    blob[0] = first;
    return toHex(blob.data(), blob.size());
}

JobMap job(const std::string& id, const std::string& target = "ffffffff", const std::string& blob = blobHex())
{
    return {{"job_id", id}, {"blob", blob}, {"target", target}};
}

uint32_t nonceOf(const ShareMap& share)
{
    uint8_t bytes[4];
    size_t written = 0;
    EXPECT_TRUE(tryFromHex(share.at("nonce"), bytes, sizeof(bytes), written));
    uint32_t nonce;
    std::memcpy(&nonce, bytes, sizeof(nonce));
    return nonce;
}

size_t countNonce(const std::vector<ShareMap>& shares, uint32_t nonce)
{
    size_t n = 0;
    for (const auto& share : shares) {
        n += nonceOf(share) == nonce ? 1 : 0;
    }
    return n;
}

bool hasNonce(const std::vector<ShareMap>& shares, uint32_t nonce)
{
    return countNonce(shares, nonce) > 0;
}

// The hash a share claims, computed again with the portable software form.
std::string softwareHash(HashFn fn, const std::string& blob, uint32_t nonce, uint64_t height = 0)
{
    std::vector<uint8_t> bytes = fromHex(blob);
    std::memcpy(bytes.data() + 39, &nonce, sizeof(nonce));
    std::vector<uint8_t> pad(2 * 1024 * 1024);
    alignas(16) Context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.scratchpad = pad.data();
    uint8_t out[32];
    fn(bytes.data(), bytes.size(), out, &ctx, height);
    return toHex(out, sizeof(out));
}

} // namespace

TEST(CryptoNightMiner, HashChoiceFollowsVendorAndAesInstructions)
{
    const ProcessorDescription intel{true, ProcessorDescription::Intel};
    const ProcessorDescription amd{true, ProcessorDescription::Amd};
    const ProcessorDescription other{true, ProcessorDescription::Other};
    const ProcessorDescription soft{false, ProcessorDescription::Intel};
    struct Case
    {
        int variant;
        HashFn intel, amd, other, soft;
        int cuda;
    };
    const Case cases[] = {
        {0, hashV0, hashV0, hashV0, hashV0SoftAes, 0},
        {1, hashV1, hashV1, hashV1, hashV1SoftAes, 1},
        {2, hashLite, hashLite, hashLite, hashLiteSoftAes, 13},
        {3, hashV2AsmIntel, hashV2AsmAmd, hashV2, hashV2SoftAes, 2},
        {4, hashRJitIntel, hashRJitAmd, hashR, hashRJitSoftAes, 3},
        {9, hashLite, hashLite, hashLite, hashLiteSoftAes, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        EXPECT_EQ(selectHash(c.variant, intel).hash, c.intel);
        EXPECT_EQ(selectHash(c.variant, amd).hash, c.amd);
        EXPECT_EQ(selectHash(c.variant, other).hash, c.other);
        EXPECT_EQ(selectHash(c.variant, soft).hash, c.soft);
        EXPECT_EQ(selectHash(c.variant, intel).cudaAlgorithm, c.cuda);
    }
    EXPECT_EQ(selectHash(2, intel).doubleHash, hashLiteDouble);
    EXPECT_EQ(selectHash(2, soft).doubleHash, hashLiteDoubleSoftAes);

    Miner miner(nullptr, 3, nullptr);
    EXPECT_EQ(MinerTestAccess::hash(miner), selectHash(3, ProcessorDescription::detect()).hash);
}

TEST(CryptoNightMiner, ShareTargetAndDifficulty)
{
    EXPECT_EQ(shareTarget(0xFFFFFFFF), UINT64_MAX);
    EXPECT_EQ(UINT64_MAX / shareTarget(429496), 10000u);

    ShareSink sink;
    Miner miner(sink.callback(), 0, nullptr);
    EXPECT_EQ(miner.difficulty(), UINT64_MAX);
    miner.setJobTemplate(job("a", "b88d0600"));
    EXPECT_EQ(miner.difficulty(), UINT64_MAX) << "only a worker taking the job up sets it";
    miner.start(1, {});
    const auto deadline = std::chrono::steady_clock::now() + Bounded;
    while (miner.difficulty() != 10000 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(miner.difficulty(), 10000u);
    miner.stop();
    EXPECT_EQ(miner.difficulty(), UINT64_MAX);
    EXPECT_EQ(MinerTestAccess::job(miner), nullptr) << "stop drops the job";
    EXPECT_THROW(miner.setTarget({{"target", "ff"}}), std::runtime_error) << "no target apart from the job";
}

TEST(CryptoNightMiner, MalformedJobsAreRefusedAndThePreviousJobStays)
{
    Miner miner(nullptr, 0, nullptr);
    miner.setJobTemplate(job("good"));
    const auto good = MinerTestAccess::job(miner);

    const std::vector<std::pair<JobMap, std::string>> cases = {
        {job("x", "00000000"), "00000000 is not valid target difficulty"},
        {job("x", "b88d06"), "b88d06 is not valid target difficulty"},
        {job("x", "b88d06zz"), "b88d06zz is not valid target difficulty"},
        {{{"job_id", "x"}, {"blob", blobHex()}}, " is not valid target difficulty"},
        {job("x", "ffffffff", blobHex() + "a"), "fromHex: invalid string size"},
        {job("x", "ffffffff", blobHex() + "zz"), "fromHex: invalid character"},
        {job("x", "ffffffff", blobHex(7, 42)), "blob of 42 bytes"},
        {job("x", "ffffffff", blobHex(7, 129)), "blob of 129 bytes"},
        {job("x", "ffffffff", ""), "blob of 0 bytes"},
    };
    for (const auto& c : cases) {
        try {
            miner.setJobTemplate(c.first);
            ADD_FAILURE() << "accepted: " << c.second;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.second);
        }
        EXPECT_EQ(MinerTestAccess::job(miner), good);
    }
    miner.setJobTemplate(job("edge", "ffffffff", blobHex(7, 43)));
    miner.setJobTemplate(job("edge", "ffffffff", blobHex(7, 128)));
}

TEST(CryptoNightMiner, CryptonightRJobsAreNotMinedAsVariantTwo)
{
    Miner miner(nullptr, 3, nullptr);
    auto rJob = job("r", "ffffffff", blobHex(0x0A));
    rJob["height"] = "1806260";
    EXPECT_THROW(miner.setJobTemplate(rJob), UnexpectedVariantException);
    EXPECT_EQ(MinerTestAccess::job(miner), nullptr);

    rJob.erase("height");
    miner.setJobTemplate(rJob);
    EXPECT_EQ(MinerTestAccess::job(miner)->id, "r");

    auto v2Job = job("v2", "ffffffff", blobHex(0x09));
    v2Job["height"] = "12ab";
    miner.setJobTemplate(v2Job);
    EXPECT_EQ(MinerTestAccess::job(miner)->height, 12u);
    v2Job["height"] = "abc";
    miner.setJobTemplate(v2Job);
    EXPECT_EQ(MinerTestAccess::job(miner)->height, 0u);
}

// A job's height is its leading digits, the nine among them: the program of a height-keyed
// variant follows it.
TEST(CryptoNightMiner, JobHeightsAreReadToTheirFirstNonDigit)
{
    struct Row
    {
        const char* text;
        uint64_t height;
    };
    const Row rows[] = {
        {"9", 9u},   {"19", 19u},
        {"90", 90u}, {"2019999", 2019999u},
        {"9:7", 9u}, {"18446744073709551609", 18446744073709551609u},
    };
    Miner miner(nullptr, 3, nullptr);
    for (const Row& row : rows) {
        auto v2Job = job(std::string("h") + row.text, "ffffffff", blobHex(0x09));
        v2Job["height"] = row.text;
        miner.setJobTemplate(v2Job);
        EXPECT_EQ(MinerTestAccess::job(miner)->height, row.height) << row.text;
    }
}

TEST(CryptoNightMiner, ShareTestAndShareMap)
{
    ShareSink sink;
    Miner miner(sink.callback(), 0, nullptr);
    Job j{"job-1", fromHex(blobHex()), 737869762948383ULL, 0};
    std::vector<uint8_t> blob = j.blob;
    const uint32_t nonce = 0x04030201;
    std::memcpy(blob.data() + 39, &nonce, 4);

    uint8_t hash[32] = {};
    const uint64_t atTarget = j.target;
    std::memcpy(hash + 24, &atTarget, 8);
    MinerTestAccess::checkShare(miner, j, blob.data(), hash);
    EXPECT_TRUE(sink.shares().empty()) << "a hash equal to the target is no share";

    const uint64_t below = j.target - 1; // 737869762948382
    std::memcpy(hash + 24, &below, 8);
    hash[0] = 0xAB;
    MinerTestAccess::checkShare(miner, j, blob.data(), hash);
    const auto shares = sink.shares();
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].size(), 4u);
    EXPECT_EQ(shares[0].at("job_id"), "job-1");
    EXPECT_EQ(shares[0].at("nonce"), "01020304");
    EXPECT_EQ(shares[0].at("result"), toHex(hash, 32));
    EXPECT_EQ(shares[0].at("diff"), "25000");
}

TEST(CryptoNightMiner, WorkersSplitTheNonceSpaceAndRestartOnANewJob)
{
    ShareSink sink;
    EngineLogCapture log;
    Miner miner(sink.callback(), 0, log.logger());
    miner.setJobTemplate(job("first"));
    miner.start(2, {});
    EXPECT_EQ(miner.status(), "running");
    // With the easiest target every hash is a share: each worker's run starts at its own nonce.
    ASSERT_TRUE(sink.waitFor(
        [](const std::vector<ShareMap>& s) { return hasNonce(s, 1) && hasNonce(s, 0x7FFFFFFF + 1u); }, Bounded));
    auto shares = sink.shares();
    EXPECT_TRUE(hasNonce(shares, 0));
    EXPECT_TRUE(hasNonce(shares, 0x7FFFFFFF));
    for (const auto& share : shares) {
        const uint32_t nonce = nonceOf(share);
        EXPECT_TRUE(nonce < 100 || (nonce >= 0x7FFFFFFF && nonce < 0x7FFFFFFF + 100u)) << nonce;
        EXPECT_EQ(share.at("job_id"), "first");
    }
    EXPECT_EQ(shares[0].at("result"), softwareHash(hashV0SoftAes, blobHex(), nonceOf(shares[0])));

    miner.setJobTemplate(job("second", "ffffffff", blobHex(8)));
    ASSERT_TRUE(sink.waitFor(
        [](const std::vector<ShareMap>& s) {
            size_t restarted = 0;
            for (const auto& share : s) {
                restarted += share.at("job_id") == "second" && (nonceOf(share) == 0 || nonceOf(share) == 0x7FFFFFFF);
            }
            return restarted == 2;
        },
        Bounded));
    miner.stop();
    EXPECT_EQ(miner.status(), "stopped");
    EXPECT_EQ(miner.hashrate(), 0.0f);

    // Three workers split the space in thirds.
    sink.clear();
    miner.setJobTemplate(job("third"));
    miner.start(3, {});
    EXPECT_TRUE(sink.waitFor(
        [](const std::vector<ShareMap>& s) {
            return hasNonce(s, 0) && hasNonce(s, 0x55555555) && hasNonce(s, 0xAAAAAAAA);
        },
        Bounded));
    miner.stop();
    // Five workers over two runs: the kind of memory is told once.
    EXPECT_EQ(log.count(spdlog::level::info, "Memory: scratchpads on "), 1u);
}

TEST(CryptoNightMiner, LiteWorkerHashesNoncePairs)
{
    ShareSink sink;
    Miner miner(sink.callback(), 2, nullptr);
    miner.setJobTemplate(job("lite"));
    miner.start(2, {});
    ASSERT_TRUE(sink.waitFor(
        [](const std::vector<ShareMap>& s) { return hasNonce(s, 3) && hasNonce(s, 0x7FFFFFFF + 3u); }, Bounded));
    miner.stop();
    const auto shares = sink.shares();
    for (uint32_t nonce : {0u, 1u, 2u, 0x7FFFFFFFu, 0x80000000u}) {
        EXPECT_EQ(countNonce(shares, nonce), 1u) << nonce;
    }
    for (const auto& share : shares) {
        if (nonceOf(share) == 1) {
            EXPECT_EQ(share.at("result"), softwareHash(hashLiteSoftAes, blobHex(), 1));
        }
    }
}

TEST(CryptoNightMiner, HashRateSumsTheProcessorMetersAndDoublesLite)
{
    int64_t now = 0;
    // A meter that read `count` in the second after its first sample.
    auto meter = [&now](uint64_t count, int64_t span = 1000000000) {
        auto m = std::make_unique<HashRateCalculator>(30, [&now] { return now; });
        now = 0;
        m->add(1);
        now = span;
        m->add(count);
        return m;
    };
    for (const auto& c : {std::make_pair(0, 22.0f), std::make_pair(2, 44.0f)}) {
        Miner miner(nullptr, c.first, nullptr);
        std::vector<std::unique_ptr<HashRateCalculator>> meters;
        meters.push_back(meter(10));
        meters.push_back(meter(12));
        MinerTestAccess::fakeRunning(miner, std::move(meters));
        EXPECT_FLOAT_EQ(miner.hashrate(), c.second) << c.first;
        EXPECT_TRUE(miner.hashrates().empty());
        MinerTestAccess::fakeStopped(miner);
        EXPECT_EQ(miner.hashrate(), 0.0f);
    }

    // Graphics workers count rounds; a round is blocks x threads hashes.
    Miner miner(nullptr, 0, nullptr);
    MinerTestAccess::fakeRunning(miner, {});
    MinerTestAccess::fakeCudaWorker(miner, meter(1, 2000000000), 40, 16);
    EXPECT_EQ(miner.hashrates(), std::vector<float>{320.0f});
    MinerTestAccess::fakeStopped(miner);
    EXPECT_TRUE(miner.hashrates().empty());
}
