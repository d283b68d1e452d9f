#pragma once

// How many times longer a wait for an event may take in this build: the sanitizer builds run
// several times slower, more so on a busy machine. Every wait helper of the engine tests scales
// its limit with it; a test never sleeps for the limit.

#include <chrono>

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

} // namespace EngineTest
