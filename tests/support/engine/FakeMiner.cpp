#include "FakeMiner.h"

#include "WaitLimit.h"

#include <stdexcept>

FakeMiner::FakeMiner(ResultCallback callback)
    : m_callback(std::move(callback))
{
}

void FakeMiner::setStartError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_startError = text;
}

void FakeMiner::setJobHook(std::function<void(const JobMap&)> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobHook = std::move(hook);
}

void FakeMiner::setStopHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopHook = std::move(hook);
}

void FakeMiner::setStatus(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_status = text;
}

void FakeMiner::setWorkerStatuses(const std::vector<std::string>& texts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_workerStatuses = texts;
}

void FakeMiner::setHashrate(float rate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hashrate = rate;
}

void FakeMiner::setHashrates(const std::vector<float>& rates)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hashrates = rates;
}

void FakeMiner::setDifficulty(uint64_t difficulty)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_difficulty = difficulty;
}

void FakeMiner::submit(ShareMap share)
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    m_callback(std::move(share));
}

void FakeMiner::fail(const std::string& error)
{
    FailureCallback callback;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_status = "ERROR: " + error;
        callback = m_failureCallback;
    }
    if (callback) {
        callback(error);
    }
}

void FakeMiner::setFailureCallback(FailureCallback callback)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failureCallback = std::move(callback);
}

std::vector<JobMap> FakeMiner::jobs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs;
}

bool FakeMiner::waitForJobs(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, EngineTest::waitLimit(timeout), [&] { return m_jobs.size() >= count; });
}

int FakeMiner::startCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
}

int FakeMiner::stopCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stops;
}

std::vector<unsigned long> FakeMiner::lastGpuIndices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_gpuIndices;
}

void FakeMiner::start(unsigned long, const std::vector<unsigned long>& gpuIndices)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_starts;
    m_gpuIndices = gpuIndices;
    if (!m_startError.empty())
        throw std::runtime_error(m_startError);
    m_running = true;
}

void FakeMiner::stop()
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_running)
            return;
        hook = m_stopHook;
    }
    if (hook)
        hook();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
    ++m_stops;
}

bool FakeMiner::isRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

uint64_t FakeMiner::difficulty()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_difficulty;
}

float FakeMiner::hashrate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hashrate;
}

std::vector<float> FakeMiner::hashrates()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hashrates;
}

std::string FakeMiner::status()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

std::vector<std::string> FakeMiner::workerStatuses()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_workerStatuses;
}

void FakeMiner::setTarget(const JobMap&)
{
    throw std::runtime_error("Not implemented");
}

void FakeMiner::setJobTemplate(const JobMap& map)
{
    std::function<void(const JobMap&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        hook = m_jobHook;
    }
    if (hook)
        hook(map);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(map);
    }
    m_changed.notify_all();
}
