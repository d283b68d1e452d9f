// Graphics drivers listed by a child process: how each way a child ends is told, the list it
// hands back, and that this process never calls a driver whose check failed. The DriverShim cases
// run as entries of their own, each with the loader pointed at a stand-in driver.

#include "WaitLimit.h"
#include "gpu/DriverCheck.h"
#include "gpu/GpuDevices.h"
#include "gpu/opencl/OpenCLListing.h"
#include "gpu/opencl/OpenCLSelection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

#include <fstream>
#include <memory>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;
using DriverCheck::Driver;
using DriverCheck::Outcome;
using DriverCheck::Result;

namespace {

struct Fresh
{
    Fresh()
    {
        DriverCheck::resetForTests();
        // A crash in the child must end it by its signal, not by a sanitizer's report.
        for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
            const char* now = std::getenv(name);
            ::setenv(name, (std::string(now ? now : "") + ":handle_segv=0").c_str(), 1);
        }
    }
    ~Fresh() { DriverCheck::resetForTests(); }
};

std::vector<std::string> shell(const std::string& script)
{
    return {"/bin/sh", "-c", script, "sh"};
}

// A child that lists one OpenCL device whose name makes the whole list `bytes` long.
std::vector<std::string> listOfSize(size_t bytes)
{
    const std::string head = "orvanta-devices 1\nopencl\t";
    const std::string tail = "\tB\t5\t1\t2\nend\n";
    const size_t name = bytes - head.size() - tail.size();
    return shell("printf 'orvanta-devices 1\\nopencl\\t' >&3; head -c " + std::to_string(name)
                 + " /dev/zero | tr '\\0' A >&3; printf '\\tB\\t5\\t1\\t2\\nend\\n' >&3");
}

Outcome checkWithChild(std::chrono::milliseconds limit)
{
    return DriverCheck::check(Driver::OpenCL, {ORVANTA_LISTING_CHILD}, limit);
}

// The stand-in driver this entry runs with, or an empty text.
std::string shimOfThisRun()
{
    const char* vendors = std::getenv("OCL_ICD_VENDORS");
    const std::string root = ORVANTA_FAKE_DRIVERS "/";
    if (!vendors || std::string(vendors).rfind(root, 0) != 0)
        return std::string();
    return std::string(vendors).substr(root.size());
}

// With the check settled as failed, nothing here calls the driver: under a crashing stand-in any
// call would end this test.
void expectNoDriverCallAfter(const Outcome& failed)
{
    DriverCheck::requireChecks();
    DriverCheck::settle(Driver::Cuda, Outcome{Result::Listed, {}, {}, {}});
    DriverCheck::settle(Driver::OpenCL, failed);
    EXPECT_TRUE(OpenCLListing::platforms().empty());
    EXPECT_TRUE(getOpenCLDevices().empty());
    EXPECT_TRUE(getListedOpenCLDevices().empty());
    EXPECT_TRUE(getGpuDeviceList().empty());
}

// Whether the process `pid` ends within `limit`; a process that is gone already has ended.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit)
{
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (handle < 0)
        return errno == ESRCH;
    pollfd watched{handle, POLLIN, 0};
    const bool ended = ::poll(&watched, 1, static_cast<int>(limit.count())) == 1;
    ::close(handle);
    return ended;
}

pid_t readPid(const std::string& path)
{
    std::ifstream file(path);
    pid_t pid = 0;
    file >> pid;
    return pid;
}

} // namespace

TEST(DriverCheck, ListsReadBackAsWritten)
{
    Outcome written;
    written.cuda = {{"Card\tOne", 0, 8589934592ull}, {"Card %41 Two", 3, 1}};
    written.opencl = {{"gfx\n906", "Vendor\r%", nullptr, 17179869184ull, 2, 5}, {"", "", nullptr, 0, 0, 0}};
    Outcome read;
    ASSERT_TRUE(DriverCheck::decode(DriverCheck::encode(written), read));
    ASSERT_EQ(read.cuda.size(), 2u);
    ASSERT_EQ(read.opencl.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read.cuda[i].name, written.cuda[i].name);
        EXPECT_EQ(read.cuda[i].deviceIndex, written.cuda[i].deviceIndex);
        EXPECT_EQ(read.cuda[i].globalMemory, written.cuda[i].globalMemory);
        EXPECT_EQ(read.opencl[i].name, written.opencl[i].name);
        EXPECT_EQ(read.opencl[i].vendor, written.opencl[i].vendor);
        EXPECT_EQ(read.opencl[i].globalMemory, written.opencl[i].globalMemory);
        EXPECT_EQ(read.opencl[i].platformIndex, written.opencl[i].platformIndex);
        EXPECT_EQ(read.opencl[i].deviceIndex, written.opencl[i].deviceIndex);
    }
}

