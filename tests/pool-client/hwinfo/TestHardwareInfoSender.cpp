#include "hwinfo/src/HTTPSService.h"
#include "hwinfo/src/HardwareInfoSender.h"

#include "EngineLogCapture.h"
#include "FakeCommand.h"
#include "FakeNameServer.h"
#include "FakeTlsServer.h"
#include "WaitLimit.h"

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <sched.h>
#include <unistd.h>

using namespace hwinfo;

namespace {

// Records what the sender hands to its transport.
class RecordingService : public NetworkService
{
public:
    explicit RecordingService(std::string host, std::string* record)
        : NetworkService(std::move(host))
        , m_record(record)
    {
    }
    void send(const std::string& request) override { *m_record = request; }

private:
    std::string* m_record;
};

class ThrowingService : public NetworkService
{
public:
    ThrowingService()
        : NetworkService("example.test")
    {
    }
    void send(const std::string&) override { throw 42; }
};

// The warnings of the sender go to the logger "core"; the capture takes that name while it lives.
class CoreLog
{
public:
    CoreLog()
        : m_capture("core")
    {
        spdlog::register_logger(m_capture.logger());
    }
    ~CoreLog() { spdlog::drop("core"); }
    const EngineLogCapture& capture() const { return m_capture; }

private:
    EngineLogCapture m_capture;
};

class HardwareInfoSenderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The signature's EBX names the core that ran the identification: keep the test and
        // the report's thread (which inherits this) on one core.
        ASSERT_EQ(sched_getaffinity(0, sizeof m_affinity, &m_affinity), 0);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &m_affinity)) {
                CPU_SET(cpu, &one);
                break;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        m_lsb.setOutputs({{"-r", "Release:\t12\n"},
                          {"-i", "Distributor ID:\tOrvantaOS\n"},
                          {"-d", "Description:\tOrvanta OS 12\n"}});
        char folder[] = "/tmp/orvanta-tls-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
    }
    void TearDown() override
    {
        sched_setaffinity(0, sizeof m_affinity, &m_affinity);
        unsetenv("SSL_CERT_FILE");
        // Removed here, not by a command: a test may have left PATH without one.
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
        EXPECT_FALSE(error) << m_folder << ": " << error.message();
    }

    static std::string body() { return SystemInfo().toJson().toString(); }

    static std::string expectedRequest(const std::string& host, const std::string& client, const std::string& component)
    {
        const std::string json = body();
        return "POST /api/2.4/workerConf HTTP/1.1\r\n"
               "Content-Type: application/json\r\n"
               "token: Bearer \r\n"
               "client-name: OrvantaX-"
            + component
            + "\r\n"
              "client-os-family: OrvantaOS\r\n"
              "client-os-version: 12\r\n"
              "client-version: "
            + client
            + "\r\n"
              "x-cpu-id: "
            + cpuSignature()
            + "\r\n"
              "User-Agent: OrvantaX-"
            + component + "/" + client
            + "\r\n"
              "Host: "
            + host
            + "\r\n"
              "Content-Length: "
            + std::to_string(json.size())
            + "\r\n"
              "Connection: close\r\n"
              "\r\n"
            + json;
    }

    FakeCommand m_lsb{"lsb_release"};
    std::string m_folder;
    cpu_set_t m_affinity;
};

} // namespace

TEST_F(HardwareInfoSenderTest, RequestTextIsByteExact)
{
    for (const std::string component : {"gui", ""}) {
        std::string recorded;
        {
            HardwareInfoSender sender(std::make_unique<RecordingService>("api.example.test", &recorded),
                                      "OrvantaBrisaDeb/1.7", component);
            sender.send();
        }
        EXPECT_EQ(recorded, expectedRequest("api.example.test", "OrvantaBrisaDeb/1.7", component));
    }
}

TEST_F(HardwareInfoSenderTest, FailuresAreLoggedAtDestruction)
{
    CoreLog log;
    {
        HardwareInfoSender sender(std::make_unique<ThrowingService>(), "id", "gui");
        sender.send();
    }
    EXPECT_EQ(log.capture().count(spdlog::level::warn, "hwinfo unknow error"), 1u);

    // Without lsb_release no description is made and nothing is sent.
    m_lsb.makeUnavailable();
    std::string recorded;
    {
        HardwareInfoSender sender(std::make_unique<RecordingService>("h", &recorded), "id", "gui");
        sender.send();
    }
    EXPECT_TRUE(recorded.empty());
    EXPECT_EQ(log.capture().count(spdlog::level::warn, "hwinfo error "), 1u);
}

TEST_F(HardwareInfoSenderTest, EmptyHostFailsAtResolution)
{
    CoreLog log;
    {
        auto sender = makeHardwareInfoSender("id", "gui", "");
        sender->send();
    }
    EXPECT_EQ(log.capture().count(spdlog::level::warn, "hwinfo error resolve"), 1u);
}

TEST_F(HardwareInfoSenderTest, DeliveredOverTlsWithServerName)
{
    const TestCertificate certificate = TestCertificate::make(m_folder, "localhost");
    ASSERT_TRUE(certificate.valid());
    setenv("SSL_CERT_FILE", certificate.certificateFile.c_str(), 1);
    FakeTlsServer server(certificate);
    CoreLog log;
    {
        auto sender = makeHardwareInfoSender("OrvantaBrisaDeb/1.7", "gui", "localhost", std::to_string(server.port()));
        sender->send();
        ASSERT_TRUE(server.waitForRequests(1));
    }
    EXPECT_EQ(server.requests().at(0), expectedRequest("localhost", "OrvantaBrisaDeb/1.7", "gui"));
    EXPECT_EQ(server.serverNames(), std::vector<std::string>{"localhost"});
    EXPECT_TRUE(log.capture().lines().empty());
}

