#pragma once

// The rate of one worker over a sliding window: the worker adds counts, the miner reads the
// rate when the coin polls. One writer and any number of readers may use it at once.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

class HashRateCalculator
{
public:
    // Steady-clock time in nanoseconds; tests give their own clock.
    using Clock = std::function<int64_t()>;

    explicit HashRateCalculator(int64_t windowSeconds, Clock clock = Clock());

    void add(uint64_t count);
    float rate();
    void reset();

private:
    void trim(int64_t now);

    int64_t m_window;
    uint64_t m_total = 0;
    std::deque<std::pair<int64_t, uint64_t>> m_samples;
    std::mutex m_mutex;
    Clock m_clock;
};
