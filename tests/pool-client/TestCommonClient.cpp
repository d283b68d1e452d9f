#include "CommonClient.h"
#include "EngineLogCapture.h"
#include "FakeCryptoNightPool.h"
#include "FakeMiner.h"
#include "FakeNameServer.h"
#include "FakePool.h"
#include "UnansweringAddress.h"
#include "UnexpectedVariantException.h"
#include "WaitLimit.h"
#include "miner/CryptoNight/CryptoNightClient.h"
#include "miner/CryptoNight/CryptoNightMiner.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <list>
#include <thread>

namespace {

using namespace std::chrono_literals;

static_assert(CommonClient::DefaultRequestTimeout == std::chrono::seconds(60), "pools get a minute to answer");
static_assert(CommonClient::DefaultConnectTimeout == std::chrono::seconds(10), "an address gets ten seconds to accept");

// Polls for a condition that the client reaches on its own thread.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5000ms)
{
    const auto deadline = std::chrono::steady_clock::now() + EngineTest::waitLimit(timeout);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A protocol client in its smallest form: it logs in on connect and reads the answer as a stratum
// authorization, offers "job" notifications to its miner, counts "submit" answers and records
// everything it is given.
class TestClient : public CommonClient
{
public:
    struct Response
    {
        std::string id;
        std::string method;
    };

    TestClient(const std::string& host, unsigned short port, const EngineLogCapture& log)
        : CommonClient(host, port, "test", "1.0", log.logger())
    {
        auto owned = std::make_unique<FakeMiner>([this](ShareMap&& share) { submit(std::move(share)); });
        fakeMiner = owned.get();
        m_miner = std::move(owned);
    }
    ~TestClient() override { stop(); }

    using CommonClient::sendRequest;
    unsigned long recommendedThreads() override { return 1; }

    std::vector<std::string> notifications() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notifications;
    }
    std::vector<Response> responses() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_responses;
    }
    size_t pendingShareCount()
    {
        std::lock_guard<std::mutex> lock(m_requestMutex);
        return m_pendingDifficulties.size();
    }

    FakeMiner* fakeMiner = nullptr;

protected:
    void onConnected() override
    {
        JsonValue params(JsonValue::OBJECT);
        params.set("agent", JsonValue(userAgent()));
        params.set("login", JsonValue("user"));
        sendRequest("login", std::move(params));
    }

    void processNotification(const JsonValue& message) override
    {
        const std::string& method = message.get("method").asString();
        if (method == "job")
            offerJob({{"job_id", message.get("params").get("job_id").asString()}});
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notifications.push_back(method);
    }

    void processResponse(const std::string& id, const std::string& method, const JsonValue& message) override
    {
        if (method == "login")
            processAuthorizeAnswer(message);
        if (method == "submit")
            processSubmitResponse(message, id);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_responses.push_back({id, method});
    }

private:
    void submit(ShareMap&& share)
    {
        JsonValue params(JsonValue::OBJECT);
        params.set("job_id", JsonValue(share.at("job_id")));
        params.set("nonce", JsonValue(share.at("nonce")));
        sendShareRequest("submit", std::move(params), share.at("diff"));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_notifications;
    std::vector<Response> m_responses;
};

class CommonClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        pool.on("login", [](FakePool& p, const FakePool::Request& r) { p.reply(r, JsonValue(true)); });
        client = std::make_unique<TestClient>(pool.host(), pool.port(), log);
    }

    std::string state() { return client->state(); }
    bool reaches(const std::string& wanted)
    {
        return eventually([&] { return client->state() == wanted; });
    }

    // Starts a processor client and waits for its login line.
    void startAndLogin(std::promise<void>& done, bool verbose = false)
    {
        const size_t before = pool.requests("login").size();
        client->start(1, {}, verbose, done);
        ASSERT_TRUE(reaches("running"));
        ASSERT_TRUE(eventually([&] { return pool.requests("login").size() > before; }));
    }

    // A fresh promise for every start; they outlive the client, whose thread fulfils them.
    std::promise<void>& promise()
    {
        promises.emplace_back();
        return promises.back();
    }

    // Outlives the clients, whose lookups may still be on their way out.
    FakeNameServer names;
    EngineLogCapture log;
    FakePool pool;
    std::promise<void> done;
    std::list<std::promise<void>> promises;
    std::unique_ptr<TestClient> client;
};

TEST_F(CommonClientTest, FreshClientIsStopped)
{
    EXPECT_EQ(state(), "stopped");
    EXPECT_EQ(client->secondsSinceLastShare(), -1);
    EXPECT_EQ(client->lastError(), "");
    const auto workers = client->workerStatuses();
    EXPECT_TRUE(workers.first.empty());
    EXPECT_TRUE(workers.second.empty());
    EXPECT_EQ(client->minerStatus(), (std::pair<uint64_t, std::string>(0, "stopped")));
}

TEST_F(CommonClientTest, RefusesStartsWithoutWorkersOrWhileActive)
{
    try {
        client->start(0, {}, false, done);
        ADD_FAILURE() << "started without workers";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No workers have been set\n");
    }
    EXPECT_EQ(state(), "stopped");

    startAndLogin(done);
    try {
        client->start(1, {}, false, promise());
        ADD_FAILURE() << "started twice";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Already running");
    }
    EXPECT_EQ(state(), "running");
}

TEST_F(CommonClientTest, WritesRequestLinesWithIdsCountedPerConnection)
{
    startAndLogin(done);
    EXPECT_EQ(log.count(spdlog::level::info, "Waiting connection ..."), 1u);
    EXPECT_EQ(pool.requests()[0].line,
              "{\"id\":\"1\",\"jsonrpc\":\"2.0\",\"method\":\"login\","
              "\"params\":{\"agent\":\"OrvantaXDeb-test/1.0\",\"login\":\"user\"}}");

    JsonValue params(JsonValue::ARRAY);
    params.append(JsonValue(1));
    EXPECT_EQ(client->sendRequest("first", std::move(params)), "2");
    EXPECT_EQ(client->sendRequest("second", JsonValue(JsonValue::OBJECT)), "3");
    ASSERT_TRUE(pool.waitForRequests(3));
    EXPECT_EQ(pool.requests()[1].line, "{\"id\":\"2\",\"jsonrpc\":\"2.0\",\"method\":\"first\",\"params\":[1]}");
    EXPECT_EQ(pool.requests()[2].line, "{\"id\":\"3\",\"jsonrpc\":\"2.0\",\"method\":\"second\",\"params\":{}}");

    pool.drop();
    ASSERT_TRUE(reaches("disconnected"));
    startAndLogin(promise());
    const auto logins = pool.requests("login");
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_EQ(logins[1].id, "1");
    EXPECT_EQ(logins[1].connection, 1u);
}

