#pragma once

// What the application drives one mining-pool connection through: start, stop and the state,
// status texts, rates and share counters that the coin polls.

#include <cstdint>
#include <future>
#include <string>
#include <utility>
#include <vector>

class PoolClient
{
public:
    // Starts mining with cpuThreads processor workers and one worker per graphics device index.
    // Throws std::runtime_error "No workers have been set\n" when both are empty and
    // "Already running" unless the client is stopped or disconnected.
    virtual void start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuWorkers, bool verboseShares,
                       std::promise<void>& done) = 0;
    virtual void stop() = 0;
    virtual uint64_t difficulty() = 0;
    virtual float hashrate() = 0;
    virtual float workersHashrate() = 0;
    virtual float workerHashrate(uint64_t deviceIndex) = 0;
    // "stopped", "starting", "running", "connecting" or "disconnected".
    virtual std::string state() = 0;
    virtual std::pair<uint64_t, std::string> minerStatus() = 0;
    virtual std::pair<std::vector<uint64_t>, std::vector<std::string>> workerStatuses() = 0;
    virtual int32_t acceptedShares() = 0;
    virtual int32_t rejectedShares() = 0;
    virtual std::string lastError() = 0;
    // Why the last connection could not be made (the name not found, no thread for its lookup, the
    // pool unreachable), kept across restarts until one is made or the client is stopped.
    virtual std::string connectionError() { return std::string(); }
    // -1 until the pool answered a share.
    virtual int64_t secondsSinceLastShare() = 0;
    virtual unsigned long recommendedThreads() = 0;
    virtual ~PoolClient() = default;
};
