#pragma once

// How many times longer a wait for an event may take in this build: the sanitizer builds run
// several times slower, more so on a busy machine. Every wait helper of the engine tests scales
// its limit with it; a test never sleeps for the limit.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#ifndef ORVANTA_TEST_WAIT_SCALE
#define ORVANTA_TEST_WAIT_SCALE 1
#endif

namespace EngineTest {

constexpr int WaitScale = ORVANTA_TEST_WAIT_SCALE;

template <typename Rep, typename Period>
constexpr std::chrono::milliseconds waitLimit(std::chrono::duration<Rep, Period> limit)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(limit) * WaitScale;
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
