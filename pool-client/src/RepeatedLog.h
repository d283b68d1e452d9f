#pragma once

// Keeps a failure that repeats from filling the log: a cause is written once a minute, and its
// next line after the minute says how often it came in between.

#include <spdlog/common.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace spdlog {
class logger;
}

class RepeatedLog
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds DefaultPeriod{60};

    explicit RepeatedLog(std::chrono::nanoseconds period = DefaultPeriod);

    // Writes `text` unless the same text was written less than a period ago; then it is only
    // counted. Returns whether it was written.
    bool log(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& text);

    // Tests move time on by hand.
    void setClock(std::function<Clock::time_point()> clock);

private:
    struct Cause
    {
        Clock::time_point written;
        uint64_t held = 0;
    };

    const std::chrono::nanoseconds m_period;
    std::mutex m_mutex;
    std::function<Clock::time_point()> m_clock;
    std::map<std::string, Cause> m_causes;
};
