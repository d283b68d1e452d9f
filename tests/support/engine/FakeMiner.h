#pragma once

// A scripted miner for pool-client tests: it reports what the test sets, records the jobs and
// calls it gets, and hands shares to its client when the test asks.

#include "IMiner.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

class FakeMiner : public IMiner
{
public:
    explicit FakeMiner(ResultCallback callback = ResultCallback());

    // Script.
    void setStartError(const std::string& text);
    // Runs inside setJobTemplate before the job is recorded (may throw).
    void setJobHook(std::function<void(const JobMap&)> hook);
    // Runs inside stop() on the stopping thread.
    void setStopHook(std::function<void()> hook);
    void setStatus(const std::string& text);
    void setWorkerStatuses(const std::vector<std::string>& texts);
    void setHashrate(float rate);
    void setHashrates(const std::vector<float>& rates);
    void setDifficulty(uint64_t difficulty);

    // Hands a share to the client, as a worker does.
    void submit(ShareMap share);
    // Reports a failed worker to the client, as a worker's task does.
    void fail(const std::string& error);

    std::vector<JobMap> jobs() const;
    bool waitForJobs(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;
    int startCount() const;
    int stopCount() const;
    std::vector<unsigned long> lastGpuIndices() const;

    void start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices) override;
    void stop() override;
    bool isRunning() override;
    uint64_t difficulty() override;
    float hashrate() override;
    std::vector<float> hashrates() override;
    std::string status() override;
    std::vector<std::string> workerStatuses() override;
    void setTarget(const JobMap& map) override;
    void setJobTemplate(const JobMap& map) override;
    void setFailureCallback(FailureCallback callback) override;

private:
    ResultCallback m_callback;
    FailureCallback m_failureCallback;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::mutex m_resultMutex;
    std::string m_startError;
    std::function<void(const JobMap&)> m_jobHook;
    std::function<void()> m_stopHook;
    std::string m_status = "stopped";
    std::vector<std::string> m_workerStatuses;
    float m_hashrate = 0;
    std::vector<float> m_hashrates;
    uint64_t m_difficulty = ~uint64_t(0);
    std::vector<JobMap> m_jobs;
    bool m_running = false;
    int m_starts = 0;
    int m_stops = 0;
    std::vector<unsigned long> m_gpuIndices;
};
