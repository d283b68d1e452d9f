// The factor that scales the tests' waits: the environment's when given, else the build's times
// the load per processor.
#include "WaitLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

struct ScaleCase
{
    const char* given;
    double load;
    unsigned processors;
    int buildScale;
    int expected;
};

TEST(WaitScale, FromEnvironmentOrLoad)
{
    const ScaleCase cases[] = {
        // a whole number given wins over the load and the build
        {"3", 60.0, 8, 4, 3},
        {"1", 60.0, 8, 8, 1},
        {"12", 0.0, 8, 1, 12},
        // nothing usable given: the build's factor times one more than the load per processor
        {nullptr, 0.5, 8, 1, 1},
        {nullptr, 7.9, 8, 1, 1},
        {nullptr, 8.0, 8, 1, 2},
        {nullptr, 60.0, 8, 1, 8},
        {nullptr, 60.0, 8, 4, 32},
        {nullptr, 5.0, 2, 8, 24},
        {"0", 17.0, 8, 1, 3},
        {"-4", 17.0, 8, 1, 3},
        {"many", 17.0, 8, 1, 3},
        {"", 17.0, 8, 1, 3},
        // an unreadable load or processor count leaves the build's factor
        {nullptr, 0.0, 8, 4, 4},
        {nullptr, 60.0, 0, 3, 3},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::string("given ") + (c.given ? c.given : "(none)") + " load " + std::to_string(c.load)
                     + " processors " + std::to_string(c.processors) + " build " + std::to_string(c.buildScale));
        EXPECT_EQ(TestWait::scaleFor(c.given, c.load, c.processors, c.buildScale), c.expected);
    }
}

// A limit kept in a constant, as a test file's shared bound is.
const auto ConstantLimit = EngineTest::waitLimit(std::chrono::seconds(3));

TEST(WaitScale, LimitsAtRunTimeTakeTheRunsFactor)
{
    using namespace std::chrono_literals;
    // The test is declared with ORVANTA_TEST_WAIT_SCALE=7 in its environment.
    EXPECT_EQ(TestWait::currentScale(EngineTest::WaitScale), 7);
    EXPECT_EQ(EngineTest::waitLimit(1500ms), 10500ms);
    EXPECT_EQ(EngineTest::waitLimit(std::chrono::seconds(30)), 210s);
    EXPECT_EQ(ConstantLimit, 21s);
}

} // namespace
