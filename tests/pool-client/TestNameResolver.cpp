#include "NameResolver.h"

#include "Eventually.h"
#include "FakeNameServer.h"
#include "SanitizerBuild.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Leaves the process a little room for small allocations but none for a thread's stack.
bool forbidNewThreads()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    if (!(statm >> pages))
        return false;
    constexpr rlim_t Room = 512 * 1024;
    const rlim_t size = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlimit limit{size + Room, size + Room};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

// Sets the per-user limit of threads to none: as root, for another user first, since the limit
// does not hold for root.
bool forbidThreadsOfThisUser()
{
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return false;
    const rlimit none{0, 0};
    return ::setrlimit(RLIMIT_NPROC, &none) == 0;
}

// Exits 0 when the request is answered at once as a failed lookup that names the thread limit, in
// English.
void requestWithoutAThread(bool (*forbid)())
{
    NameResolver resolver("pool.test", "3333");
    resolver.setLookup([](const std::string&, const std::string&) { return std::vector<NameResolver::Endpoint>(); });
    bool answered = false;
    std::string error;
    error.reserve(256);
    if (!forbid())
        std::exit(2);
    resolver.request([&](const NameResolver::Resolution& resolution) {
        answered = resolution.endpoints.empty();
        error = resolution.error;
    });
    const std::string expected =
        "resolve: no thread for the lookup, the system's thread limit is reached or its memory "
        "short: Resource temporarily unavailable";
    std::exit(answered && error == expected ? 0 : 1);
}

} // namespace

TEST(NameResolver, RequestWithoutAThreadIsAnsweredAsAFailedLookup)
{
#if defined(ORVANTA_ASAN_BUILD) || defined(ORVANTA_TSAN_BUILD)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    // A caller that got no answer would wait for ever: a pool connection would stay "connecting".
    EXPECT_EXIT(requestWithoutAThread(forbidNewThreads), ::testing::ExitedWithCode(0), "");
    // The per-user limit of threads (ulimit -u).
    EXPECT_EXIT(requestWithoutAThread(forbidThreadsOfThisUser), ::testing::ExitedWithCode(0), "");
}

TEST(NameResolver, DestroyedResolverGivesNoLateAnswer)
{
    FakeNameServer names;
    // Expires when the lookup's thread has let go of everything it held.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> lookupHeld = held;
    const auto answered = std::make_shared<std::atomic<bool>>(false);
    {
        NameResolver resolver("pool.test", "3333");
        resolver.setLookup([lookup = names.lookup(), held](const std::string& host, const std::string& service) {
            return lookup(host, service);
        });
        held.reset();
        resolver.request([answered](const NameResolver::Resolution&) { *answered = true; });
        ASSERT_TRUE(names.waitForLookups(1));
    }
    names.answer("127.0.0.1", 3333);
    ASSERT_TRUE(eventually([&] { return lookupHeld.expired(); }));
    EXPECT_FALSE(*answered) << "the answer reached the owner of a destroyed resolver";
}

TEST(NameResolver, PlaceholderNamesNeverReachTheNameServer)
{
    struct Row
    {
        const char* host;
        bool placeholder;
    };
    const Row rows[] = {
        {"api.orvanta.invalid", true},   {"INVALID", true},
        {"Push.Orvanta.Invalid.", true}, {"invalid.example", false},
        {"pool.notinvalid", false},      {"invalid-pool.test", false},
        {"pool.invalid.test", false},    {"", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.host);
        EXPECT_EQ(NameResolver::isPlaceholder(row.host), row.placeholder);
        FakeNameServer names;
        names.answer("127.0.0.1", 3333);
        NameResolver resolver(row.host, "3333");
        resolver.setLookup(names.lookup());
        auto answered = std::make_shared<std::promise<NameResolver::Resolution>>();
        resolver.request([answered](const NameResolver::Resolution& resolution) { answered->set_value(resolution); });
        auto answer = answered->get_future();
        ASSERT_EQ(answer.wait_for(EngineTest::waitLimit(std::chrono::seconds(10))), std::future_status::ready);
        const NameResolver::Resolution resolution = answer.get();
        EXPECT_EQ(names.lookupCount(), row.placeholder ? 0u : 1u);
        EXPECT_EQ(resolution.endpoints.empty(), row.placeholder);
        if (row.placeholder) {
            EXPECT_EQ(resolution.error,
                      std::string("resolve: ") + row.host + " is a placeholder name that is never looked up");
        }
    }
}
