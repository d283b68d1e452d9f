#include "RepeatedLog.h"

#include <spdlog/logger.h>

namespace {

// A cause unseen for this many periods is forgotten, so that a long run keeps few of them.
constexpr int ForgetAfterPeriods = 10;

} // namespace

RepeatedLog::RepeatedLog(std::chrono::nanoseconds period)
    : m_period(period)
    , m_clock([] { return Clock::now(); })
{
}

void RepeatedLog::setClock(std::function<Clock::time_point()> clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(clock);
}

bool RepeatedLog::log(spdlog::logger& logger, spdlog::level::level_enum level, const std::string& text)
{
    uint64_t held = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Clock::time_point now = m_clock();
        for (auto it = m_causes.begin(); it != m_causes.end();) {
            if (it->first != text && now - it->second.written >= m_period * ForgetAfterPeriods)
                it = m_causes.erase(it);
            else
                ++it;
        }
        const auto found = m_causes.find(text);
        if (found != m_causes.end() && now - found->second.written < m_period) {
            ++found->second.held;
            return false;
        }
        Cause& cause = m_causes[text];
        held = cause.held;
        cause = Cause{now, 0};
    }
    if (held == 0)
        logger.log(level, "{}", text);
    else
        logger.log(level, "{} ({} more times since it was last logged)", text, held);
    return true;
}
