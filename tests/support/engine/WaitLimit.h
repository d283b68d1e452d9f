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

// A limit on an idle machine in a plain build, scaled for this run. Not constexpr: a constant
// initialised from it would take the unscaled value.
template <typename Rep, typename Period> std::chrono::milliseconds waitLimit(std::chrono::duration<Rep, Period> limit)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(limit) * TestWait::currentScale(WaitScale);
}

} // namespace EngineTest
