#include "ClientMining.h"
#include "Eventually.h"
#include "FakeCryptoNightPool.h"
#include "UnexpectedVariantException.h"
#include "miner/ClientFactories.h"
#include "miner/CryptoNight/CryptoNightClient.h"
#include "miner/CryptoNight/CryptoNightMiner.h"
#include "miner/CryptoNight/RecommendedThreads.h"
#include "miner/MinerBase.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>

namespace CryptoNight {

// A job kept over a stop is mined only until the next login's job arrives, which on an idle
// machine comes before the first share: the kept job is read where it is held instead.
struct MinerTestAccess
{
    static std::shared_ptr<const Job> job(Miner& miner)
    {
        std::lock_guard<std::mutex> lock(miner.m_jobMutex);
        return miner.m_job;
    }
};

} // namespace CryptoNight

namespace {

using namespace std::chrono_literals;

struct ClientAccess : CommonClient
{
    // An answer read on the client thread, as the transport hands it on.
    static void respond(PoolClient& client, const std::string& id, const std::string& method, const JsonValue& message)
    {
        (dynamic_cast<CommonClient&>(client).*(&ClientAccess::processResponse))(id, method, message);
    }
    static IMiner& miner(PoolClient& client)
    {
        return *(dynamic_cast<CommonClient&>(client).*(&ClientAccess::m_miner));
    }
    // The id of the job the client's miner holds; empty when it holds none.
    static std::string minerJob(PoolClient& client)
    {
        IMiner& miner = *(dynamic_cast<CommonClient&>(client).*(&ClientAccess::m_miner));
        const auto job = CryptoNight::MinerTestAccess::job(dynamic_cast<CryptoNight::Miner&>(miner));
        return job ? job->id : std::string();
    }
};

// A share found by a worker, handed on as the miner hands its shares on.
struct MinerAccess : MinerBase
{
    static void share(IMiner& miner, ShareMap share)
    {
        (dynamic_cast<MinerBase&>(miner).*(&MinerAccess::sendShare))(std::move(share));
    }
};

// Difficulty 8: one hash in eight is a share, so shares come fast and the pool keeps up.
const std::string EasyTarget = "ffffff1f";
const std::string EasierTarget = "ffffff3f";

struct Family
{
    const char* name;
    uint8_t code;
    int variant;
    uint8_t majorVersion;
    bool withHeight;
};

const Family Families[] = {
    {"cryptonight", 1, 0, 7, false},
    {"cryptonight-lite", 4, 2, 7, false},
    {"cryptonightXMR", 2, 3, 8, false},
    {"CryptonightR", 3, 4, 10, true},
};

class Mining : public ClientMining<FakeCryptoNightPool>
{
public:
    explicit Mining(const Family& family)
        : ClientMining(family.code, family.variant)
    {
        auto job = FakeCryptoNightPool::makeJob("job-a", EasyTarget, family.majorVersion);
        job.withHeight = family.withHeight;
        job.height = 1806260;
        pool.setJob(job);
    }
};

} // namespace

TEST(CryptoNightClient, EveryFamilyMinesToAcceptedShares)
{
    for (const auto& family : Families) {
        SCOPED_TRACE(family.name);
        Mining m(family);
        ASSERT_NE(m.client, nullptr);
        m.start();
        ASSERT_TRUE(m.pool.waitForAccepted(4));
        EXPECT_TRUE(eventually([&] { return m.client->acceptedShares() >= 4; }));
        EXPECT_TRUE(eventually([&] { return m.client->hashrate() > 0; }));
        EXPECT_EQ(m.client->state(), "running");
        EXPECT_EQ(m.client->minerStatus(), std::make_pair(uint64_t(2), std::string("running")));
        EXPECT_EQ(m.client->difficulty(), 8u);
        EXPECT_GE(m.client->secondsSinceLastShare(), 0);
        m.client->stop();

        EXPECT_EQ(m.pool.rejections(), std::vector<std::string>());
        EXPECT_EQ(m.client->state(), "stopped");
        EXPECT_EQ(m.client->hashrate(), 0.0f);
        EXPECT_EQ(m.log.count(spdlog::level::info, "Login successful"), 1u);
        EXPECT_GE(m.log.count(spdlog::level::info, "Share Accepted!"), 4u);
    }
}

