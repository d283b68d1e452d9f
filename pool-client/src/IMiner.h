#pragma once

// The mining engine of one hash family behind a pool client. Every operation may be called at
// any time from any thread.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Job fields of the family's protocol, handed from the client to the miner.
using JobMap = std::map<std::string, std::string>;
// One found share, handed from a worker to the client.
using ShareMap = std::map<std::string, std::string>;
// Given by the client at construction; workers call it one share at a time under their
// miner's result lock.
using ResultCallback = std::function<void(ShareMap&&)>;
// Told once per run, on the failing worker's thread, that a worker ended on an error; it must not
// wait for the miner.
using FailureCallback = std::function<void(const std::string& error)>;

class IMiner
{
public:
    // Starts cpuThreads processor workers and one worker per graphics device index (CUDA devices
    // first, OpenCL devices after them); throws std::runtime_error when a device cannot be used.
    virtual void start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices) = 0;
    // Ends and joins every worker; does nothing when not running.
    virtual void stop() = 0;
    virtual bool isRunning() = 0;
    // floor((2^64 - 1) / target) of the current job's share target.
    virtual uint64_t difficulty() = 0;
    // Total rate in hashes per second; 0 when not running.
    virtual float hashrate() = 0;
    // One rate per graphics worker (CUDA first, then OpenCL); empty when not running.
    virtual std::vector<float> hashrates() = 0;
    // "ERROR: " and the error's text from a worker failure until the next start.
    virtual std::string status() = 0;
    // One status text per graphics worker, in the order of hashrates(); empty when not running.
    virtual std::vector<std::string> workerStatuses() = 0;
    // A share target sent apart from the job; miners without one throw "Not implemented".
    virtual void setTarget(const JobMap& map) = 0;
    // Replaces the current job; throws on a malformed job.
    virtual void setJobTemplate(const JobMap& map) = 0;
    // Whom to tell when a worker fails.
    virtual void setFailureCallback(FailureCallback callback) = 0;
    // A miner destroyed while running is stopped first.
    virtual ~IMiner() = default;
};