TEST_F(HardwareInfoSenderTest, UnverifiedServerGetsNothing)
{
    // Trusted but made out for another name; then valid for the name but not trusted.
    const TestCertificate other = TestCertificate::make(m_folder, "other.test");
    const TestCertificate local = TestCertificate::make(m_folder, "localhost");
    ASSERT_TRUE(other.valid() && local.valid());
    struct Case
    {
        const TestCertificate& served;
        const TestCertificate& trusted;
    };
    for (const Case& c : {Case{other, other}, Case{local, other}}) {
        setenv("SSL_CERT_FILE", c.trusted.certificateFile.c_str(), 1);
        FakeTlsServer server(c.served);
        CoreLog log;
        {
            auto sender = makeHardwareInfoSender("id", "gui", "localhost", std::to_string(server.port()));
            sender->send();
            ASSERT_TRUE(server.waitForHandshakeFailures(1));
        }
        EXPECT_TRUE(server.requests().empty());
        // A lost report leaves no trace.
        EXPECT_TRUE(log.capture().lines().empty());
    }
}

TEST_F(HardwareInfoSenderTest, DestroyingWhileConnectingReturns)
{
    FakeTlsServer silent(TestCertificate{}, FakeTlsServer::Mode::Silent);
    CoreLog log;
    {
        auto sender = makeHardwareInfoSender("id", "gui", "localhost", std::to_string(silent.port()));
        sender->send();
        ASSERT_TRUE(silent.waitForConnections(1));
    }
    EXPECT_TRUE(log.capture().lines().empty());
}

TEST(NetworkService, StopBeforeSendLeavesNothingToRun)
{
    // A stop that comes before the loop runs must not be undone by the send.
    FakeTlsServer silent(TestCertificate{}, FakeTlsServer::Mode::Silent);
    HTTPSService service("localhost", std::to_string(silent.port()));
    service.stop();
    service.send("x");
    EXPECT_EQ(silent.connectionCount(), 0u);
}

TEST(NetworkService, StopEndsTheWaitForASilentNameServer)
{
    // The report's destruction at quit stops the service: it must not wait for the name server.
    FakeNameServer names;
    HTTPSService service("report.test");
    service.setNameLookup(names.lookup());
    auto sending = std::async(std::launch::async, [&] { service.send("x"); });
    EXPECT_TRUE(names.waitForLookups(1));
    service.stop();
    const bool returned =
        sending.wait_for(EngineTest::waitLimit(std::chrono::seconds(10))) == std::future_status::ready;
    if (!returned)
        names.fail("released by the test");
    EXPECT_TRUE(returned) << "the stopped send waited for the name server";
}

TEST(NetworkService, LateLookupAnswerWakesTheWaitingSend)
{
    // The answer comes from the lookup's thread while the send waits for it: what it writes must
    // be under the lock the wait reads with. ThreadSanitizer sees a missing lock, though not in
    // every single exchange: a few sends in a row make it see one in every run.
    FakeNameServer names;
    HTTPSService service("report.test");
    service.setNameLookup(names.lookup());
    for (size_t round = 1; round <= 5; ++round) {
        names.hang();
        auto sending = std::async(std::launch::async, [&] { service.send("x"); });
        ASSERT_TRUE(names.waitForLookups(round));
        names.fail("resolve: Host not found (authoritative)");
        const bool returned =
            sending.wait_for(EngineTest::waitLimit(std::chrono::seconds(10))) == std::future_status::ready;
        if (!returned)
            service.stop();
        ASSERT_TRUE(returned) << "the waiting send never took the lookup's answer, round " << round;
        try {
            sending.get();
            ADD_FAILURE() << "sent without an address";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "resolve: Host not found (authoritative)");
        }
    }
}

TEST(NetworkService, FailedLookupThrowsTheResolverError)
{
    FakeNameServer names;
    names.fail("resolve: Host not found (authoritative)");
    HTTPSService service("report.test");
    service.setNameLookup(names.lookup());
    auto sending = std::async(std::launch::async, [&] { service.send("x"); });
    const bool returned =
        sending.wait_for(EngineTest::waitLimit(std::chrono::seconds(10))) == std::future_status::ready;
    if (!returned)
        service.stop();
    ASSERT_TRUE(returned) << "the send never took the lookup's answer";
    try {
        sending.get();
        ADD_FAILURE() << "sent without an address";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "resolve: Host not found (authoritative)");
    }
}

TEST(NetworkService, PlaceholderHostIsNeverLookedUp)
{
    // The built-in service address is a placeholder: the report fails at once, no query leaves.
    FakeNameServer names;
    names.answer("127.0.0.1", 443);
    HTTPSService service("api.orvanta.invalid");
    service.setNameLookup(names.lookup());
    for (int start = 0; start < 2; ++start) {
        try {
            service.send("x");
            ADD_FAILURE() << "sent to a placeholder";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "resolve: api.orvanta.invalid is a placeholder name that is never looked up");
        }
    }
    EXPECT_EQ(names.lookupCount(), 0u);
}
