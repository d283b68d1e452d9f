#include "ClientMining.h"
#include "Eventually.h"
#include "FakeEthashPool.h"
#include "hex.h"
#include "miner/Ethash/EthashClient.h"
#include "miner/Ethash/EthashMiner.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

class Mining : public ClientMining<FakeEthashPool>
{
public:
    // Items from the light cache unless asked otherwise: no dataset memory in most tests.
    explicit Mining(Ethash::ProcessorHashing hashing = Ethash::ProcessorHashing::Light)
        : ClientMining(6)
    {
        Ethash::Miner::setProcessorHashing(hashing);
        pool.setJob(FakeEthashPool::makeJob("job-a"));
    }

    size_t acceptedOn(const std::string& header) const
    {
        return acceptedWhere([&](const FakeEthashPool::Share& share) { return share.header == header; });
    }
};

TEST(EthashClient, MinesToAcceptedSharesWithTheStratumLines)
{
    Mining m;
    ASSERT_NE(m.client, nullptr);
    EXPECT_EQ(m.client->recommendedThreads(), std::thread::hardware_concurrency());
    m.start();
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    ASSERT_TRUE(m.pool.waitForAccepted(4));
    EXPECT_TRUE(eventually([&] { return m.client->acceptedShares() >= 4; }));
    EXPECT_TRUE(eventually([&] { return m.client->hashrate() > 0; }));
    EXPECT_EQ(m.client->state(), "running");
    EXPECT_EQ(m.client->difficulty(), 4u);
    // Light hashing fills no dataset (only the pool's checks count a few items), so the processor
    // still reads as warming up.
    EXPECT_EQ(m.client->minerStatus().first, 2u);
    EXPECT_EQ(m.client->minerStatus().second.rfind("warming up (0.", 0), 0u) << m.client->minerStatus().second;

    const auto requests = m.pool.pool().requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].line,
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"mining.subscribe\",\"params\":"
              "[\"OrvantaXDeb-gui/1.2.3\"]}");
    EXPECT_EQ(requests[1].line,
              "{\"id\":\"2\",\"jsonrpc\":\"2.0\",\"method\":\"mining.authorize\",\"params\":"
              "[\"miner@example.com\",\"x\"]}");
    const auto submits = m.pool.pool().requests("mining.submit");
    ASSERT_FALSE(submits.empty());
    const std::string header = FakeEthashPool::makeJob("job-a").header;
    const std::string& line = submits[0].line;
    const std::string prefix = "{\"id\":\"3\",\"jsonrpc\":\"2.0\",\"method\":\"mining.submit\",\"params\":"
                               "[\"miner@example.com\",\""
        + header + "\",\"0x";
    EXPECT_EQ(line.rfind(prefix, 0), 0u) << line;
    const auto& params = submits[0].message.get("params");
    ASSERT_EQ(params.size(), 5u);
    EXPECT_EQ(params.at(2).asString().size(), 18u);
    EXPECT_EQ(params.at(3).asString(), "0x" + header);
    EXPECT_EQ(params.at(4).asString().size(), 66u);

    m.client->stop();
    EXPECT_EQ(m.pool.rejections(), std::vector<std::string>());
    EXPECT_EQ(m.client->state(), "stopped");
    EXPECT_EQ(m.log.count(spdlog::level::info, "Login successful"), 1u);
    EXPECT_GE(m.log.count(spdlog::level::info, "Share Accepted!"), 4u);
}

