#include "ClientMining.h"
#include "EquihashVerifier.h"
#include "Eventually.h"
#include "FakeCudaRuntime.h"
#include "FakeEquihashPool.h"
#include "StderrCapture.h"
#include "WorkingCudaDriver.h"
#include "gpu/cuda/equihash/EqCudaContext.h"
#include "hash/equihash/EquihashCpuSolver.h"
#include "miner/Equihash/EquihashClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

const uint8_t EquihashFamily = 5;

class Mining : public ClientMining<FakeEquihashPool>
{
public:
    // Without a target the workers never run the solver, so protocol tests stay cheap.
    explicit Mining(bool withWork = true)
        : ClientMining(EquihashFamily)
    {
        if (withWork) {
            pool.setInitialWork(FakeEquihashPool::EasyTarget, FakeEquihashPool::makeJob("job-a"));
        }
    }
};

// Why the pool refused shares, for a failed wait.
std::string refused(const Mining& m)
{
    return "refused: " + testing::PrintToString(m.pool.rejections());
}

JsonValue params(std::initializer_list<JsonValue> elements)
{
    return JsonValue::fromArray(JsonValue::Array(elements));
}

// The processor solver's solutions of a header, as indices.
std::vector<std::vector<uint32_t>> processorSolutions(const std::vector<uint8_t>& header)
{
    Equihash::EquihashCpuSolver solver;
    solver.prepare(header.data());
    uint32_t nonce = 0;
    std::memcpy(&nonce, header.data() + Equihash::kNonceOffset, sizeof(nonce));
    const uint32_t count = solver.solve(header.data(), nonce);
    std::vector<uint8_t> block(Equihash::kBlockSize);
    std::vector<std::vector<uint32_t>> solutions;
    for (uint32_t n = 0; n < count; ++n) {
        if (solver.getSolution(block.data(), n)) {
            solutions.push_back(EquihashVectors::decodeIndices(
                EquihashVectors::Bytes(block.begin() + Equihash::kSolutionOffset, block.end()), Equihash::kIndexBits));
        }
    }
    return solutions;
}

} // namespace

TEST(EquihashClient, MinesToAcceptedSharesAndFollowsNewJobs)
{
    Mining m;
    ASSERT_NE(m.client, nullptr);
    m.start(2);
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    ASSERT_TRUE(m.pool.waitForAcceptedNoneRejected(2)) << refused(m);
    EXPECT_TRUE(eventually([&] { return m.client->acceptedShares() >= 2; }));
    EXPECT_TRUE(eventually([&] { return m.client->hashrate() > 0; }));
    EXPECT_EQ(m.client->state(), "running");
    EXPECT_EQ(m.client->minerStatus(), std::make_pair(uint64_t(2), std::string("running")));
    EXPECT_EQ(m.client->difficulty(), 1u);
    EXPECT_TRUE(m.client->workerStatuses().first.empty());

    // The same target again: the workers go on where they were, so no share comes twice.
    const size_t beforeTarget = m.pool.accepted();
    m.pool.pushTarget(FakeEquihashPool::EasyTarget);
    ASSERT_TRUE(m.pool.waitForAcceptedNoneRejected(beforeTarget + 4)) << refused(m);
    EXPECT_EQ(m.pool.rejections(), std::vector<std::string>());
    m.pool.pushJob(FakeEquihashPool::makeJob("job-b"));
    EXPECT_TRUE(eventually([&] { return m.acceptedOn("job-b") >= 2; }));
    m.client->stop();

    EXPECT_EQ(m.client->state(), "stopped");
    EXPECT_EQ(m.client->hashrate(), 0.0f);
    // Only solutions under way when the job changed may miss it.
    for (const auto& reason : m.pool.rejections()) {
        EXPECT_EQ(reason, "Stale job");
    }
    EXPECT_LE(m.pool.rejections().size(), 8u);
    EXPECT_EQ(m.log.count(spdlog::level::info, "Login successful"), 1u);
    EXPECT_GE(m.log.count(spdlog::level::info, "Share Accepted!"), 4u);
}