TEST(CryptoNightClient, LoginAndSubmitLines)
{
    Mining m(Families[0]);
    m.start(1);
    ASSERT_TRUE(m.pool.waitForAccepted(1));

    const auto logins = m.pool.pool().requests("login");
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].line,
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"login\",\"params\":{\"agent\":"
              "\"OrvantaXDeb-gui/1.2.3\",\"login\":\"miner@example.com\"}}");

    const auto submits = m.pool.pool().requests("submit");
    ASSERT_FALSE(submits.empty());
    const std::string& line = submits[0].line;
    EXPECT_EQ(line.rfind("{\"id\":\"2\",\"jsonrpc\":\"2.0\",\"method\":\"submit\",\"params\":{\"id\":\"session-0\","
                         "\"job_id\":\"job-a\",\"nonce\":\"",
                         0),
              0u)
        << line;
    const auto params = submits[0].message.get("params");
    EXPECT_EQ(params.keys(), (std::vector<std::string>{"id", "job_id", "nonce", "result"}));
    EXPECT_EQ(params.get("nonce").asString().size(), 8u);
    EXPECT_EQ(params.get("result").asString().size(), 64u);
}

TEST(CryptoNightClient, NewJobSwitchesTheWorkers)
{
    Mining m(Families[0]);
    m.start();
    ASSERT_TRUE(m.pool.waitForAccepted(2));

    m.pool.pushJob(FakeCryptoNightPool::makeJob("job-b", EasierTarget));
    EXPECT_TRUE(eventually([&] {
        size_t onB = 0;
        for (const auto& share : m.pool.acceptedShares()) {
            onB += share.jobId == "job-b";
        }
        return onB >= 3;
    }));
    EXPECT_EQ(m.client->difficulty(), 4u);
    m.client->stop();
    // Only shares already under way when the job changed may miss it. How many were found
    // before the client read the new job depends on the scheduler; but once one worker has sent
    // a share of the new job, each of the two workers can finish at most the one old hash it
    // was busy with.
    for (const auto& reason : m.pool.rejections()) {
        EXPECT_EQ(reason, "Stale job");
    }
    size_t oldAfterNew = 0;
    bool newSeen = false;
    for (const auto& submit : m.pool.pool().requests("submit")) {
        const std::string jobId = submit.message.get("params").get("job_id").asString();
        newSeen = newSeen || jobId == "job-b";
        oldAfterNew += newSeen && jobId == "job-a";
    }
    EXPECT_TRUE(newSeen);
    EXPECT_LE(oldAfterNew, 2u);
}

TEST(CryptoNightClient, RefusedJobLeavesThePreviousJobMined)
{
    Mining m(Families[0]);
    m.start();
    ASSERT_TRUE(m.pool.waitForAccepted(1));

    auto shortJob = FakeCryptoNightPool::jobObject(FakeCryptoNightPool::makeJob("job-short", EasyTarget));
    shortJob.set("blob", JsonValue(std::string(84, '0')));
    m.pool.pool().notify("job", std::move(shortJob));
    auto zeroTarget = FakeCryptoNightPool::jobObject(FakeCryptoNightPool::makeJob("job-zero", "00000000"));
    m.pool.pool().notify("job", std::move(zeroTarget));

    EXPECT_TRUE(eventually([&] { return m.log.count(spdlog::level::err, "refused") == 2; }));
    const size_t before = m.pool.accepted();
    ASSERT_TRUE(m.pool.waitForAccepted(before + 2));
    m.client->stop();
    EXPECT_EQ(m.pool.rejections(), std::vector<std::string>());
}

TEST(CryptoNightClient, DisconnectThenANewStartMinesAgain)
{
    Mining m(Families[0]);
    m.start();
    ASSERT_TRUE(m.pool.waitForAccepted(1));

    m.dropConnectionAndExpectStopped();
    EXPECT_EQ(ClientAccess::minerJob(*m.client), "") << "the lost connection's job is not mined after the next login";

    // The new login brings a new job, as a pool gives one to every login.
    m.pool.setJob(FakeCryptoNightPool::makeJob("job-c", EasyTarget));
    const size_t before = m.pool.accepted();
    m.start();
    ASSERT_TRUE(m.pool.waitForAccepted(before + 2));
    EXPECT_EQ(m.pool.pool().connectionCount(), 2u);
    EXPECT_EQ(m.pool.acceptedShares().back().jobId, "job-c");
    const auto logins = m.pool.pool().requests("login");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].id, "1") << "every connection numbers its requests anew";
    EXPECT_EQ(m.pool.acceptedShares().back().connection, 1u);
    m.client->stop();
    EXPECT_EQ(ClientAccess::minerJob(*m.client), "");
    EXPECT_EQ(m.pool.rejections(), std::vector<std::string>());
}