TEST_F(CommonClientTest, TellsAnswersFromNotificationsAndDropsMalformedLines)
{
    pool.on("ping", [](FakePool& p, const FakePool::Request& r) { p.reply(r, JsonValue("pong")); });
    startAndLogin(done);
    EXPECT_EQ(client->sendRequest("ping", JsonValue(JsonValue::ARRAY)), "2");
    EXPECT_EQ(client->sendRequest("wait", JsonValue(JsonValue::ARRAY)), "3"); // no answer yet
    ASSERT_TRUE(eventually([&] { return client->responses().size() == 2; })); // the login and the ping

    const char* lines[] = {
        "{\"method\":\"n1\",\"params\":[]}",
        "{\"id\":null,\"method\":\"n2\"}",
        "{\"id\":3,\"result\":true}", // numeric id: dropped, request 3 stays pending
        "[1,2]", // not an object
        "garbage", // not JSON
        "", // empty line: skipped
        "{\"id\":\"99\",\"result\":1}", // not pending: ignored
        "{\"id\":\"2\",\"result\":\"again\"}", // answered before: ignored
        "{\"id\":\"3\",\"result\":true}", // request 3 is still pending
        "{\"method\":\"end\"}",
    };
    for (const char* line : lines)
        pool.sendLine(line);
    ASSERT_TRUE(eventually([&] { return client->notifications().size() == 3; }));

    EXPECT_EQ(client->notifications(), (std::vector<std::string>{"n1", "n2", "end"}));
    const auto responses = client->responses();
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[0].method, "login");
    EXPECT_EQ(responses[1].id, "2");
    EXPECT_EQ(responses[1].method, "ping");
    EXPECT_EQ(responses[2].id, "3");
    EXPECT_EQ(responses[2].method, "wait");
    EXPECT_EQ(state(), "running");
    EXPECT_EQ(log.count(spdlog::level::warn, "Dropped a pool message"), 3u);
}

TEST_F(CommonClientTest, ReadsBurstsAndSplitLines)
{
    startAndLogin(done);
    pool.send("{\"method\":\"a\"}\n{\"method\":\"b\"}\n{\"meth");
    pool.send("od\":\"c\"}\r\n");
    // A bounded line may still be large.
    pool.sendLine("{\"method\":\"big\",\"params\":[\"" + std::string(CommonClient::MaxLineLength / 2, 'x') + "\"]}");
    ASSERT_TRUE(eventually([&] { return client->notifications().size() == 4; }));
    EXPECT_EQ(client->notifications(), (std::vector<std::string>{"a", "b", "c", "big"}));
}

TEST_F(CommonClientTest, CountsShareAnswers)
{
    // Answers by nonce: a null error, no error member, an error object.
    // Answers by nonce: a null error, no error member, then errors as an object, a text and an
    // array, each of which refuses the share.
    pool.on("submit", [](FakePool& p, const FakePool::Request& r) {
        const std::string nonce = r.message.get("params").get("nonce").asString();
        if (nonce == "1")
            p.reply(r, JsonValue("OK"));
        else if (nonce == "2")
            p.send(r.connection, "{\"id\":\"" + r.id + "\",\"result\":\"OK\"}\n");
        else if (nonce == "3")
            p.replyError(r, -1, "Low difficulty share");
        else if (nonce == "4")
            p.answer(r, "\"error\":\"Low difficulty share\",\"result\":null");
        else
            p.answer(r, "\"error\":[23,\"Low difficulty share\",null],\"result\":null");
    });
    for (const bool verbose : {false, true}) {
        startAndLogin(promise(), verbose);
        const size_t before = pool.requests("submit").size();
        for (const char* nonce : {"1", "2", "3", "4", "5"})
            client->fakeMiner->submit({{"job_id", "j"}, {"nonce", nonce}, {"result", "r"}, {"diff", "7"}});
        ASSERT_TRUE(eventually([&] { return client->acceptedShares() + client->rejectedShares() == 5; }));
        EXPECT_EQ(client->acceptedShares(), 2);
        EXPECT_EQ(client->rejectedShares(), 3);
        EXPECT_EQ(client->secondsSinceLastShare(), 0);
        EXPECT_EQ(client->pendingShareCount(), 0u);
        EXPECT_EQ(
            pool.requests("submit")[before].line,
            "{\"id\":\"2\",\"jsonrpc\":\"2.0\",\"method\":\"submit\",\"params\":{\"job_id\":\"j\",\"nonce\":\"1\"}}");

        client->stop();
        EXPECT_EQ(state(), "stopped");
        EXPECT_EQ(client->acceptedShares(), 0);
        EXPECT_EQ(client->rejectedShares(), 0);
        EXPECT_EQ(client->secondsSinceLastShare(), -1);
    }
    EXPECT_EQ(log.count(spdlog::level::info, "Share Accepted!"), 4u);
    EXPECT_EQ(log.count(spdlog::level::info, "Share Accepted! (diff=7)"), 2u);
    EXPECT_EQ(log.count(spdlog::level::err, "Share Rejected, Low difficulty share"), 2u);
    EXPECT_EQ(log.count(spdlog::level::err, "Share Rejected, [23,\"Low difficulty share\",null]"), 1u);
}

TEST_F(CommonClientTest, LoginAnswerDecidesWhetherJobsReachTheMiner)
{
    struct Row
    {
        const char* name;
        const char* answer;
        const char* refusal; // null when the login is accepted
        bool logged; // whether the refusal gets a line of its own: a reason repeated within the minute does not
    };
    const Row rows[] = {
        {"result", "\"result\":true", nullptr, false},
        {"null error", "\"error\":null,\"result\":true", nullptr, false},
        {"result false", "\"error\":null,\"result\":false", "result false", true},
        {"error object", "\"error\":{\"code\":24,\"message\":\"Unauthorized worker\"},\"result\":null",
         "Unauthorized worker", true},
        {"error beside true", "\"error\":{\"code\":-1,\"message\":\"Banned\"},\"result\":true", "Banned", true},
        {"error text", "\"error\":\"Unauthorized worker\",\"result\":null", "Unauthorized worker", false},
        {"error array", "\"error\":[24,\"Unauthorized worker\",null],\"result\":null",
         "[24,\"Unauthorized worker\",null]", true},
        // Only a result of true accepts: anything else would leave the coin green at 0 H/s.
        {"result null", "\"error\":null,\"result\":null", "result null", true},
        {"no result", "\"error\":null", "result null", false},
        {"result text", "\"error\":null,\"result\":\"OK\"", "result \"OK\"", true},
        {"result number", "\"result\":1", "result 1", true},
        {"result object", "\"result\":{\"status\":\"OK\"}", "result {\"status\":\"OK\"}", true},
        // Started again after the refusals without a stop: the accepted login clears the last one.
        {"accepted after refusals", "\"result\":true", nullptr, false},
    };
    std::atomic<const Row*> current{nullptr};
    pool.on("login", [&](FakePool& p, const FakePool::Request& r) { p.answer(r, current.load()->answer); });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        current = &row;
        const size_t refusals = log.count(spdlog::level::err, "Login refused");
        const std::string reason = std::string("Login refused: ") + (row.refusal ? row.refusal : "");
        const size_t reasons = log.count(spdlog::level::err, reason);
        const size_t jobs = client->fakeMiner->jobs().size();
        const size_t answers = client->responses().size();
        const size_t stops = client->fakeMiner->stopCount();
        // A refusal may end the connection before "running" is seen: wait on the answer.
        client->start(1, {}, false, promise());
        ASSERT_TRUE(eventually([&] { return client->responses().size() > answers; }));
        if (row.refusal) {
            // The refusal ends the connection, so that the coin tries again at its pace, and is
            // kept as the client's last error until a login is accepted.
            ASSERT_TRUE(reaches("disconnected"));
            EXPECT_EQ(client->lastError(), row.refusal);
            EXPECT_EQ(client->fakeMiner->jobs().size(), jobs);
            EXPECT_EQ(client->fakeMiner->stopCount(), stops + 1);
            EXPECT_EQ(log.count(spdlog::level::err, "Login refused"), refusals + (row.logged ? 1 : 0));
            EXPECT_EQ(log.count(spdlog::level::err, reason), reasons + (row.logged ? 1 : 0));
            continue;
        }
        JsonValue job(JsonValue::OBJECT);
        job.set("job_id", JsonValue(row.name));
        const size_t notifications = client->notifications().size();
        pool.notify("job", std::move(job));
        ASSERT_TRUE(eventually([&] { return client->notifications().size() > notifications; }));
        ASSERT_EQ(client->fakeMiner->jobs().size(), jobs + 1);
        EXPECT_EQ(client->fakeMiner->jobs().back().at("job_id"), row.name);
        EXPECT_EQ(log.count(spdlog::level::err, "Login refused"), refusals);
        EXPECT_EQ(client->lastError(), "");
        EXPECT_EQ(state(), "running");
        client->stop();
    }
}