// A CUDA device's solutions, put where the solver's last kernel writes them, go through the
// worker's encoding to shares that the pool checks against the Equihash rules.
TEST(EquihashClient, CudaSolutionsBecomeSharesThePoolAccepts)
{
    WorkingCudaLoader loader;
    FakeCudaRuntime cuda; // the device of compute capability 7.5: the larger work area
    cuda.loader = &loader;
    using Form = EqCudaContext<9u, 1248u, 12u, 640u, EqCuda::packer_cantor>;
    Mining m(false);
    const auto job = FakeEquihashPool::makeJob("job-cuda");
    // The device's first run: counter 0 right behind the extra nonce.
    const auto solutions = processorSolutions(m.pool.header(job, std::string(56, '0')));
    ASSERT_FALSE(solutions.empty());

    std::atomic<bool> written{false};
    cuda.onLaunch = [&](const CudaLaunch& launch) {
        if (launch.kernel != CudaKernel::EquihashLast || written.exchange(true)) {
            return;
        }
        std::vector<uint32_t> area(EqCuda::kSolutionAreaBytes / 4);
        for (size_t i = 0; i < solutions.size(); ++i) {
            std::copy(solutions[i].begin(), solutions[i].end(), area.begin() + i * EqCuda::kSolutionIndices);
        }
        area.back() = static_cast<uint32_t>(solutions.size());
        cuda.writeDevice(reinterpret_cast<uint8_t*>(launch.buffers[0]) + Form::kSolutionsOffset, area.data(),
                         EqCuda::kSolutionAreaBytes);
    };
    // Every solution's block hash is below this target.
    m.pool.setInitialWork("fffffffffffffffe" + std::string(48, 'f'), job);
    m.start(0, {0});
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    ASSERT_TRUE(m.pool.waitForAcceptedNoneRejected(solutions.size())) << refused(m);
    m.client->stop();
    EXPECT_EQ(m.pool.accepted(), solutions.size());
    EXPECT_EQ(m.pool.rejections(), std::vector<std::string>());
}

TEST(EquihashClient, TargetBeforeAnyJobMinesNothing)
{
    Mining m(false);
    m.start(2);
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    m.pool.pushTarget(FakeEquihashPool::EasyTarget);
    // Long enough for a solver round over an empty header and its shares.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(m.client->hashrate(), 0.0f);
    m.pool.pushJob(FakeEquihashPool::makeJob("job-a"));
    ASSERT_TRUE(m.pool.waitForAcceptedNoneRejected(1)) << refused(m);
    m.client->stop();
    for (const auto& submit : m.pool.pool().requests("mining.submit")) {
        EXPECT_EQ(submit.message.get("params").at(1).asString(), "job-a");
    }
}

TEST(EquihashClient, RequestLines)
{
    Mining m;
    m.start(1);
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    ASSERT_TRUE(m.pool.waitForAcceptedNoneRejected(1)) << refused(m);
    m.client->stop();

    const auto subscribes = m.pool.pool().requests("mining.subscribe");
    ASSERT_EQ(subscribes.size(), 1u);
    EXPECT_EQ(subscribes[0].line,
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"mining.subscribe\",\"params\":["
              "\"OrvantaXDeb-gui/1.2.3\",null,\"127.0.0.1\",\""
                  + std::to_string(m.pool.port()) + "\"]}");
    const auto authorizes = m.pool.pool().requests("mining.authorize");
    ASSERT_EQ(authorizes.size(), 1u);
    EXPECT_EQ(authorizes[0].line,
              "{\"id\":\"2\",\"jsonrpc\":\"2.0\",\"method\":\"mining.authorize\",\"params\":["
              "\"miner@example.com\",\"x\"]}");

    const auto submits = m.pool.pool().requests("mining.submit");
    ASSERT_FALSE(submits.empty());
    const auto job = FakeEquihashPool::makeJob("job-a");
    const std::string prefix = "{\"id\":\"3\",\"jsonrpc\":\"2.0\",\"method\":\"mining.submit\",\"params\":["
                               "\"miner@example.com\",\"job-a\",\""
        + job.time + "\",\"";
    EXPECT_EQ(submits[0].line.rfind(prefix, 0), 0u) << submits[0].line;
    const auto& p = submits[0].message.get("params");
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p.at(3).asString().size(), 56u) << "28 bytes behind a 4-byte extra nonce";
    EXPECT_EQ(p.at(4).asString().size(), 2694u);
    EXPECT_EQ(p.at(4).asString().substr(0, 6), "fd4005");
}

