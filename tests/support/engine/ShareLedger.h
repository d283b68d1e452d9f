#pragma once

#include "WaitLimit.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// What a fake pool made of the shares it was sent: the accepted ones and why the others were not.
template <typename Share> class ShareLedger
{
public:
    // An empty `problem` accepts the share; otherwise the problem is kept as the rejection.
    void record(const Share& share, const std::string& problem)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (problem.empty()) {
                m_accepted.push_back(share);
            } else {
                m_rejections.push_back(problem);
            }
        }
        m_changed.notify_all();
    }

    size_t accepted() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_accepted.size();
    }

    std::vector<Share> acceptedShares() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_accepted;
    }

    std::vector<std::string> rejections() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_rejections;
    }

    bool waitForAccepted(size_t count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, EngineTest::waitLimit(timeout), [&] { return m_accepted.size() >= count; });
    }

    // As waitForAccepted, where no share may be refused: false as soon as one is, so that shares
    // the pool refuses fail a test at once instead of after the whole wait.
    bool waitForAcceptedNoneRejected(size_t count, std::chrono::milliseconds timeout) const
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, EngineTest::waitLimit(timeout),
                           [&] { return m_accepted.size() >= count || !m_rejections.empty(); });
        return m_accepted.size() >= count && m_rejections.empty();
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Share> m_accepted;
    std::vector<std::string> m_rejections;
};