// The coin reads the last error on its own thread while the client thread writes it.
TEST_F(CommonClientTest, LastErrorIsReadWhileTheRefusalIsWritten)
{
    pool.on("login", [](FakePool& p, const FakePool::Request& r) { p.replyError(r, 27, "Unknown wallet 4Bq"); });
    std::atomic<bool> seen{false};
    std::thread coin([&] { seen = eventually([&] { return client->lastError() == "Unknown wallet 4Bq"; }); });
    client->start(1, {}, false, done);
    coin.join();
    EXPECT_TRUE(seen.load());
    EXPECT_TRUE(reaches("disconnected"));
}

// The coin reads the connection's failure every poll while the client thread's lookup fails.
TEST_F(CommonClientTest, ConnectionErrorIsReadWhileAFailedLookupWritesIt)
{
    client->setNameLookup(names.lookup());
    names.fail("resolve: Host not found (authoritative)");
    std::atomic<bool> seen{false};
    std::thread coin([&] {
        seen = eventually([&] { return client->connectionError() == "resolve: Host not found (authoritative)"; });
    });
    client->start(1, {}, false, promise());
    coin.join();
    EXPECT_TRUE(seen.load());
    EXPECT_TRUE(reaches("disconnected"));
}

TEST_F(CommonClientTest, StopForgetsTheRefusal)
{
    pool.on("login", [](FakePool& p, const FakePool::Request& r) { p.replyError(r, -1, "Invalid address"); });
    client->start(1, {}, false, done);
    ASSERT_TRUE(reaches("disconnected"));
    EXPECT_EQ(client->lastError(), "Invalid address");
    client->stop();
    EXPECT_EQ(client->lastError(), "");
}

// At the first start and at each start after a connection ended (lost, or stopped): a share found
// while the name is looked up is dropped with one line, and the attempt goes on.
TEST_F(CommonClientTest, ShareFoundBeforeTheConnectionIsUpIsDroppedWithOneLine)
{
    client->setNameLookup(names.lookup());
    const char* const starts[] = {"first", "after a lost connection", "after a stop"};
    size_t losses = 0;
    for (size_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(starts[round]);
        const std::string tag = std::to_string(round);
        names.hang();
        client->start(1, {}, false, promise());
        ASSERT_TRUE(names.waitForLookups(round + 1));
        ASSERT_EQ(state(), "connecting");
        // The last connection's unanswered share may still be counted.
        const size_t pending = client->pendingShareCount();
        client->fakeMiner->submit({{"job_id", "old-" + tag}, {"nonce", "0000000" + tag}, {"diff", "5" + tag}});
        ASSERT_TRUE(
            eventually([&] { return log.count(spdlog::level::warn, "Dropped a \"submit\" request") == round + 1; }));
        EXPECT_EQ(client->pendingShareCount(), pending);

        names.answer(pool.host(), pool.port());
        ASSERT_TRUE(reaches("running"));
        ASSERT_TRUE(eventually([&] { return client->responses().size() == round + 1; }));
        client->fakeMiner->submit({{"job_id", "new-" + tag}, {"nonce", "0000010" + tag}, {"diff", "6" + tag}});
        ASSERT_TRUE(eventually([&] { return pool.requests("submit").size() == round + 1; }));
        EXPECT_EQ(pool.requests("submit").back().message.get("params").get("job_id").asString(), "new-" + tag);
        EXPECT_EQ(state(), "running");
        EXPECT_EQ(log.count(spdlog::level::warn, "Connection lost"), losses);
        EXPECT_EQ(log.count(spdlog::level::warn, "Dropped a"), round + 1);
        if (round == 0) {
            pool.drop();
            ASSERT_TRUE(reaches("disconnected"));
            EXPECT_EQ(log.count(spdlog::level::warn, "Connection lost"), ++losses);
        } else {
            client->stop();
            ASSERT_TRUE(reaches("stopped"));
        }
    }
}

TEST_F(CommonClientTest, JobsOfALostConnectionAreNeverMined)
{
    // The second connection's login goes unanswered.
    pool.on("login", [](FakePool& p, const FakePool::Request& r) {
        if (r.connection != 1)
            p.reply(r, JsonValue(true));
    });
    const auto offer = [&](const std::string& id) {
        JsonValue job(JsonValue::OBJECT);
        job.set("job_id", JsonValue(id));
        const size_t notifications = client->notifications().size();
        pool.notify("job", std::move(job));
        EXPECT_TRUE(eventually([&] { return client->notifications().size() > notifications; }));
    };
    const auto minedJobs = [&] {
        std::vector<std::string> ids;
        for (const JobMap& job : client->fakeMiner->jobs())
            ids.push_back(job.at("job_id"));
        return ids;
    };

    startAndLogin(done);
    ASSERT_TRUE(eventually([&] { return client->responses().size() == 1; }));
    offer("first");
    pool.drop();
    ASSERT_TRUE(reaches("disconnected"));

    startAndLogin(promise());
    offer("held");
    EXPECT_EQ(minedJobs(), (std::vector<std::string>{"first"})) << "a job reached the miner before the login's answer";
    pool.drop();
    ASSERT_TRUE(reaches("disconnected"));

    startAndLogin(promise());
    ASSERT_TRUE(eventually([&] { return client->responses().size() == 2; }));
    offer("third");
    EXPECT_EQ(minedJobs(), (std::vector<std::string>{"first", "third"})) << "a lost connection's job outlived it";
}