TEST(EthashClient, NewJobSwitchesTheWorkersAndMalformedOnesAreIgnored)
{
    Mining m;
    m.start();
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    ASSERT_TRUE(m.pool.waitForAccepted(2));

    auto next = FakeEthashPool::makeJob("job-b", "7fffffffffffffff" + std::string(48, 'f'));
    m.pool.pushJob(next);
    EXPECT_TRUE(eventually([&] { return m.acceptedOn(next.header) >= 3; }));
    EXPECT_EQ(m.client->difficulty(), 2u);

    // None of these may replace the job: the pool keeps checking shares against job-b.
    const auto other = FakeEthashPool::makeJob("job-c");
    auto shortSeed = FakeEthashPool::notifyParams(other);
    shortSeed.asArray()[2] = JsonValue(other.seed.substr(2));
    auto threeParams = FakeEthashPool::notifyParams(other);
    threeParams.asArray().pop_back();
    auto badHex = FakeEthashPool::notifyParams(other);
    badHex.asArray()[1] = JsonValue("0x" + std::string(63, '0') + "g");
    auto badTarget = FakeEthashPool::notifyParams(other);
    badTarget.asArray()[3] = JsonValue("0x" + std::string(63, 'f') + "g");
    auto numberHeader = FakeEthashPool::notifyParams(other);
    numberHeader.asArray()[1] = JsonValue(int64_t(7));
    for (auto* params : {&shortSeed, &threeParams, &badHex, &badTarget, &numberHeader}) {
        m.pool.pool().notify("mining.notify", *params);
    }
    m.pool.pool().sendLine("{\"method\":\"mining.notify\",\"params\":{}}");
    EXPECT_TRUE(eventually([&] { return m.log.count(spdlog::level::warn, "Dropped a pool message") >= 4; }));
    EXPECT_EQ(m.log.count(spdlog::level::warn, "podFromHex failed"), 1u);
    EXPECT_EQ(m.log.count(spdlog::level::warn, "fromHex: invalid character"), 1u);
    const size_t before = m.acceptedOn(next.header);
    EXPECT_TRUE(eventually([&] { return m.acceptedOn(next.header) >= before + 2; }));
    m.client->stop();

    // Only shares already under way when the job changed may miss it; with one hash in four a
    // share, how many depends on the machine's load.
    for (const auto& reason : m.pool.rejections()) {
        EXPECT_EQ(reason, "Stale job");
    }
}

TEST(EthashClient, JobMapTakesTheLast64Digits)
{
    const auto job = FakeEthashPool::makeJob("job-a", std::string(8, '0') + std::string(56, 'e'));
    const JobMap whole{{"header_hash", job.header}, {"seed_hash", job.seed}, {"target", job.target}};
    auto params = FakeEthashPool::notifyParams(job);
    JobMap map;
    ASSERT_TRUE(EthashClient::makeJobMap(params, map));
    EXPECT_EQ(map, whole);
    // Pools write each of them with "0x" before the 64 digits or without it.
    for (const size_t field : {1u, 2u, 3u}) {
        auto bare = FakeEthashPool::notifyParams(job);
        bare.asArray()[field] = JsonValue(bare.asArray()[field].asString().substr(2));
        map.clear();
        ASSERT_TRUE(EthashClient::makeJobMap(bare, map)) << "field " << field << " without 0x";
        EXPECT_EQ(map, whole) << "field " << field << " without 0x";
    }

    params.asArray()[2] = JsonValue(job.seed.substr(2));
    EXPECT_FALSE(EthashClient::makeJobMap(params, map));
    params.asArray().pop_back();
    EXPECT_FALSE(EthashClient::makeJobMap(params, map));
}

