#pragma once

// How many times longer a wait for an event may take in this run: the sanitizer builds run
// several times slower, and any build does on a busy machine. Every wait helper of the engine
// tests scales its limit with it; a test never sleeps for the limit, so a larger one costs a
// passing test nothing.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#ifndef ORVANTA_TEST_WAIT_SCALE
#define ORVANTA_TEST_WAIT_SCALE 1
#endif

namespace EngineTest {

// The build's own factor (a sanitizer's slowdown).
constexpr int WaitScale = ORVANTA_TEST_WAIT_SCALE;

// The factor of this run: ORVANTA_TEST_WAIT_SCALE from the environment when set (a whole number
// of at least 1), else the build's factor times one more than the runnable threads per processor
// when the test starts, so that a wait made at load 60 on 8 processors may take 8 times longer.
inline int runWaitScale()
{
    static const int scale = [] {
        if (const char* given = std::getenv("ORVANTA_TEST_WAIT_SCALE")) {
            const int value = std::atoi(given);
            if (value >= 1)
                return value;
        }
        double load = 0;
        std::ifstream("/proc/loadavg") >> load;
        const unsigned processors = std::thread::hardware_concurrency();
        const int busy = processors > 0 && load > 0 ? int(load / processors) : 0;
        return WaitScale * (1 + busy);
    }();
    return scale;
}

// Call it at run time: in a constant expression only the build's factor counts.
template <typename Rep, typename Period>
constexpr std::chrono::milliseconds waitLimit(std::chrono::duration<Rep, Period> limit)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
    return __builtin_is_constant_evaluated() ? ms * WaitScale : ms * runWaitScale();
}

} // namespace EngineTest