TEST(EquihashClient, MalformedNotificationsAsThePoolSendsThem)
{
    Mining m(false);
    m.start(1);
    ASSERT_EQ(m.loginAnswer(), "Login successful");

    // Targets far too hard for a share, so the extra-nonce job mined meanwhile sends nothing.
    const auto target = [](const char* first16) { return JsonValue(first16 + std::string(48, '0')); };
    struct Case
    {
        const char* name;
        JsonValue params;
        std::string stderrText;
        uint64_t difficulty; // afterwards; 0: unchanged
    };
    const Case cases[] = {
        {"two targets: the first is used", params({target("0000000100000000"), target("0000000200000000")}),
         "Invalid set target\n", 4294967295u},
        {"no target at all", params({}), "Invalid set target\n", 0},
        {"target of the wrong length", params({JsonValue("ffff")}), "Invalid target size\n", 0},
        {"target as a number", params({JsonValue(5)}), "", 0},
        {"one target", params({target("0000000200000000")}), "", 2147483647u},
    };
    // A target that differs from the one in force: once it shows, everything before it was read.
    const JsonValue sync[] = {target("0000000400000000"), target("0000000800000000")};
    const uint64_t syncDifficulty[] = {1073741823u, 536870911u};
    size_t round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture captured;
        m.pool.pool().notify("mining.set_target", c.params);
        if (c.difficulty != 0) {
            EXPECT_TRUE(eventually([&] { return m.client->difficulty() == c.difficulty; }, 5000ms));
        }
        const size_t k = round++ % 2;
        m.pool.pool().notify("mining.set_target", params({sync[k]}));
        EXPECT_TRUE(eventually([&] { return m.client->difficulty() == syncDifficulty[k]; }, 5000ms));
        EXPECT_EQ(captured.text(), c.stderrText);
    }
    EXPECT_EQ(m.log.count(spdlog::level::warn, "Dropped a pool message: JsonValue type is not STRING"), 1u);
    EXPECT_EQ(m.pool.pool().requests().size(), 2u) << "nothing is sent in answer";

    // Jobs: observed through the shares the single worker sends once mining starts on them.
    auto good = FakeEquihashPool::makeJob("job-9");
    JsonValue nine = FakeEquihashPool::notifyParams(good);
    nine.asArray().emplace_back("extra");
    StderrCapture captured;
    m.pool.pool().notify("mining.notify", nine);
    auto numberTime = FakeEquihashPool::notifyParams(FakeEquihashPool::makeJob("job-number-time"));
    numberTime.asArray()[5] = JsonValue(12345);
    m.pool.pool().notify("mining.notify", numberTime);
    auto shortJob = FakeEquihashPool::notifyParams(FakeEquihashPool::makeJob("job-short"));
    shortJob.asArray().resize(6);
    m.pool.pool().notify("mining.notify", shortJob);
    // The pool's own record of the job, for the checks on the shares, and its target.
    m.pool.setInitialWork(FakeEquihashPool::EasyTarget, good);
    m.pool.pushTarget(FakeEquihashPool::EasyTarget);
    ASSERT_TRUE(m.pool.waitForAcceptedNoneRejected(1)) << refused(m);
    EXPECT_EQ(captured.text(), "Invalid notify notification\nInvalid notify notification\n");
    m.client->stop();
    for (const auto& share : m.pool.acceptedShares()) {
        EXPECT_EQ(share.jobId, "job-9");
    }
    EXPECT_EQ(m.pool.rejections(), std::vector<std::string>());
    EXPECT_EQ(m.log.count(spdlog::level::warn, "Dropped a pool message: JsonValue type is not STRING"), 2u);
}