TEST(EthashClient, RefusedSubscribeAndAuthorize)
{
    {
        Mining m;
        m.pool.refuseSubscribe(true);
        m.start(1);
        ASSERT_TRUE(m.pool.pool().waitForRequests(1));
        std::this_thread::sleep_for(200ms); // an authorization would follow the answer at once
        EXPECT_EQ(m.pool.pool().requests().size(), 1u);
        m.client->stop();
    }
    struct Refusal
    {
        const char* name;
        FakePool::Handler answer;
        const char* reason;
        const char* stderrText; // the refusal's own words there, without a line end
    };
    const Refusal refusals[] = {
        {"error", [](FakePool& pool, const FakePool::Request& r) { pool.replyError(r, 24, "Unauthorized worker"); },
         "Login refused: Unauthorized worker", "Auth error"},
        {"false", [](FakePool& pool, const FakePool::Request& r) { pool.reply(r, JsonValue(false)); },
         "Login refused: result false", ""},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        Mining m;
        m.pool.pool().on("mining.authorize", r.answer);
        testing::internal::CaptureStderr();
        m.start(1);
        ASSERT_EQ(m.loginAnswer(), r.reason);
        EXPECT_EQ(m.log.count(spdlog::level::err, r.reason), 1u);
        // The refusal ends the connection with the pool's reason kept, so that the coin tries
        // the login again at its pace; nothing was mined.
        ASSERT_TRUE(eventually([&] { return m.client->state() == "disconnected"; }));
        EXPECT_EQ("Login refused: " + m.client->lastError(), r.reason);
        m.client->stop();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("Auth error"), *r.stderrText ? 0u : std::string::npos) << err;
        EXPECT_EQ(err.find("Auth error\n"), std::string::npos) << err;
        EXPECT_EQ(m.log.count(spdlog::level::info, "Login successful"), 0u);
        EXPECT_TRUE(m.pool.pool().requests("mining.submit").empty());
    }
}

// A job of `epoch` that no share of the fake pool's current job can be mistaken for.
FakeEthashPool::Job epochJob(int epoch)
{
    auto job = FakeEthashPool::makeJob("job-e" + std::to_string(epoch));
    const ethash_hash256 seed = ethash_epoch_seed(epoch);
    job.seed = toHex(seed.bytes, sizeof(seed.bytes));
    return job;
}

TEST(EthashClient, EpochBeyondTheMachinesMemoryIsRefusedAndThePreviousJobStays)
{
    // The miner's own full dataset: the last epoch's would take about 240 GB.
    Mining m(Ethash::ProcessorHashing::Full);
    m.start(2);
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    const std::string header = FakeEthashPool::makeJob("job-a").header;
    ASSERT_TRUE(eventually([&] { return m.acceptedOn(header) >= 1; }));

    // Sent past the fake pool's own job, which stays the one it checks shares against.
    m.pool.pool().notify("mining.notify", FakeEthashPool::notifyParams(epochJob(ethash_max_epoch - 1)));
    ASSERT_TRUE(eventually([&] { return m.log.count(spdlog::level::warn, "more than this machine's memory") == 1; }));
    const size_t before = m.acceptedOn(header);
    EXPECT_TRUE(eventually([&] { return m.acceptedOn(header) >= before + 2; }));
    EXPECT_EQ(m.client->minerStatus().second.find("ERROR"), std::string::npos);
    EXPECT_EQ(m.client->state(), "running");
    m.client->stop();
    EXPECT_EQ(m.pool.rejections(), std::vector<std::string>());
}

TEST(EthashClient, StopGivesUpALightCacheBuild)
{
    Mining m;
    m.pool.setJob(epochJob(2500)); // a 336 MB light cache: seconds of work
    m.start(2);
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    ASSERT_TRUE(eventually([&] { return m.client->minerStatus().second.rfind("warming up", 0) == 0; }));
    std::this_thread::sleep_for(200ms);
    const auto begin = std::chrono::steady_clock::now();
    m.client->stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    EXPECT_LT(took.count(), 3000) << "stop took " << took.count() << " ms";
    EXPECT_EQ(m.client->state(), "stopped");
}

TEST(EthashClient, DisconnectAndReconnect)
{
    Mining m;
    m.start();
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    ASSERT_TRUE(m.pool.waitForAccepted(1));

    m.dropConnectionAndExpectStopped();

    // Every connection runs the dialogue anew; its authorization brings the new job.
    auto next = FakeEthashPool::makeJob("job-c");
    m.pool.setJob(next);
    m.start();
    ASSERT_EQ(m.loginAnswer(2), "Login successful");
    EXPECT_TRUE(eventually([&] { return m.acceptedOn(next.header) >= 2; }));
    EXPECT_EQ(m.pool.pool().requests("mining.subscribe").size(), 2u);
    EXPECT_EQ(m.pool.pool().requests("mining.authorize").size(), 2u);
    m.client->stop();
}

} // namespace