TEST(DriverCheck, BrokenListsAreRefused)
{
    const std::vector<std::string> broken = {
        "",
        "end\n",
        "orvanta-devices 2\nend\n",
        "orvanta-devices 1\n", // cut short
        "orvanta-devices 1\ncuda\tA\t0\t1\n",
        "orvanta-devices 1\ncuda\tA\t0\nend\n",
        "orvanta-devices 1\ncuda\tA\t-1\t1\nend\n",
        "orvanta-devices 1\ncuda\tA\t0\t18446744073709551616\nend\n",
        "orvanta-devices 1\nopencl\tA\tB\t1\t0\t4294967296\nend\n",
        "orvanta-devices 1\nopencl\tA%4\tB\t1\t0\t0\nend\n",
        "orvanta-devices 1\nopencl\tA%G1\tB\t1\t0\t0\nend\n",
        "orvanta-devices 1\nvulkan\tA\nend\n",
        "orvanta-devices 1\nend\nopencl\tA\tB\t1\t0\t0\n",
    };
    for (const std::string& text : broken) {
        Outcome read;
        EXPECT_FALSE(DriverCheck::decode(text, read)) << text;
    }
}

TEST(DriverCheck, EachEndOfTheChildIsTold)
{
    const Fresh fresh;
    struct Case
    {
        std::vector<std::string> command;
        std::chrono::milliseconds limit;
        Result result;
        std::string detail;
    };
    const std::chrono::milliseconds ample = EngineTest::waitLimit(20s);
    const std::vector<Case> cases = {
        {shell("[ \"$1\" = opencl ] && printf 'orvanta-devices 1\\nopencl\\tA\\tB\\t5\\t1\\t2\\nend\\n' >&3"), ample,
         Result::Listed, ""},
        {shell("kill -SEGV $$"), ample, Result::Crashed, "signal 11"},
        {shell("kill -ABRT $$"), ample, Result::Crashed, "signal 6"},
        {shell("kill -BUS $$"), ample, Result::Crashed, "signal 7"},
        {shell("kill -ILL $$"), ample, Result::Crashed, "signal 4"},
        {shell("kill -FPE $$"), ample, Result::Crashed, "signal 8"},
        // Not the driver's fault: a kill by a user, the out-of-memory killer or a log-out.
        {shell("kill -KILL $$"), ample, Result::Killed, "signal 9"},
        {shell("kill -TERM $$"), ample, Result::Killed, "signal 15"},
        {shell("kill -HUP $$"), ample, Result::Killed, "signal 1"},
        {shell("exit 4"), ample, Result::Failed, "status 4"},
        {shell("echo nonsense >&3"), ample, Result::Failed, "could not be read"},
        {shell("head -c 300000 /dev/zero >&3"), ample, Result::Failed, "could not be read"},
        // A list may take up to 256 KiB, however it reaches this side.
        {listOfSize(256 * 1024), ample, Result::Listed, ""},
        {listOfSize(256 * 1024 + 1), ample, Result::Failed, "could not be read"},
        {shell("exec sleep 60"), 200ms, Result::TimedOut, "no answer"},
        {{"/nonexistent/listing-child"}, ample, Result::Failed, "could not start"},
    };
    for (const Case& c : cases) {
        const Outcome outcome = DriverCheck::check(Driver::OpenCL, c.command, c.limit);
        EXPECT_EQ(outcome.result, c.result) << c.command.back() << " " << outcome.detail;
        EXPECT_NE(outcome.detail.find(c.detail), std::string::npos) << outcome.detail;
        if (c.result == Result::Listed) {
            ASSERT_EQ(outcome.opencl.size(), 1u);
            EXPECT_EQ(outcome.opencl[0].globalMemory, 5u);
            EXPECT_EQ(outcome.opencl[0].deviceIndex, 2u);
        }
        // Reaped, so the quit ends no group by a number another process may have now.
        EXPECT_EQ(DriverCheck::runningForTests(), 0u) << c.command.back();
    }
}

