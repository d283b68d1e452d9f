#pragma once

// Every wait helper of the engine tests scales its limit by the factor of this run (see
// WaitScale.h): the sanitizer builds run several times slower, and any build does on a busy
// machine. A test never sleeps for the limit.

#include "../WaitScale.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#ifndef ORVANTA_TEST_WAIT_SCALE
#define ORVANTA_TEST_WAIT_SCALE 1
#endif

namespace EngineTest {

// The build's own factor (a sanitizer's slowdown).
constexpr int WaitScale = ORVANTA_TEST_WAIT_SCALE;

// A limit on an idle machine in a plain build, scaled for this run. Call it at run time: in a
// constant expression only the build's factor counts.
template <typename Rep, typename Period>
constexpr std::chrono::milliseconds waitLimit(std::chrono::duration<Rep, Period> limit)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit);
    return __builtin_is_constant_evaluated() ? ms * WaitScale : ms * TestWait::currentScale(WaitScale);
}

// How many times more runnable threads the machine has than cores right now (at least 1): the
// other work on a shared machine slows every wait down by about that much, in every build.
inline int loadFactor()
{
    double load = 0;
    if (getloadavg(&load, 1) != 1) {
        return 1;
    }
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, static_cast<int>(std::ceil(load / cores)));
}

// The limit of a wait that starts now: the build's scale, times the machine's load.
template <typename Rep, typename Period> std::chrono::milliseconds busyLimit(std::chrono::duration<Rep, Period> limit)
{
    return waitLimit(limit) * loadFactor();
}

} // namespace EngineTest
