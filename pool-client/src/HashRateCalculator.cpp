#include "HashRateCalculator.h"

#include <chrono>

namespace {

int64_t steadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

HashRateCalculator::HashRateCalculator(int64_t windowSeconds, Clock clock)
    : m_window(windowSeconds)
    , m_clock(clock ? std::move(clock) : Clock(steadyNow))
{
}

void HashRateCalculator::trim(int64_t now)
{
    const int64_t windowNs = m_window * 1000000000LL;
    while (!m_samples.empty() && now - m_samples.front().first >= windowNs) {
        m_total -= m_samples.front().second;
        m_samples.pop_front();
    }
}

void HashRateCalculator::add(uint64_t count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const int64_t now = m_clock();
    trim(now);
    m_total += count;
    m_samples.emplace_back(now, count);
}

float HashRateCalculator::rate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    trim(m_clock());
    if (m_samples.size() < 2)
        return 0;
    const int64_t span = m_samples.back().first - m_samples.front().first;
    if (span <= 999999)
        return 0;
    // The oldest sample's work was done before the measured span began.
    const float counted = static_cast<float>(m_total - m_samples.front().second);
    return counted / static_cast<float>(span / 1000000) * 1000.0f;
}

void HashRateCalculator::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_total = 0;
    m_samples.clear();
}
