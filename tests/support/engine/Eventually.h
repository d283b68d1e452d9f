#pragma once

// Polls a condition that another thread makes true; false when the time runs out first. The limit
// grows with the build's scale and the machine's load (WaitScale.h).

#include "WaitLimit.h"

#include <chrono>
#include <functional>
#include <thread>

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + EngineTest::waitLimit(timeout);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