// Pools that leave out the clean-jobs flag send seven parameters: the job is still mined.
TEST(EquihashClient, SevenParameterJobIsMined)
{
    Mining m(false);
    m.start(1);
    ASSERT_EQ(m.loginAnswer(), "Login successful");
    const auto job = FakeEquihashPool::makeJob("job-seven");
    JsonValue seven = FakeEquihashPool::notifyParams(job);
    seven.asArray().resize(7);
    StderrCapture captured;
    m.pool.pool().notify("mining.notify", seven);
    m.pool.setInitialWork(FakeEquihashPool::EasyTarget, job);
    m.pool.pushTarget(FakeEquihashPool::EasyTarget);
    ASSERT_TRUE(m.pool.waitForAcceptedNoneRejected(1)) << refused(m);
    EXPECT_EQ(captured.text(), "Invalid notify notification\n");
    m.client->stop();
    for (const auto& share : m.pool.acceptedShares()) {
        EXPECT_EQ(share.jobId, "job-seven");
    }
}

TEST(EquihashClient, SubscriptionAndAuthorizationRefusals)
{
    struct Case
    {
        const char* name;
        std::function<void(FakePool&, const FakePool::Request&)> subscribe;
        std::function<void(FakePool&, const FakePool::Request&)> authorize;
        const char* stderrText;
        size_t requests; // the client sends
        const char* refusal = nullptr; // logged at error level
    };
    const auto goodSubscribe = [](FakePool& pool, const FakePool::Request& r) {
        pool.reply(r, params({JsonValue("s1"), JsonValue("0a0b")}));
    };
    const Case cases[] = {
        {"subscribe error", [](FakePool& pool, const FakePool::Request& r) { pool.replyError(r, 20, "no"); }, nullptr,
         "Subscribtion error\n", 1},
        {"one element", [](FakePool& pool, const FakePool::Request& r) { pool.reply(r, params({JsonValue("s1")})); },
         nullptr, "", 1},
        {"three elements",
         [](FakePool& pool, const FakePool::Request& r) {
             pool.reply(r, params({JsonValue("s1"), JsonValue("0a0b"), JsonValue("x")}));
         },
         nullptr, "", 1},
        // A refusal ends the connection, and the miner says so as it stops.
        {"authorize false", goodSubscribe,
         [](FakePool& pool, const FakePool::Request& r) { pool.reply(r, JsonValue(false)); }, "Stopping miner...\n", 2,
         "Login refused: result false"},
        {"authorize error", goodSubscribe,
         [](FakePool& pool, const FakePool::Request& r) { pool.replyError(r, 24, "unauthorized"); },
         "Stopping miner...\n", 2, "Login refused: unauthorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mining m(false);
        m.pool.pool().on("mining.subscribe", c.subscribe);
        if (c.authorize) {
            m.pool.pool().on("mining.authorize", c.authorize);
        }
        StderrCapture captured;
        m.start(1);
        ASSERT_TRUE(m.pool.pool().waitForRequests(c.requests));
        std::this_thread::sleep_for(200ms);
        if (c.refusal) {
            ASSERT_TRUE(eventually([&] { return m.client->state() == "disconnected"; }));
        }
        EXPECT_EQ(captured.text(), c.stderrText);
        EXPECT_EQ(m.pool.pool().requests().size(), c.requests);
        EXPECT_EQ(m.log.count(spdlog::level::info, "Login successful"), 0u);
        if (c.refusal) {
            ASSERT_EQ(m.loginAnswer(), c.refusal);
            EXPECT_EQ(m.log.count(spdlog::level::err, c.refusal), 1u);
            // A refused login ends the connection with the pool's reason kept, so that the coin
            // tries it again at its pace.
            EXPECT_TRUE(eventually([&] { return m.client->state() == "disconnected"; }));
            EXPECT_EQ("Login refused: " + m.client->lastError(), c.refusal);
        } else {
            EXPECT_EQ(m.client->state(), "running") << "the connection stays up without work";
        }
        m.client->stop();
        EXPECT_TRUE(m.pool.pool().requests("mining.submit").empty());
    }
}

TEST(EquihashClient, DisconnectAndRecommendedThreads)
{
    Mining m(false);
    m.start(1);
    ASSERT_TRUE(m.pool.pool().waitForRequests(2));
    m.dropConnectionAndExpectStopped();
    m.client->stop();

    EXPECT_EQ(m.client->recommendedThreads(), std::thread::hardware_concurrency());
}
