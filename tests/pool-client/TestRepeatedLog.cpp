#include "EngineLogCapture.h"
#include "RepeatedLog.h"
#include "miner/WorkerFailure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace {

using namespace std::chrono_literals;

static_assert(RepeatedLog::DefaultPeriod == std::chrono::seconds(60), "a cause is logged once a minute");

struct Step
{
    std::chrono::seconds after; // since the previous step
    const char* text;
    const char* written; // the line written for it; null when it is only counted
};

struct RepeatCase
{
    const char* name;
    std::vector<Step> steps;
};

class RepeatedLogCases : public ::testing::TestWithParam<RepeatCase>
{
};

TEST_P(RepeatedLogCases, WritesACauseOnceAMinuteWithItsCount)
{
    EngineLogCapture log;
    RepeatedLog repeats;
    RepeatedLog::Clock::time_point now{};
    repeats.setClock([&now] { return now; });
    std::vector<std::string> expected;
    for (const Step& step : GetParam().steps) {
        now += step.after;
        EXPECT_EQ(repeats.log(*log.logger(), spdlog::level::err, step.text), step.written != nullptr) << step.text;
        if (step.written)
            expected.push_back(step.written);
    }
    std::vector<std::string> written;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.level, spdlog::level::err);
        written.push_back(line.text);
    }
    EXPECT_EQ(written, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepeatedLogCases,
    ::testing::Values(
        RepeatCase{"TwiceASecond",
                   {{0s, "Worker failed: memory", "Worker failed: memory"},
                    {1s, "Worker failed: memory", nullptr},
                    {1s, "Worker failed: memory", nullptr},
                    {57s, "Worker failed: memory", nullptr},
                    {1s, "Worker failed: memory", "Worker failed: memory (3 more times since it was last logged)"},
                    {60s, "Worker failed: memory", "Worker failed: memory"}}},
        RepeatCase{"CausesApart",
                   {{0s, "Login refused: Banned", "Login refused: Banned"},
                    {1s, "Login refused: Invalid address", "Login refused: Invalid address"},
                    {1s, "Login refused: Banned", nullptr},
                    {59s, "Login refused: Banned", "Login refused: Banned (1 more times since it was last logged)"},
                    {0s, "Login refused: Invalid address", "Login refused: Invalid address"}}},
        // A cause long gone is forgotten, and comes back as new.
        RepeatCase{"LongAfter", {{0s, "a", "a"}, {30s, "a", nullptr}, {3600s, "b", "b"}, {0s, "a", "a"}}}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

TEST(WorkerFailure, SameErrorInRunAfterRunIsLoggedOnce)
{
    EngineLogCapture log;
    std::atomic<bool> running{true};
    WorkerFailure failure(running, log.logger());
    int called = 0;
    failure.setCallback([&called](const std::string&) { ++called; });
    // As a miner whose every restart fails alike: a run, its failure, the next start.
    for (int run = 0; run < 20; ++run) {
        failure.clear();
        failure.report("not enough memory");
    }
    failure.clear();
    failure.report("CUDA error 700");
    EXPECT_EQ(called, 21) << "every run's failure still reaches the client";
    EXPECT_EQ(log.count(spdlog::level::err, "Worker failed: not enough memory"), 1u);
    EXPECT_EQ(log.count(spdlog::level::err, "Worker failed: CUDA error 700"), 1u);
    EXPECT_EQ(failure.status(), "ERROR: CUDA error 700");

    // A worker body that throws is reported with its text, a system error's part in English.
    failure.clear();
    failure.run([] { throw std::system_error(EAGAIN, std::generic_category(), "worker thread"); });
    EXPECT_EQ(called, 22);
    EXPECT_EQ(failure.status(), "ERROR: worker thread: Resource temporarily unavailable");
    EXPECT_EQ(log.count(spdlog::level::err, "Worker failed: worker thread: Resource temporarily unavailable"), 1u);
}

} // namespace
