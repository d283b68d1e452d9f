#pragma once

// Collects the shares a miner hands on from its worker threads, and lets the test thread read
// them or wait for a condition on them.

#include "IMiner.h"
#include "WaitLimit.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

class ShareSink
{
public:
    // The miner's result callback; the sink must outlive the miner.
    ResultCallback callback()
    {
        return [this](ShareMap&& share) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_shares.push_back(std::move(share));
            m_changed.notify_all();
        };
    }

    std::vector<ShareMap> shares() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shares;
    }

    size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_shares.size();
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shares.clear();
    }

    // False when `predicate(shares)` is still false after the timeout.
    template <typename Predicate>
    bool waitFor(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, EngineTest::waitLimit(timeout),
                                  [&] { return predicate(std::as_const(m_shares)); });
    }

    bool waitForCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return waitFor([count](const std::vector<ShareMap>& shares) { return shares.size() >= count; }, timeout);
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<ShareMap> m_shares;
};