// A listing is judged by what it delivered: once its closing line is read, whatever the child does
// as it ends (a driver's teardown that crashes, aborts or hangs) leaves the devices listed, at
// once; before the closing line, the end decides as ever.
TEST(DriverCheck, ListIsJudgedByWhatItDelivered)
{
    const Fresh fresh;
    const std::string whole = "printf 'orvanta-devices 1\\nopencl\\tA\\tB\\t5\\t1\\t2\\nend\\n' >&3; ";
    const std::string cut = "printf 'orvanta-devices 1\\nopencl\\tA\\tB\\t5\\t1\\t2\\n' >&3; ";
    struct Case
    {
        const char* name;
        std::string script;
        Result result;
        std::string detail;
    };
    const std::vector<Case> cases = {
        // Listed: the detail tells how the child ended, where its own end came before the client
        // ended it ("-": it never ends by itself).
        {"closing line read, exit 0", whole + "exit 0", Result::Listed, ""},
        {"closing line read, crash", whole + "kill -SEGV $$", Result::Listed, "ended by signal 11"},
        {"closing line read, abort", whole + "kill -ABRT $$", Result::Listed, "ended by signal 6"},
        {"closing line read, status 3", whole + "exit 3", Result::Listed, "ended with status 3"},
        {"closing line read, hang", whole + "exec sleep 600", Result::Listed, "-"},
        {"closing line read, killed", whole + "kill -KILL $$", Result::Listed, "ended by signal 9"},
        // The list's end is read from the pipe, not from the child's end.
        {"closing line read, hang with a helper", whole + "sleep 600 & exec sleep 600", Result::Listed, "-"},
        {"no closing line, exit 0", cut + "exit 0", Result::Failed, "could not be read"},
        {"no closing line, crash", cut + "kill -SEGV $$", Result::Crashed, "signal 11"},
        {"no closing line, abort", cut + "kill -ABRT $$", Result::Crashed, "signal 6"},
        {"no closing line, status 3", cut + "exit 3", Result::Failed, "status 3"},
        {"no closing line, hang", cut + "exec sleep 600", Result::TimedOut, "no answer"},
        {"no closing line, killed", cut + "kill -KILL $$", Result::Killed, "signal 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A hang is bounded by a short limit where nothing was listed; a list ends the wait at once,
        // so its hang gets a limit no check could reach on a loaded machine.
        const std::chrono::milliseconds limit =
            c.result == Result::TimedOut ? std::chrono::milliseconds(300) : EngineTest::waitLimit(120s);
        const Outcome outcome = DriverCheck::check(Driver::OpenCL, shell(c.script), limit);
        EXPECT_EQ(outcome.result, c.result) << outcome.detail;
        if (c.result == Result::Listed) {
            ASSERT_EQ(outcome.opencl.size(), 1u);
            EXPECT_EQ(outcome.opencl[0].name, "A");
            // The list ended the wait, not the limit: the child was ended here unless it ended first.
            if (outcome.detail.find("was ended once the list was read") == std::string::npos) {
                EXPECT_NE(c.detail, "-") << outcome.detail;
                EXPECT_EQ(c.detail.empty(), outcome.detail.empty()) << outcome.detail;
                EXPECT_NE(outcome.detail.find(c.detail), std::string::npos) << outcome.detail;
            }
        } else {
            EXPECT_NE(outcome.detail.find(c.detail), std::string::npos) << outcome.detail;
        }
        EXPECT_EQ(DriverCheck::runningForTests(), 0u);
    }
}

// A child needs a pipe whose end it gets as its descriptor 3; without one, the check says why.
TEST(DriverCheck, NoPipeIsTold)
{
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The pipe's ends become 0 and 3, and no descriptor above 3 may be opened to move the
        // writing end off the child's listing descriptor.
        ::close(0);
        ::close(DriverCheck::ListingDescriptor);
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = DriverCheck::ListingDescriptor + 1;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const Outcome outcome = DriverCheck::check(Driver::OpenCL, shell("exit 0"), 10s);
        ::_exit(outcome.result == Result::Failed && outcome.detail.rfind("no pipe: ", 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// An engine thread waits for the check; the window's side asks without waiting.
TEST(DriverCheck, DriversAreCalledOnlyOnceListed)
{
    const Fresh fresh;
    EXPECT_TRUE(DriverCheck::usable(Driver::OpenCL, 0ms)); // checks not required
    DriverCheck::requireChecks();
    EXPECT_FALSE(DriverCheck::usable(Driver::OpenCL, 0ms));
    EXPECT_FALSE(DriverCheck::settled(Driver::OpenCL));
    auto waiting =
        std::async(std::launch::async, [] { return DriverCheck::usable(Driver::OpenCL, EngineTest::waitLimit(60s)); });
    DriverCheck::settle(Driver::OpenCL, Outcome{Result::Listed, {}, {}, {}});
    EXPECT_TRUE(waiting.get());
    EXPECT_FALSE(DriverCheck::usable(Driver::Cuda, 0ms));
    for (const Result failed : {Result::Crashed, Result::TimedOut, Result::Failed, Result::LeftOut}) {
        DriverCheck::settle(Driver::Cuda, Outcome{failed, "why", {}, {}});
        EXPECT_FALSE(DriverCheck::usable(Driver::Cuda, 0ms));
    }
    EXPECT_TRUE(getCudaDevices().empty());
}

// A driver may start a helper process that inherits the listing's pipe: the list is read once the
// child ended, whatever the helper does, and the child's whole group ends with the listing.
TEST(DriverCheck, HelperProcessesEndWithTheListing)
{
    const Fresh fresh;
    struct Case
    {
        const char* name;
        std::string helper; // how long the helper lives
        std::string after; // what the child does once it started it
        std::chrono::milliseconds limit;
        Result result;
    };
    const std::string list = "printf 'orvanta-devices 1\\nopencl\\tA\\tB\\t5\\t1\\t2\\nend\\n' >&3";
    const std::vector<Case> cases = {
        {"short-lived helper, listed", "sleep 1", list, EngineTest::waitLimit(20s), Result::Listed},
        {"long-lived helper, listed", "sleep 600", list, EngineTest::waitLimit(20s), Result::Listed},
        {"long-lived helper, child hangs", "sleep 600", "exec sleep 600", EngineTest::waitLimit(1s), Result::TimedOut},
    };
    char folder[] = "/tmp/orvanta-helper-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pidFile = std::string(folder) + "/helper";
        ::unlink(pidFile.c_str());
        const std::vector<std::string> command = shell(c.helper + " & echo $! > " + pidFile + "; " + c.after);
        auto checked = std::async(std::launch::async,
                                  [&command, &c] { return DriverCheck::check(Driver::OpenCL, command, c.limit); });
        // The check's own limit, and the same again for a loaded machine: a reader that waited
        // for the pipe's end would wait for the helper.
        const bool inTime = checked.wait_for(c.limit + EngineTest::waitLimit(20s)) == std::future_status::ready;
        const pid_t helper = readPid(pidFile);
        ASSERT_GT(helper, 0);
        if (!inTime) {
            ADD_FAILURE() << "the check waited past its limit for a helper of the child";
            ::kill(helper, SIGKILL);
        }
        const Outcome outcome = checked.get();
        EXPECT_EQ(outcome.result, c.result) << outcome.detail;
        EXPECT_TRUE(endsWithin(helper, EngineTest::waitLimit(5s))) << "the helper outlived the listing";
        ::kill(helper, SIGKILL);
    }
    ::unlink((std::string(folder) + "/helper").c_str());
    ::rmdir(folder);
}

// At the quit, a listing still running ends at once with what it started; later ones do not run.
TEST(DriverCheck, QuitEndsTheListingsGroups)
{
    const Fresh fresh;
    char folder[] = "/tmp/orvanta-quit-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string pidFile = std::string(folder) + "/helper";
    const std::string ready = std::string(folder) + "/ready";
    auto checked = std::async(std::launch::async, [&] {
        return DriverCheck::check(
            Driver::OpenCL,
            shell("sleep 600 & echo $! $$ > " + pidFile + "; mv " + pidFile + " " + ready + "; exec sleep 600"),
            EngineTest::waitLimit(120s));
    });
    // The helper's number is in place once the file is renamed.
    const auto until = std::chrono::steady_clock::now() + EngineTest::waitLimit(20s);
    while (::access(ready.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    std::ifstream numbers(ready);
    pid_t helper = 0;
    pid_t child = 0;
    numbers >> helper >> child;
    ASSERT_GT(helper, 0);
    ASSERT_GT(child, 0);
    DriverCheck::endChildren();
    if (checked.wait_for(EngineTest::waitLimit(10s)) != std::future_status::ready) {
        ADD_FAILURE() << "the listing ran on after the quit";
        ::kill(helper, SIGKILL);
        ::kill(child, SIGKILL);
    }
    const Outcome outcome = checked.get();
    EXPECT_EQ(outcome.result, Result::Failed) << outcome.detail;
    EXPECT_TRUE(endsWithin(helper, EngineTest::waitLimit(5s))) << "the helper outlived the quit";
    ::kill(helper, SIGKILL);
    const Outcome later = DriverCheck::check(Driver::OpenCL, shell("exec sleep 600"), EngineTest::waitLimit(60s));
    EXPECT_EQ(later.result, Result::Failed) << later.detail;
    EXPECT_EQ(DriverCheck::runningForTests(), 0u);
    ::unlink(ready.c_str());
    ::rmdir(folder);
}

// A listing that starts as the quit ends the others (a check's thread a moment late) is ended at
// once with its group: nothing a driver would start there outlives the client.
TEST(DriverCheck, ListingStartedAfterTheQuitEndsAtOnce)
{
    const Fresh fresh;
    char folder[] = "/tmp/orvanta-late-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string pidFile = std::string(folder) + "/helper";
    DriverCheck::endChildren();
    auto checked = std::async(std::launch::async, [&] {
        return DriverCheck::check(Driver::OpenCL, shell("sleep 600 & echo $! $$ > " + pidFile + "; exec sleep 600"),
                                  EngineTest::waitLimit(300s));
    });
    if (checked.wait_for(EngineTest::waitLimit(20s)) != std::future_status::ready) {
        ADD_FAILURE() << "a listing started after the quit ran on";
        std::ifstream numbers(pidFile);
        pid_t helper = 0;
        pid_t child = 0;
        numbers >> helper >> child;
        if (helper > 0)
            ::kill(helper, SIGKILL);
        if (child > 0)
            ::kill(-child, SIGKILL);
    }
    const Outcome outcome = checked.get();
    EXPECT_EQ(outcome.result, Result::Failed) << outcome.detail;
    EXPECT_NE(outcome.detail.find("quits"), std::string::npos) << outcome.detail;
    EXPECT_EQ(DriverCheck::runningForTests(), 0u);
    ::unlink(pidFile.c_str());
    ::rmdir(folder);
}

// A wait for one driver ends with that driver's check, not the other's, and no later than it.
TEST(DriverCheck, AWaitEndsWithItsOwnDriversCheck)
{
    const Fresh fresh;
    DriverCheck::requireChecks();
    // The waiter may outlive a failed case: what it reaches is never destroyed.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    std::thread([answer] {
        answer->set_value(DriverCheck::usable(Driver::OpenCL, EngineTest::waitLimit(60s)));
    }).detach();
    const auto until = std::chrono::steady_clock::now() + EngineTest::waitLimit(20s);
    while (DriverCheck::waitersForTests() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(DriverCheck::waitersForTests(), 1);

    DriverCheck::settle(Driver::Cuda, Outcome{Result::Listed, {}, {}, {}});
    EXPECT_EQ(answered.wait_for(EngineTest::waitLimit(300ms)), std::future_status::timeout)
        << "the wait for OpenCL ended when CUDA settled";
    DriverCheck::settle(Driver::OpenCL, Outcome{Result::Listed, {}, {}, {}});
    ASSERT_EQ(answered.wait_for(EngineTest::waitLimit(5s)), std::future_status::ready)
        << "the settled check woke no waiter";
    EXPECT_TRUE(answered.get());
}

// One thread reads a check's outcome while another settles it (the thread run checks the lock).
TEST(DriverCheck, OutcomeReadWhileItSettles)
{
    const Fresh fresh;
    DriverCheck::requireChecks();
    Outcome seen;
    std::thread reader([&seen] {
        while (!DriverCheck::settled(Driver::OpenCL, &seen))
            std::this_thread::yield();
    });
    std::thread writer([] {
        Outcome listed{Result::Listed, "listed", {}, {}};
        listed.opencl = {{"Card Seven", "Vendor Three", nullptr, 7, 1, 2}};
        DriverCheck::settle(Driver::OpenCL, listed);
    });
    writer.join();
    reader.join();
    EXPECT_EQ(seen.result, Result::Listed);
    ASSERT_EQ(seen.opencl.size(), 1u);
    EXPECT_EQ(seen.opencl[0].name, "Card Seven");
    EXPECT_EQ(seen.opencl[0].deviceIndex, 2u);
}

// The real platform (PoCL): the child lists what this process lists, in the same order.
TEST(DriverCheck, ChildListsAsThisProcessDoes)
{
    if (!shimOfThisRun().empty())
        GTEST_SKIP() << "the real driver's entry";
    const Fresh fresh;
    const Outcome outcome = checkWithChild(EngineTest::waitLimit(60s));
    ASSERT_EQ(outcome.result, Result::Listed) << outcome.detail;
    OpenCLSelection::widenForTests(true);
    const std::vector<OpenCLDeviceInfo> here = getOpenCLDevices();
    // Without checks, the hardware report's list is this process's own.
    const size_t listed = getListedOpenCLDevices().size();
    OpenCLSelection::widenForTests(false);
    ASSERT_FALSE(here.empty()) << "no OpenCL device (PoCL) to list";
    EXPECT_EQ(listed, here.size());
    ASSERT_EQ(outcome.opencl.size(), here.size());
    for (size_t i = 0; i < here.size(); ++i) {
        EXPECT_EQ(outcome.opencl[i].name, here[i].name);
        EXPECT_EQ(outcome.opencl[i].vendor, here[i].vendor);
        EXPECT_EQ(outcome.opencl[i].globalMemory, here[i].globalMemory);
        EXPECT_EQ(outcome.opencl[i].platformIndex, here[i].platformIndex);
        EXPECT_EQ(outcome.opencl[i].deviceIndex, here[i].deviceIndex);
    }
}

TEST(DriverShim, CrashInPlatforms)
{
    if (shimOfThisRun() != "CrashInPlatforms")
        GTEST_SKIP() << "runs with its stand-in driver";
    const Fresh fresh;
    const Outcome outcome = checkWithChild(EngineTest::waitLimit(60s));
    EXPECT_EQ(outcome.result, Result::Crashed) << outcome.detail;
    EXPECT_NE(outcome.detail.find("signal 11"), std::string::npos) << outcome.detail;
    expectNoDriverCallAfter(outcome);
}

TEST(DriverShim, CrashInDevices)
{
    if (shimOfThisRun() != "CrashInDevices")
        GTEST_SKIP() << "runs with its stand-in driver";
    const Fresh fresh;
    const Outcome outcome = checkWithChild(EngineTest::waitLimit(60s));
    EXPECT_EQ(outcome.result, Result::Crashed) << outcome.detail;
    expectNoDriverCallAfter(outcome);
}

TEST(DriverShim, NeverReturns)
{
    if (shimOfThisRun() != "NeverReturns")
        GTEST_SKIP() << "runs with its stand-in driver";
    const Fresh fresh;
    const Outcome outcome = checkWithChild(1s);
    EXPECT_EQ(outcome.result, Result::TimedOut) << outcome.detail;
    expectNoDriverCallAfter(outcome);
}

// A driver whose first call starts a helper process with the listing's pipe: the list comes within
// the check's limit and the helper ends with the listing, whether it would live 2 s or 10 minutes.
void expectListedWithoutHelper()
{
    const Fresh fresh;
    char folder[] = "/tmp/orvanta-shim-helper-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string pidFile = std::string(folder) + "/helper";
    ::setenv("FAKE_DRIVER_HELPER_FILE", pidFile.c_str(), 1);
    const std::chrono::milliseconds limit = EngineTest::waitLimit(10s);
    auto checked = std::async(std::launch::async, [limit] { return checkWithChild(limit); });
    const bool inTime = checked.wait_for(limit + EngineTest::waitLimit(5s)) == std::future_status::ready;
    const pid_t helper = readPid(pidFile);
    ::unsetenv("FAKE_DRIVER_HELPER_FILE");
    ASSERT_GT(helper, 0);
    if (!inTime) {
        ADD_FAILURE() << "the check waited past its limit for the driver's helper";
        ::kill(helper, SIGKILL);
    }
    const Outcome outcome = checked.get();
    EXPECT_EQ(outcome.result, Result::Listed) << outcome.detail;
    EXPECT_EQ(outcome.opencl.size(), 2u);
    EXPECT_TRUE(endsWithin(helper, EngineTest::waitLimit(5s))) << "the driver's helper outlived the listing";
    ::kill(helper, SIGKILL);
    ::unlink(pidFile.c_str());
    ::rmdir(folder);
}

TEST(DriverShim, HelperShortLived)
{
    if (shimOfThisRun() != "HelperShortLived")
        GTEST_SKIP() << "runs with its stand-in driver";
    expectListedWithoutHelper();
}

TEST(DriverShim, HelperLongLived)
{
    if (shimOfThisRun() != "HelperLongLived")
        GTEST_SKIP() << "runs with its stand-in driver";
    expectListedWithoutHelper();
}

// A first call that takes a while but answers: the list, in the driver's order, is the one this
// process then lists itself, handles and all.
TEST(DriverShim, Slow)
{
    if (shimOfThisRun() != "Slow")
        GTEST_SKIP() << "runs with its stand-in driver";
    const Fresh fresh;
    const Outcome outcome = checkWithChild(EngineTest::waitLimit(60s));
    ASSERT_EQ(outcome.result, Result::Listed) << outcome.detail;
    ASSERT_EQ(outcome.opencl.size(), 2u);
    EXPECT_EQ(outcome.opencl[0].name, "Fake Card Alpha");
    EXPECT_EQ(outcome.opencl[1].name, "Fake Card Beta");
    EXPECT_EQ(outcome.opencl[0].globalMemory, 3ull << 30);
    EXPECT_EQ(outcome.opencl[1].globalMemory, 5ull << 30);
    EXPECT_EQ(outcome.opencl[1].deviceIndex, 1u);

    DriverCheck::requireChecks();
    DriverCheck::settle(Driver::Cuda, Outcome{Result::Listed, {}, {}, {}});
    DriverCheck::settle(Driver::OpenCL, outcome);
    const std::vector<GpuDeviceInfo> shown = getGpuDeviceList();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].name, "(OpenCL) Fake Vendor Inc. Fake Card Alpha");
    EXPECT_EQ(shown[1].name, "(OpenCL) Fake Vendor Inc. Fake Card Beta");
    EXPECT_EQ(getListedOpenCLDevices().size(), 2u);
    const std::vector<OpenCLDeviceInfo> here = getOpenCLDevices();
    ASSERT_EQ(here.size(), 2u);
    for (size_t i = 0; i < here.size(); ++i) {
        EXPECT_EQ(here[i].name, outcome.opencl[i].name);
        EXPECT_EQ(here[i].globalMemory, outcome.opencl[i].globalMemory);
        EXPECT_NE(here[i].deviceId, nullptr);
    }
}

// A driver that lists its cards whole and then crashes, aborts or hangs as the listing process ends
// (a known habit of some drivers' teardown): its cards are listed, and the hang is not waited for.
TEST(DriverShim, Controlled)
{
    if (shimOfThisRun() != "Controlled")
        GTEST_SKIP() << "runs with its stand-in driver";
    const Fresh fresh;
    char folder[] = "/tmp/orvanta-shim-control-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string control = std::string(folder) + "/control";
    ::setenv("FAKE_DRIVER_CONTROL_FILE", control.c_str(), 1);
    struct Case
    {
        const char* asked;
        size_t cards;
    };
    for (const Case& c : {Case{"crash-at-exit", 2}, Case{"abort-at-exit", 2}, Case{"hang-at-exit", 2},
                          Case{"one-card hang-at-exit", 1}, Case{"one-card", 1}}) {
        SCOPED_TRACE(c.asked);
        std::ofstream(control) << c.asked << "\n";
        const Outcome outcome = checkWithChild(EngineTest::waitLimit(120s));
        EXPECT_EQ(outcome.result, Result::Listed) << outcome.detail;
        EXPECT_EQ(outcome.opencl.size(), c.cards);
        EXPECT_EQ(outcome.detail.find("limit"), std::string::npos) << outcome.detail;
        EXPECT_EQ(DriverCheck::runningForTests(), 0u);
    }
    ::unsetenv("FAKE_DRIVER_CONTROL_FILE");
    ::unlink(control.c_str());
    ::rmdir(folder);
}
