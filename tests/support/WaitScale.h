#pragma once

// How many times longer a wait for an event may take in this run, shared by the engine's and the
// application's test support: the sanitizer builds run several times slower, and any build does
// on a busy machine. Limits only; a test never sleeps for them, so a larger one costs a passing
// test nothing.

#include <cstdlib>
#include <fstream>
#include <thread>

namespace TestWait {

// ORVANTA_TEST_WAIT_SCALE from the environment (`given`) when it is a whole number of at least 1;
// else the build's own factor times one more than the runnable threads per processor, so that a
// wait made at load 60 on 8 processors may take 8 times longer than on an idle machine.
inline int scaleFor(const char* given, double load, unsigned processors, int buildScale)
{
    if (given != nullptr) {
        const int value = std::atoi(given);
        if (value >= 1)
            return value;
    }
    const int busy = processors > 0 && load > 0 ? int(load / processors) : 0;
    return buildScale * (1 + busy);
}

// The factor of this process, from the load when it first asks.
inline int currentScale(int buildScale)
{
    static const int scale = [buildScale] {
        double load = 0;
        std::ifstream("/proc/loadavg") >> load;
        return scaleFor(std::getenv("ORVANTA_TEST_WAIT_SCALE"), load, std::thread::hardware_concurrency(), buildScale);
    }();
    return scale;
}

} // namespace TestWait