TEST(CryptoNightClient, RefusedLoginIsLoggedAndStartsNoMining)
{
    struct Case
    {
        const char* name;
        std::function<void(FakePool&, const FakePool::Request&)> answer;
        const char* reason;
    };
    const auto withStatus = [](const char* status) {
        return [status](FakePool& pool, const FakePool::Request& request) {
            JsonValue result(JsonValue::OBJECT);
            result.set("id", JsonValue("never-used"));
            result.set("job", FakeCryptoNightPool::jobObject(FakeCryptoNightPool::makeJob("job-a", EasyTarget)));
            result.set("status", JsonValue(status));
            pool.reply(request, std::move(result));
        };
    };
    const Case cases[] = {
        {"status KO", withStatus("KO"), "Login refused: status KO"},
        {"error", [](FakePool& pool, const FakePool::Request& r) { pool.replyError(r, -1, "Invalid address"); },
         "Login refused: Invalid address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mining m(Families[0]);
        m.pool.pool().on("login", [&c](FakePool& pool, const FakePool::Request& request) {
            c.answer(pool, request);
            // Written after the answer, so the client has dealt with the answer when this job comes.
            pool.notify("job", FakeCryptoNightPool::jobObject(FakeCryptoNightPool::makeJob("job-b", EasyTarget)));
        });
        m.start(1);
        // The refusal ends the connection, its reason kept for the coin, so that the coin tries
        // the login again at its pace; the job after it is never read.
        ASSERT_TRUE(eventually([&] { return m.client->state() == "disconnected"; }));
        EXPECT_EQ("Login refused: " + m.client->lastError(), c.reason);
        EXPECT_EQ(m.log.count(spdlog::level::err, c.reason), 1u);
        EXPECT_EQ(m.log.count(spdlog::level::info, "Login successful"), 0u);
        EXPECT_EQ(m.client->difficulty(), UINT64_MAX) << "no worker took a job up";
        m.client->stop();
        EXPECT_TRUE(m.pool.pool().requests("submit").empty());
    }
}

// A worker still on a kept job submits while the next login's answer sets the session: the
// thread run sees a session read that is not under its lock.
TEST(CryptoNightClient, SharesOfWorkersMeetTheLoginAnswer)
{
    EngineLogCapture log;
    auto client = createPoolClient(1, "127.0.0.1", 1, "miner@example.com", "1.2.3", "gui", log.logger());
    ASSERT_NE(client, nullptr);
    constexpr int Rounds = 50;
    auto submitting = std::async(std::launch::async, [&client] {
        for (int i = 0; i < Rounds; ++i) {
            MinerAccess::share(
                ClientAccess::miner(*client),
                {{"job_id", "job-a"}, {"nonce", "0000002a"}, {"result", std::string(64, 'e')}, {"diff", "8"}});
        }
    });
    for (int i = 0; i < Rounds; ++i) {
        JsonValue result(JsonValue::OBJECT);
        result.set("id", JsonValue("session-" + std::to_string(i)));
        result.set("job", FakeCryptoNightPool::jobObject(FakeCryptoNightPool::makeJob("job-a", EasyTarget)));
        result.set("status", JsonValue("OK"));
        JsonValue message(JsonValue::OBJECT);
        message.set("result", std::move(result));
        ClientAccess::respond(*client, "1", "login", message);
    }
    submitting.get();
    EXPECT_EQ(log.count(spdlog::level::info, "Login successful"), size_t(Rounds));
    EXPECT_EQ(ClientAccess::minerJob(*client), "job-a");
}

TEST(CryptoNightClient, CryptonightRJobEndsTheVariantTwoConnection)
{
    Mining m(Families[2]);
    auto future = m.start(1).get_future();
    ASSERT_TRUE(m.pool.pool().waitForRequests(1));
    auto rJob = FakeCryptoNightPool::makeJob("job-r", EasyTarget, 10);
    rJob.withHeight = true;
    rJob.height = 1806260;
    m.pool.pushJob(rJob);
    ASSERT_EQ(future.wait_for(EngineTest::waitLimit(10s)), std::future_status::ready);
    EXPECT_THROW(future.get(), UnexpectedVariantException);
    m.client->stop();
}

TEST(CryptoNightClient, JobMapFromThePoolJob)
{
    auto job = JsonValue::parse("{\"blob\":\"0707\",\"job_id\":\"j1\",\"target\":\"b88d0600\",\"height\":1234,"
                                "\"time_to_live\":30,\"algo\":\"cn/0\",\"weight\":1.5,\"flag\":true,"
                                "\"offset\":-3,\"extra\":null,\"list\":[1]}");
    const JobMap expected = {{"blob", "0707"},       {"job_id", "j1"}, {"target", "b88d0600"}, {"height", "1234"},
                             {"time_to_live", "30"}, {"algo", "cn/0"}, {"offset", "-3"}};
    EXPECT_EQ(CryptoNightClient::makeJobMap(job), expected);

    job.set("height", JsonValue("99"));
    EXPECT_EQ(CryptoNightClient::makeJobMap(job).at("height"), "99");
    job.set("height", JsonValue(2.5));
    EXPECT_EQ(CryptoNightClient::makeJobMap(job).count("height"), 0u);
    job.set("time_to_live", JsonValue("30"));
    EXPECT_THROW(CryptoNightClient::makeJobMap(job), std::runtime_error);
}

TEST(CryptoNightClient, FactoriesByFamilyCode)
{
    EngineLogCapture log;
    for (uint8_t code : {1, 2, 3, 4, 5, 6, 7}) {
        EXPECT_NE(createPoolClient(code, "127.0.0.1", 1, Mining::Login, "1", "gui", log.logger()), nullptr)
            << int(code);
    }
    for (uint8_t code : {0, 8}) {
        EXPECT_EQ(createPoolClient(code, "127.0.0.1", 1, Mining::Login, "1", "gui", log.logger()), nullptr)
            << int(code);
    }
    EXPECT_NE(createCryptoNightVariant1Client("127.0.0.1", 1, Mining::Login, "1", "gui", log.logger()), nullptr);
}

TEST(CryptoNightClient, RecommendedThreadsFollowTheCaches)
{
    struct Case
    {
        int32_t logical;
        int32_t l3;
        unsigned long expected;
    };
    const Case cases[] = {{8, 8192, 4}, {8, 6144, 3}, {8, 7168, 4}, {8, 32768, 8}, {1, 8192, 1}, {8, 0, 4}};
    for (const auto& c : cases) {
        ProcessorCaches p;
        p.totalLogical = c.logical;
        p.logicalPerPackage = c.logical;
        p.coresPerPackage = c.logical;
        p.l3KiB = c.l3;
        EXPECT_EQ(recommendedCryptoNightThreads(p), c.expected) << c.logical << " " << c.l3;
    }

    ProcessorCaches amd; // exclusive L2 counts on top of the L3
    amd.vendor = ProcessorCaches::Amd;
    amd.extFamily = 0x15;
    amd.totalLogical = amd.logicalPerPackage = amd.coresPerPackage = 8;
    amd.l2KiB = 2048;
    amd.l3KiB = 8192;
    EXPECT_EQ(recommendedCryptoNightThreads(amd), 8u);

    ProcessorCaches unknownPackages;
    unknownPackages.totalLogical = 4;
    unknownPackages.coresPerPackage = 4;
    unknownPackages.l3KiB = 4096;
    EXPECT_EQ(recommendedCryptoNightThreads(unknownPackages), 2u);

    EngineLogCapture log;
    auto client = createCryptoNightClient("127.0.0.1", 1, Mining::Login, "1", "gui", log.logger());
    const unsigned long advice = client->recommendedThreads();
    EXPECT_GE(advice, 1u);
    EXPECT_LE(advice, std::max(1u, std::thread::hardware_concurrency()));
}