TEST_F(CommonClientTest, UnresolvableHostEndsDisconnected)
{
    // An empty label fails inside the resolver without a name-server query.
    TestClient lost("pool..invalid", pool.port(), log);
    lost.start(1, {}, false, done);
    ASSERT_TRUE(eventually([&] { return lost.state() == "disconnected"; }));
    EXPECT_EQ(done.get_future().wait_for(EngineTest::waitLimit(5s)), std::future_status::ready);
    // The miner waited for the name as it waits for the connect, and stopped with the failure.
    EXPECT_EQ(lost.fakeMiner->stopCount(), lost.fakeMiner->startCount());
    ASSERT_EQ(log.count(spdlog::level::err), 1u);
    const auto errors = log.lines();
    EXPECT_EQ(errors.back().level, spdlog::level::err);
    EXPECT_EQ(errors.back().text.rfind("Error occured while starting client: resolve", 0), 0u) << errors.back().text;
    // Kept for the coin to show, until a stop.
    EXPECT_EQ(lost.connectionError().rfind("resolve", 0), 0u) << lost.connectionError();
    lost.stop();
    EXPECT_EQ(lost.connectionError(), "");

    // Also when the start after the failed lookup fails in its miner: that stop finds the client
    // stopped already.
    std::promise<void> second;
    lost.start(1, {}, false, second);
    ASSERT_TRUE(eventually([&] { return lost.state() == "disconnected"; }));
    ASSERT_NE(lost.connectionError(), "");
    lost.fakeMiner->setStartError("no such device");
    std::promise<void> third;
    lost.start(1, {}, false, third);
    ASSERT_EQ(lost.state(), "stopped");
    lost.stop();
    EXPECT_EQ(lost.connectionError(), "");
}

TEST_F(CommonClientTest, RefusedConnectionEndsDisconnected)
{
    unsigned short closedPort = 0;
    {
        FakePool gone;
        closedPort = gone.port();
    }
    TestClient refused(pool.host(), closedPort, log);
    refused.start(1, {}, false, done);
    ASSERT_TRUE(eventually([&] { return refused.state() == "disconnected"; }));
    EXPECT_EQ(log.count(spdlog::level::warn), 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "Cannot connect to 127.0.0.1:"), 1u);
    EXPECT_EQ(refused.connectionError().rfind("Cannot connect to 127.0.0.1:" + std::to_string(closedPort) + ": ", 0),
              0u)
        << refused.connectionError();
}

TEST_F(CommonClientTest, PeerCloseEndsDisconnectedAndKeepsCounters)
{
    pool.on("submit", [](FakePool& p, const FakePool::Request& r) { p.reply(r, JsonValue("OK")); });
    startAndLogin(done);
    client->fakeMiner->submit({{"job_id", "j"}, {"nonce", "1"}, {"result", "r"}, {"diff", "7"}});
    ASSERT_TRUE(eventually([&] { return client->acceptedShares() == 1; }));
    const size_t warningsBefore = log.count(spdlog::level::warn);

    pool.drop();
    ASSERT_TRUE(reaches("disconnected"));
    EXPECT_EQ(log.count(spdlog::level::warn) - warningsBefore, 1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "Connection lost"), 1u);
    EXPECT_EQ(client->acceptedShares(), 1);
    EXPECT_EQ(client->fakeMiner->stopCount(), 1);
    EXPECT_EQ(client->minerStatus().second, "stopped");
    EXPECT_EQ(done.get_future().wait_for(EngineTest::waitLimit(5s)), std::future_status::ready);

    client->stop();
    EXPECT_EQ(state(), "stopped");
    EXPECT_EQ(client->acceptedShares(), 0);
    EXPECT_EQ(client->secondsSinceLastShare(), -1);
}

TEST_F(CommonClientTest, SilentPoolTimesOut)
{
    client->setRequestTimeout(200ms);
    pool.setSilent(true);
    startAndLogin(done);
    ASSERT_TRUE(reaches("disconnected"));
    EXPECT_EQ(log.count(spdlog::level::warn, "No answer from the pool"), 1u);
    EXPECT_EQ(pool.connectionCount(), 1u);
    EXPECT_TRUE(pool.waitForClosed(1));
}

