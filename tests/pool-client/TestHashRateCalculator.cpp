#include "HashRateCalculator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr int64_t Ms = 1000000;
constexpr int64_t Second = 1000 * Ms;

struct Case
{
    const char* name;
    std::vector<std::pair<int64_t, uint64_t>> samples; // (time, count)
    int64_t readAt;
    float rate;
};

TEST(HashRateCalculator, RatesFromAFakeClock)
{
    const int64_t t = 5 * Second;
    const Case cases[] = {
        {"no sample", {}, t, 0},
        {"one sample", {{t, 7}}, t, 0},
        {"half a millisecond", {{t, 1}, {t + Ms / 2, 1}}, t + Ms, 0},
        {"first count left out", {{t, 5}, {t + Second, 10}}, t + Second, 10},
        {"span in whole milliseconds", {{t, 1}, {t + 3 * Ms / 2, 1}, {t + 19 * Ms / 10, 1}}, t + 2 * Ms, 2000},
        {"samples a window old dropped", {{t, 5}, {t + Second, 10}}, t + 31 * Second, 0},
        {"exactly a window old dropped", {{t, 100}, {t + 10 * Second, 10}, {t + 20 * Second, 30}}, t + 30 * Second, 3},
    };
    for (const Case& c : cases) {
        int64_t now = 0;
        HashRateCalculator meter(30, [&now] { return now; });
        for (const auto& sample : c.samples) {
            now = sample.first;
            meter.add(sample.second);
        }
        now = c.readAt;
        EXPECT_FLOAT_EQ(meter.rate(), c.rate) << c.name;
    }
}

TEST(HashRateCalculator, ResetForgetsEverything)
{
    int64_t now = Second;
    HashRateCalculator meter(30, [&now] { return now; });
    meter.add(10);
    now += Second;
    meter.add(10);
    ASSERT_FLOAT_EQ(meter.rate(), 10);
    meter.reset();
    EXPECT_FLOAT_EQ(meter.rate(), 0);
    now += Second;
    meter.add(4);
    now += Second;
    meter.add(4);
    EXPECT_FLOAT_EQ(meter.rate(), 4);
}

TEST(HashRateCalculator, RunsOnTheSteadyClockByDefault)
{
    HashRateCalculator meter(30);
    const auto before = std::chrono::steady_clock::now();
    meter.add(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    meter.add(100);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    // 100 counts over at least 20 ms and at most the time measured around both samples: a clock
    // in other units, or one that stands still, gives a rate outside.
    EXPECT_GE(meter.rate(), 100 / elapsed * 0.999);
    EXPECT_LE(meter.rate(), 100 / 0.020);
}

} // namespace