TEST_F(CommonClientTest, UnansweredShareTimesOutWhileNewerOnesKeepGoingOut)
{
    // The pool takes the login but never answers a share. The time-out counts from the oldest
    // unanswered request: shares going out every few milliseconds must not keep it alive.
    pool.on("login", [](FakePool& p, const FakePool::Request& r) { p.reply(r, JsonValue(true)); });
    client->setRequestTimeout(500ms);
    startAndLogin(done);
    ASSERT_TRUE(eventually([&] { return client->responses().size() == 1; }));

    const auto deadline = std::chrono::steady_clock::now() + EngineTest::waitLimit(5s);
    int sent = 0;
    while (state() != "disconnected" && std::chrono::steady_clock::now() < deadline) {
        const std::string nonce = std::to_string(++sent);
        client->fakeMiner->submit({{"job_id", "j"}, {"nonce", nonce}, {"result", "r"}, {"diff", "7"}});
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(state(), "disconnected") << sent << " shares went out, none answered, and the pool was never left";
    EXPECT_EQ(log.count(spdlog::level::warn, "No answer from the pool"), 1u);
    EXPECT_TRUE(pool.waitForClosed(1));
}

TEST_F(CommonClientTest, LoneShareAfterTheLoginTimesOutWithNothingMoreWritten)
{
    // A login, one share, then silence. The timer set at the login's write wakes while the share
    // is still young, and no later write sets it again: the wake itself must.
    const auto Timeout = EngineTest::waitLimit(300ms);
    client->setRequestTimeout(Timeout);
    startAndLogin(done);
    ASSERT_TRUE(eventually([&] { return client->responses().size() == 1; }));
    client->fakeMiner->submit({{"job_id", "j"}, {"nonce", "1"}, {"result", "r"}, {"diff", "7"}});
    ASSERT_TRUE(pool.waitForRequests(2));

    ASSERT_TRUE(reaches("disconnected")) << "an unanswered share kept the connection";
    EXPECT_EQ(log.count(spdlog::level::warn, "No answer from the pool"), 1u);
    EXPECT_TRUE(pool.waitForClosed(1));
}

TEST_F(CommonClientTest, AnsweredRequestsLeaveTheTimeOut)
{
    // Every request is answered at once: however many time-outs pass, the connection stays.
    pool.on("submit", [](FakePool& p, const FakePool::Request& r) { p.reply(r, JsonValue("OK")); });
    constexpr auto Timeout = 100ms;
    client->setRequestTimeout(Timeout);
    startAndLogin(done);
    ASSERT_TRUE(eventually([&] { return client->responses().size() == 1; }));

    const auto until = std::chrono::steady_clock::now() + 5 * Timeout;
    int answered = 0;
    while (std::chrono::steady_clock::now() < until && state() == "running") {
        const std::string nonce = std::to_string(++answered);
        client->fakeMiner->submit({{"job_id", "j"}, {"nonce", nonce}, {"result", "r"}, {"diff", "7"}});
        ASSERT_TRUE(eventually([&] { return client->acceptedShares() == answered || state() != "running"; }));
    }
    EXPECT_EQ(state(), "running") << "left after " << answered << " answered shares";
    EXPECT_EQ(log.count(spdlog::level::warn, "No answer from the pool"), 0u);
    EXPECT_EQ(pool.connectionCount(), 1u);
    EXPECT_EQ(pool.closedCount(), 0u);
}

TEST_F(CommonClientTest, SilentNameServerHoldsNeitherStartNorStop)
{
    client->setNameLookup(names.lookup());
    names.hang();
    auto started = std::async(std::launch::async, [this] { client->start(1, {}, false, done); });
    const bool returned = started.wait_for(EngineTest::waitLimit(10s)) == std::future_status::ready;
    if (!returned)
        names.fail("released by the test");
    ASSERT_TRUE(returned) << "start waited for the name server";
    ASSERT_TRUE(names.waitForLookups(1));
    EXPECT_EQ(state(), "connecting");

    auto stopped = std::async(std::launch::async, [this] { client->stop(); });
    ASSERT_EQ(stopped.wait_for(EngineTest::waitLimit(10s)), std::future_status::ready) << "stop waited for it";
    EXPECT_EQ(state(), "stopped");
    EXPECT_EQ(client->fakeMiner->stopCount(), 1);

    // Started again while the first lookup still hangs: its answer serves the new start.
    client->start(1, {}, false, promise());
    names.answer(pool.host(), pool.port());
    ASSERT_TRUE(reaches("running"));
    ASSERT_TRUE(pool.waitForRequests(1));
    EXPECT_EQ(names.lookupCount(), 1u);
    EXPECT_EQ(pool.connectionCount(), 1u);
}

TEST_F(CommonClientTest, FailedLookupEndsDisconnectedUntilTheNameAnswers)
{
    client->setNameLookup(names.lookup());
    names.fail("resolve: Host not found (authoritative)");
    // As the coin does: every start that ends disconnected is made again.
    for (size_t round = 1; round <= 2; ++round) {
        client->start(1, {}, false, promise());
        ASSERT_TRUE(reaches("disconnected"));
        EXPECT_EQ(names.lookupCount(), round);
        EXPECT_EQ(log.count(spdlog::level::err, "Error occured while starting client: resolve: Host not found"), round);
        EXPECT_EQ(client->fakeMiner->stopCount(), client->fakeMiner->startCount()) << "mining without a pool";
        EXPECT_EQ(client->connectionError(), "resolve: Host not found (authoritative)");
    }
    EXPECT_EQ(pool.connectionCount(), 0u);

    names.answer(pool.host(), pool.port());
    startAndLogin(promise());
    EXPECT_EQ(names.lookupCount(), 3u);
    EXPECT_EQ(client->connectionError(), "") << "kept after a connection was made";
}

// Under the per-user thread limit (ulimit -u): as root, for another user, since the limit does
// not hold for root.
TEST_F(CommonClientTest, NoThreadForTheConnectionEndsDisconnected)
{
    // The child starts afresh: ThreadSanitizer refuses threads after a fork of many.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child ends with _exit: the leak checker's exit pass needs a thread it cannot have here.
    const auto startWithoutThreads = [this] {
        const rlimit none{0, 0};
        if ((::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            || ::setrlimit(RLIMIT_NPROC, &none) != 0)
            ::_exit(2);
        try {
            client->start(1, {}, false, promise());
        } catch (const std::system_error&) {
            // Started again by the coin, as after any lost connection.
            ::_exit(state() == "disconnected" ? 0 : 1);
        }
        ::_exit(3);
    };
    EXPECT_EXIT(startWithoutThreads(), ::testing::ExitedWithCode(0), "");
}

TEST_F(CommonClientTest, OverlongLineEndsTheConnection)
{
    startAndLogin(done);
    pool.send(std::string(CommonClient::MaxLineLength + 100, 'x'));
    ASSERT_TRUE(reaches("disconnected"));
    EXPECT_EQ(log.count(spdlog::level::warn, "longer than 1048576 bytes"), 1u);
}

TEST_F(CommonClientTest, LineCapHoldsExactlyTheLongestLine)
{
    // A notification padded with blanks to the given length, line feed not counted.
    const auto paddedJob = [](size_t length) {
        std::string line = "{\"method\":\"job\",\"params\":{\"job_id\":\"long\"}}";
        line.append(length - line.size(), ' ');
        return line + "\n";
    };
    startAndLogin(done);
    pool.send(paddedJob(CommonClient::MaxLineLength));
    ASSERT_TRUE(client->fakeMiner->waitForJobs(1));
    EXPECT_EQ(state(), "running");

    pool.send(paddedJob(CommonClient::MaxLineLength + 1));
    ASSERT_TRUE(reaches("disconnected"));
    EXPECT_EQ(log.count(spdlog::level::warn, "longer than 1048576 bytes"), 1u);
    EXPECT_EQ(client->fakeMiner->jobs().size(), 1u);
}

TEST_F(CommonClientTest, UnexpectedVariantStopsMiningWithAnErrorText)
{
    client->fakeMiner->setJobHook([](const JobMap& job) {
        if (job.at("job_id") == "cnr")
            throw UnexpectedVariantException(3, 4);
    });
    std::future<void> result = done.get_future();
    startAndLogin(done);
    JsonValue job(JsonValue::OBJECT);
    job.set("job_id", JsonValue("cnr"));
    pool.notify("job", std::move(job));

    ASSERT_EQ(result.wait_for(EngineTest::waitLimit(5s)), std::future_status::ready);
    try {
        result.get();
        ADD_FAILURE() << "no exception in the promise";
    } catch (const UnexpectedVariantException& e) {
        EXPECT_EQ(e.minerVariant, 3);
        EXPECT_EQ(e.jobVariant, 4);
    }
    EXPECT_EQ(state(), "stopped"); // the coin restarts only "disconnected" clients
    EXPECT_EQ(client->minerStatus().second, "ERROR: Unexpected job variant");
    EXPECT_EQ(client->fakeMiner->stopCount(), 1);
    EXPECT_TRUE(pool.waitForClosed(1));
    EXPECT_EQ(log.count(spdlog::level::err, "Unexpected job variant"), 1u);

    client->stop();
    EXPECT_EQ(client->minerStatus().second, "stopped");
    startAndLogin(promise());
}

TEST_F(CommonClientTest, WorkerFailureEndsDisconnectedSoThatTheCoinStartsAgain)
{
    startAndLogin(done);
    client->fakeMiner->fail("no memory for the dataset");
    ASSERT_TRUE(reaches("disconnected"));
    EXPECT_EQ(client->fakeMiner->stopCount(), 1);
    EXPECT_EQ(client->minerStatus().second, "ERROR: no memory for the dataset");
    EXPECT_TRUE(pool.waitForClosed(1));

    client->fakeMiner->setStatus("running");
    startAndLogin(promise());
    EXPECT_EQ(pool.connectionCount(), 2u);
}

TEST_F(CommonClientTest, FailedMinerStartLeavesNoThread)
{
    client->fakeMiner->setStartError("no such device");
    std::future<void> result = done.get_future();
    client->start(0, {2}, false, done);
    EXPECT_EQ(state(), "stopped");
    EXPECT_EQ(log.count(spdlog::level::err, "Error occured while starting client: no such device"), 1u);
    // The coin shows the reason from the status until the next start or stop.
    EXPECT_EQ(client->minerStatus().second, "ERROR: no such device");
    EXPECT_EQ(client->workerStatuses().second, std::vector<std::string>{"ERROR: no such device"});
    EXPECT_EQ(result.wait_for(0s), std::future_status::ready);
    EXPECT_EQ(pool.connectionCount(), 0u);
    client->stop();
    EXPECT_EQ(client->minerStatus().second, "stopped");
}

TEST_F(CommonClientTest, ReportsStatusTextsAndRates)
{
    FakeMiner& miner = *client->fakeMiner;
    pool.setSilent(true);
    client->start(2, {}, false, done);
    EXPECT_EQ(client->minerStatus(), (std::pair<uint64_t, std::string>(2, "starting")));
    miner.setStatus("running");
    EXPECT_EQ(client->minerStatus().second, "running");
    miner.setStatus("stopped");
    // This connection's login read first: a late one would pass for the next connection's below,
    // and the drop would miss that connection.
    ASSERT_TRUE(eventually([&] { return pool.requests("login").size() == 1; }));
    client->stop();
    EXPECT_EQ(client->minerStatus(), (std::pair<uint64_t, std::string>(2, "stopped")));

    const size_t logins = pool.requests("login").size();
    client->start(0, {3, 1, 5}, false, promise());
    EXPECT_EQ(miner.lastGpuIndices(), (std::vector<unsigned long>{3, 1, 5}));
    miner.setWorkerStatuses({"running", "calibrating 50%"});
    EXPECT_EQ(client->workerStatuses().first, (std::vector<uint64_t>{3, 1, 5}));
    EXPECT_EQ(client->workerStatuses().second, (std::vector<std::string>(3, "starting")));
    miner.setWorkerStatuses({"running", "calibrating 50%", "ERROR: lost"});
    EXPECT_EQ(client->workerStatuses().second, (std::vector<std::string>{"running", "calibrating 50%", "ERROR: lost"}));
    miner.setHashrates({10, 20, 30});
    miner.setHashrate(4);
    miner.setDifficulty(10000);
    EXPECT_FLOAT_EQ(client->workerHashrate(1), 20);
    EXPECT_FLOAT_EQ(client->workerHashrate(7), 0);
    EXPECT_FLOAT_EQ(client->workersHashrate(), 60);
    EXPECT_FLOAT_EQ(client->hashrate(), 4);
    EXPECT_EQ(client->difficulty(), 10000u);
    miner.setHashrates({10});
    EXPECT_FLOAT_EQ(client->workerHashrate(1), 0);

    ASSERT_TRUE(eventually([&] { return pool.requests("login").size() > logins; })); // the pool has the connection
    pool.drop();
    ASSERT_TRUE(reaches("disconnected"));
    miner.setWorkerStatuses({});
    EXPECT_EQ(client->workerStatuses().second, (std::vector<std::string>(3, "stopped")));
}

TEST_F(CommonClientTest, RequestsFromManyThreadsGetConsecutiveIds)
{
    startAndLogin(done);
    constexpr int PerThread = 50;
    auto send = [this] {
        for (int i = 0; i < PerThread; ++i)
            client->sendRequest("x", JsonValue(JsonValue::ARRAY));
    };
    std::thread a(send);
    std::thread b(send);
    a.join();
    b.join();
    ASSERT_TRUE(pool.waitForRequests(1 + 2 * PerThread));
    const auto received = pool.requests("x");
    ASSERT_EQ(received.size(), size_t(2 * PerThread));
    for (size_t i = 0; i < received.size(); ++i)
        EXPECT_EQ(received[i].id, std::to_string(i + 2)); // written once each, in id order
}

TEST_F(CommonClientTest, StopFromOutsideMeetsStopOnTheClientThread)
{
    startAndLogin(done);
    // The outside stop holds the control lock while the client thread loses its connection and
    // tries to stop by itself.
    client->fakeMiner->setStopHook([this] {
        pool.drop();
        eventually([&] { return log.count(spdlog::level::warn, "Connection lost") == 1; });
    });
    auto outside = std::async(std::launch::async, [this] { client->stop(); });
    ASSERT_EQ(outside.wait_for(EngineTest::waitLimit(10s)), std::future_status::ready) << "stops wait for each other";
    EXPECT_EQ(log.count(spdlog::level::warn, "Connection lost"), 1u);
    EXPECT_EQ(state(), "stopped");
    client->fakeMiner->setStopHook(nullptr);

    // And with no help in ordering them, many times.
    for (int round = 0; round < 20; ++round) {
        startAndLogin(promise());
        auto both = std::async(std::launch::async, [this] {
            pool.drop();
            client->stop();
        });
        ASSERT_EQ(both.wait_for(EngineTest::waitLimit(10s)), std::future_status::ready) << "round " << round;
        EXPECT_EQ(state(), "stopped");
    }
}

// A name with several addresses, in the name server's order: which ones the client tries and
// where it ends. The second pool tells a connect to the wrong working address from the right one.
enum class Address { Refusing, Unanswering, Pool, OtherPool };

struct AddressCase
{
    const char* name;
    std::vector<Address> addresses;
    Address connected; // Refusing: no connection at all
    size_t skipped; // addresses left with "trying the next address"
};

void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommonClientAddresses : public CommonClientTest, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(CommonClientAddresses, NextAddressIsTriedBeforeTheConnectFails)
{
    const AddressCase& c = GetParam();
    FakePool other;
    unsigned short closedPort = 0;
    {
        FakePool gone;
        closedPort = gone.port();
    }
    UnansweringAddress silent;
    std::vector<NameResolver::Endpoint> endpoints;
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    for (const Address a : c.addresses) {
        const unsigned short port = a == Address::Refusing ? closedPort
            : a == Address::Unanswering                    ? silent.port()
            : a == Address::Pool                           ? pool.port()
                                                           : other.port();
        endpoints.emplace_back(loopback, port);
    }
    client->setNameLookup(names.lookup());
    client->setConnectTimeout(EngineTest::waitLimit(200ms));
    names.answer(endpoints);

    client->start(1, {}, false, done);
    if (c.connected == Address::Refusing) {
        ASSERT_TRUE(reaches("disconnected"));
        EXPECT_EQ(log.count(spdlog::level::warn, "Cannot connect to 127.0.0.1:"), c.addresses.size());
    } else {
        ASSERT_TRUE(reaches("running"));
        FakePool& used = c.connected == Address::Pool ? pool : other;
        ASSERT_TRUE(used.waitForRequests(1));
        EXPECT_EQ(used.connectionCount(), 1u);
    }
    EXPECT_EQ(log.count(spdlog::level::warn, "trying the next address"), c.skipped);
    EXPECT_EQ(pool.connectionCount() + other.connectionCount(), c.connected == Address::Refusing ? 0u : 1u)
        << "connected to more than one address";
    EXPECT_EQ(names.lookupCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Names, CommonClientAddresses,
    ::testing::Values(AddressCase{"RefusingThenWorking", {Address::Refusing, Address::Pool}, Address::Pool, 1},
                      AddressCase{"FirstOfTwoWorking", {Address::Pool, Address::OtherPool}, Address::Pool, 0},
                      AddressCase{"UnansweringThenWorking", {Address::Unanswering, Address::Pool}, Address::Pool, 1},
                      AddressCase{"TwoRefusingThenWorking",
                                  {Address::Refusing, Address::Refusing, Address::OtherPool},
                                  Address::OtherPool,
                                  2},
                      AddressCase{"AllRefusing", {Address::Refusing, Address::Refusing}, Address::Refusing, 1}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// The client's own time-out only moves on to a next address: the last one waits for the
// system's, which a slow but working pool may still beat.
TEST_F(CommonClientTest, UnansweringLastAddressIsNotGivenUp)
{
    unsigned short closedPort = 0;
    {
        FakePool gone;
        closedPort = gone.port();
    }
    UnansweringAddress silent;
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    client->setNameLookup(names.lookup());
    client->setConnectTimeout(EngineTest::waitLimit(50ms));
    names.answer({NameResolver::Endpoint(loopback, closedPort), NameResolver::Endpoint(loopback, silent.port())});
    client->start(1, {}, false, done);
    ASSERT_TRUE(eventually([&] { return log.count(spdlog::level::warn, "trying the next address") == 1; }));
    // Forty of the client's time-outs: a timer on the last address would have fired by now.
    EXPECT_FALSE(eventually([&] { return state() != "connecting"; }, 2s)) << state();
    EXPECT_EQ(log.count(spdlog::level::warn, "Cannot connect"), 1u);
    client->stop();
    EXPECT_EQ(state(), "stopped");
}

} // namespace

// ---- The CryptoNight client over the same transport ------------------------------------------
//
// The client the coins use, driven by a scripted pool: its own login, job and share handling
// runs, with a scripted miner in place of the hashing workers. Shares still go out through the
// client's own submit, taken from the real miner before it is swapped out.

namespace CryptoNight {

struct MinerTestAccess
{
    static ResultCallback takeResultCallback(IMiner& miner)
    {
        return std::move(dynamic_cast<Miner&>(miner).m_resultCallback);
    }
};

} // namespace CryptoNight

namespace {

struct MinerSwap : CommonClient
{
    // Puts `miner` in place of the client's own, giving it the client's share callback.
    static FakeMiner* toFake(CommonClient& client)
    {
        std::unique_ptr<IMiner>& slot = client.*(&MinerSwap::m_miner);
        auto fake = std::make_unique<FakeMiner>(CryptoNight::MinerTestAccess::takeResultCallback(*slot));
        FakeMiner* raw = fake.get();
        slot = std::move(fake);
        return raw;
    }
};

std::string answerLine(const std::string& id, const std::string& members)
{
    return "{\"id\":\"" + id + "\",\"jsonrpc\":\"2.0\"," + members + "}\n";
}

std::string jobLine(const std::string& jobId)
{
    JsonValue job = FakeCryptoNightPool::jobObject(FakeCryptoNightPool::makeJob(jobId, "ffffffff"));
    return "{\"jsonrpc\":\"2.0\",\"method\":\"job\",\"params\":" + job.toString() + "}\n";
}

// The members of an accepting login answer's result, carrying `jobId`.
std::string loginResult(const std::string& jobId)
{
    JsonValue result(JsonValue::OBJECT);
    result.set("id", JsonValue("session-7"));
    result.set("job", FakeCryptoNightPool::jobObject(FakeCryptoNightPool::makeJob(jobId, "ffffffff")));
    result.set("status", JsonValue("OK"));
    return "\"result\":" + result.toString();
}

class CryptoNightSession
{
public:
    CryptoNightSession()
        : client(pool.host(), pool.port(), "miner", 0, "test", "1.0", log.logger())
        , miner(MinerSwap::toFake(client))
    {
    }

    void start(bool verbose = false)
    {
        promises.emplace_back();
        client.start(1, {}, verbose, promises.back());
    }

    bool reaches(const std::string& wanted)
    {
        return eventually([&] { return client.state() == wanted; });
    }

    // The client reads lines in order: once it has dropped this one, it has dealt with every
    // line sent before it.
    bool readsUpTo(FakePool& p, size_t connection)
    {
        const size_t before = log.count(spdlog::level::warn, "Dropped a pool message");
        p.send(connection, "not json\n");
        return eventually([&] { return log.count(spdlog::level::warn, "Dropped a pool message") > before; });
    }

    std::vector<std::string> minedJobs() const
    {
        std::vector<std::string> ids;
        for (const auto& job : miner->jobs())
            ids.push_back(job.at("job_id"));
        return ids;
    }

    EngineLogCapture log;
    FakePool pool;
    std::list<std::promise<void>> promises;
    CryptoNightClient client; // goes first, before the pool and the promises
    FakeMiner* miner;
};

struct AnswerShape
{
    const char* name;
    std::string members; // of the answer, besides "id" and "jsonrpc"
    bool accepted;
    const char* logged; // the refusal's log line; empty when accepted
};

void PrintTo(const AnswerShape& shape, std::ostream* out)
{
    *out << shape.name;
}

std::string shapeName(const ::testing::TestParamInfo<AnswerShape>& info)
{
    return info.param.name;
}

class CryptoNightLoginAnswer : public ::testing::TestWithParam<AnswerShape>
{
};

TEST_P(CryptoNightLoginAnswer, AcceptsOrRefusesWithTheJobsItHolds)
{
    const AnswerShape& shape = GetParam();
    CryptoNightSession s;
    s.pool.on("login", [&shape](FakePool& p, const FakePool::Request& r) {
        // A job before the answer waits for it; one after it follows the answer.
        p.send(r.connection, jobLine("job-early"));
        p.send(r.connection, answerLine(r.id, shape.members));
        p.send(r.connection, jobLine("job-late"));
        // Sent here: the test's own line could go out before the pool's handler has sent these.
        p.send(r.connection, "not json\n");
    });
    s.start();
    ASSERT_TRUE(s.pool.waitForRequests(1));
    if (shape.accepted) {
        ASSERT_TRUE(eventually([&] { return s.log.count(spdlog::level::warn, "Dropped a pool message") == 1; }));
        EXPECT_EQ(s.client.state(), "running");
        EXPECT_EQ(s.minedJobs(), (std::vector<std::string>{"job-early", "job-login", "job-late"}));
        EXPECT_EQ(s.log.count(spdlog::level::info, "Login successful"), 1u);
        EXPECT_EQ(s.log.count(spdlog::level::err, "Login refused"), 0u);
        EXPECT_EQ(s.client.lastError(), "");
    } else {
        // Nothing after the refusal is read: the connection ends, with the pool's reason kept.
        ASSERT_TRUE(s.reaches("disconnected"));
        EXPECT_EQ(s.minedJobs(), std::vector<std::string>());
        EXPECT_EQ(s.log.count(spdlog::level::err, shape.logged), 1u);
        EXPECT_EQ("Login refused: " + s.client.lastError(), shape.logged);
        EXPECT_EQ(s.log.count(spdlog::level::info, "Login successful"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CryptoNightLoginAnswer,
    ::testing::Values(
        AnswerShape{"Result", loginResult("job-login"), true, ""},
        AnswerShape{"ErrorNull", "\"error\":null," + loginResult("job-login"), true, ""},
        AnswerShape{"ErrorObject", "\"error\":{\"code\":-1,\"message\":\"Invalid address\"},\"result\":null", false,
                    "Login refused: Invalid address"},
        AnswerShape{"ErrorText", "\"error\":\"Invalid address\"", false, "Login refused: Invalid address"},
        AnswerShape{"ErrorArray", "\"error\":[-1,\"Invalid address\"],\"result\":null", false,
                    "Login refused: [-1,\"Invalid address\"]"}),
    shapeName);

class CryptoNightShareAnswer : public ::testing::TestWithParam<AnswerShape>
{
};

TEST_P(CryptoNightShareAnswer, CountsAsAcceptedOrRefused)
{
    const AnswerShape& shape = GetParam();
    CryptoNightSession s;
    s.pool.on("login", [](FakePool& p, const FakePool::Request& r) {
        p.send(r.connection, answerLine(r.id, loginResult("j")));
    });
    s.pool.on("submit", [&shape](FakePool& p, const FakePool::Request& r) {
        p.send(r.connection, answerLine(r.id, shape.members));
    });
    s.start(true);
    ASSERT_TRUE(s.miner->waitForJobs(1));
    s.miner->submit({{"job_id", "j"}, {"nonce", "0000002a"}, {"result", std::string(64, 'a')}, {"diff", "7"}});
    ASSERT_TRUE(eventually([&] { return s.client.acceptedShares() + s.client.rejectedShares() == 1; }));

    EXPECT_EQ(s.client.acceptedShares(), shape.accepted ? 1 : 0);
    EXPECT_EQ(s.client.rejectedShares(), shape.accepted ? 0 : 1);
    if (shape.accepted)
        EXPECT_EQ(s.log.count(spdlog::level::info, "Share Accepted! (diff=7)"), 1u);
    else
        EXPECT_EQ(s.log.count(spdlog::level::err, shape.logged), 1u);
    const auto submits = s.pool.requests("submit");
    ASSERT_EQ(submits.size(), 1u);
    EXPECT_EQ(submits[0].line,
              "{\"id\":\"2\",\"jsonrpc\":\"2.0\",\"method\":\"submit\",\"params\":{\"id\":\"session-7\","
              "\"job_id\":\"j\",\"nonce\":\"0000002a\",\"result\":\""
                  + std::string(64, 'a') + "\"}}");
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CryptoNightShareAnswer,
    ::testing::Values(
        AnswerShape{"Result", "\"result\":{\"status\":\"OK\"}", true, ""},
        AnswerShape{"ErrorNull", "\"error\":null,\"result\":{\"status\":\"OK\"}", true, ""},
        AnswerShape{"ErrorObject", "\"error\":{\"code\":-1,\"message\":\"Low difficulty share\"},\"result\":null",
                    false, "Share Rejected, Low difficulty share"},
        AnswerShape{"ErrorText", "\"error\":\"Low difficulty share\"", false, "Share Rejected, Low difficulty share"},
        AnswerShape{"ErrorArray", "\"error\":[-1,\"Low difficulty share\"],\"result\":null", false,
                    "Share Rejected, [-1,\"Low difficulty share\"]"}),
    shapeName);

// How the connection that offered a job under an unanswered login is lost.
enum class Loss { PoolDrops, ClientStops, RequestTimeOut };

class CryptoNightHeldJob : public ::testing::TestWithParam<Loss>
{
};

TEST_P(CryptoNightHeldJob, DiesWithItsConnection)
{
    CryptoNightSession s;
    // The first connection's login goes unanswered while a job comes; the next one's is accepted.
    s.pool.on("login", [](FakePool& p, const FakePool::Request& r) {
        if (r.connection == 0) {
            p.send(r.connection, jobLine("job-old"));
            // Sent here: the test's own line could go out before the pool's handler has sent the job.
            p.send(r.connection, "not json\n");
        } else {
            p.send(r.connection, answerLine(r.id, loginResult("job-new")));
        }
    });
    if (GetParam() == Loss::RequestTimeOut)
        s.client.setRequestTimeout(EngineTest::waitLimit(300ms));
    s.start();
    ASSERT_TRUE(s.pool.waitForRequests(1));
    ASSERT_TRUE(eventually([&] { return s.log.count(spdlog::level::warn, "Dropped a pool message") == 1; }));
    EXPECT_EQ(s.minedJobs(), std::vector<std::string>()) << "mined before the login was answered";

    switch (GetParam()) {
    case Loss::PoolDrops: s.pool.drop(); break;
    case Loss::ClientStops: s.client.stop(); break;
    case Loss::RequestTimeOut: break;
    }
    ASSERT_TRUE(eventually([&] { return s.client.state() != "running"; }));
    s.client.setRequestTimeout(CommonClient::DefaultRequestTimeout);

    s.start();
    ASSERT_TRUE(s.reaches("running"));
    ASSERT_TRUE(s.pool.waitForConnections(2));
    ASSERT_TRUE(s.readsUpTo(s.pool, 1));
    // The line of the login is written before its job reaches the miner.
    ASSERT_TRUE(eventually([&] { return !s.minedJobs().empty(); }));
    EXPECT_EQ(s.log.count(spdlog::level::info, "Login successful"), 1u);
    EXPECT_EQ(s.minedJobs(), (std::vector<std::string>{"job-new"})) << "the lost connection's job came back";
}

const char* lossName(Loss loss)
{
    switch (loss) {
    case Loss::PoolDrops: return "PoolDrops";
    case Loss::ClientStops: return "ClientStops";
    case Loss::RequestTimeOut: return "RequestTimeOut";
    }
    return "";
}

void PrintTo(Loss loss, std::ostream* out)
{
    *out << lossName(loss);
}

INSTANTIATE_TEST_SUITE_P(Losses, CryptoNightHeldJob,
                         ::testing::Values(Loss::PoolDrops, Loss::ClientStops, Loss::RequestTimeOut),
                         [](const ::testing::TestParamInfo<Loss>& info) { return std::string(lossName(info.param)); });

// The request time-out with a pool that answers every request and one that answers none.
class CryptoNightRequestTimeout : public ::testing::TestWithParam<bool>
{
};

TEST_P(CryptoNightRequestTimeout, LeavesOnlyAPoolThatDoesNotAnswer)
{
    const bool answers = GetParam();
    const auto Timeout = EngineTest::waitLimit(300ms);
    CryptoNightSession s;
    s.pool.on("login", [](FakePool& p, const FakePool::Request& r) {
        p.send(r.connection, answerLine(r.id, loginResult("j")));
    });
    s.pool.on("submit", [](FakePool& p, const FakePool::Request& r) {
        p.send(r.connection, answerLine(r.id, "\"result\":{\"status\":\"OK\"}"));
    });
    s.pool.setSilent(!answers);
    s.client.setRequestTimeout(Timeout);
    s.start();
    ASSERT_TRUE(s.pool.waitForRequests(1));

    if (!answers) {
        ASSERT_TRUE(s.reaches("disconnected"));
        EXPECT_EQ(s.log.count(spdlog::level::warn, "No answer from the pool for"), 1u);
        EXPECT_TRUE(s.pool.waitForClosed(1));
        return;
    }
    // Every request is answered, the login and a share in each period: for several periods the
    // connection must stay.
    ASSERT_TRUE(s.miner->waitForJobs(1));
    const auto until = std::chrono::steady_clock::now() + 4 * Timeout;
    int shares = 0;
    while (std::chrono::steady_clock::now() < until && s.client.state() == "running") {
        s.miner->submit({{"job_id", "j"}, {"nonce", std::to_string(++shares)}, {"result", "r"}, {"diff", "7"}});
        ASSERT_TRUE(eventually([&] { return s.client.acceptedShares() == shares || s.client.state() != "running"; }));
        std::this_thread::sleep_for(Timeout / 3); // pacing only: no event marks time passing
    }
    EXPECT_EQ(s.client.state(), "running") << "left a pool that answered " << shares << " shares";
    EXPECT_EQ(s.log.count(spdlog::level::warn, "No answer from the pool"), 0u);
    EXPECT_EQ(s.pool.connectionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Pools, CryptoNightRequestTimeout, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AnswersEverything" : "AnswersNothing");
                         });

} // namespace
