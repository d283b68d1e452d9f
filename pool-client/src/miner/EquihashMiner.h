#pragma once

#include "IMiner.h"

#include <spdlog/logger.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class HashRateCalculator;

namespace Equihash {

class EquihashSolver;

// Key and method names of the Equihash stratum dialect, shared by the client and the miner.
namespace Keys {
extern const std::string JobId;
extern const std::string ExtraNonce;
extern const std::string Version;
extern const std::string PrevHash;
extern const std::string HashMerkle;
extern const std::string HashReserved;
extern const std::string Bits;
extern const std::string Time;
extern const std::string Nonce;
extern const std::string Solution;
extern const std::string Target;
extern const std::string Diff;
extern const std::string Subscribe;
extern const std::string Authorize;
extern const std::string SetTarget;
extern const std::string Notify;
extern const std::string Submit;
} // namespace Keys

constexpr size_t HeaderSize = 140;
constexpr size_t NonceFieldOffset = 108;
constexpr size_t NonceFieldSize = 32;
// The workers' 32-bit counter needs the last four bytes of the nonce field.
constexpr size_t MaxExtraNonceSize = NonceFieldSize - 4;

// A job as the workers mine it; never changed once installed, shared by reference count.
struct Job
{
    std::string jobId;
    uint64_t target = UINT64_MAX;
    std::array<uint8_t, HeaderSize> header{};
    uint32_t extraNonceSize = 0;
    uint32_t minerNonceSize = NonceFieldSize;
};

// The upper 64 bits of a 256-bit target given as 64 hex digits, most significant byte first.
uint64_t targetWord(const std::string& hex64);

// The share map of one solution in `block` (1487 bytes: header with nonce, prefix, solution)
// when its hash word is below the job's target; false otherwise.
bool makeShare(const Job& job, const uint8_t* block, ShareMap& share);

class Miner : public IMiner
{
public:
    Miner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger);
    ~Miner() override;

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

    std::shared_ptr<const Job> currentJob();

    // Both graphics device slots count in the nonce split, whichever kind of device.
    static constexpr uint32_t MaxGpuInstances = 2;

private:
    friend struct MinerTestAccess;

    void cpuWorker(uint32_t nonceStart, HashRateCalculator& meter);
    // The worker loop over one solver; the counter sits at header bytes 136..139.
    void mine(EquihashSolver& solver, uint32_t nonceStart, HashRateCalculator& meter);
    void checkGraphicsDevices(const std::vector<unsigned long>& gpuIndices);

    ResultCallback m_callback;
    std::mutex m_jobMutex;
    std::mutex m_stateMutex;
    int32_t m_runningGpuTasks = 0;
    std::condition_variable m_tasksEnded;
    std::mutex m_resultMutex;
    std::atomic<bool> m_running{false};
    std::shared_ptr<const Job> m_job;
    std::atomic<uint64_t> m_shareDifficulty{UINT64_MAX};
    std::atomic<uint64_t> m_target{UINT64_MAX};
    std::vector<std::future<void>> m_cpuTasks;
    std::vector<std::unique_ptr<HashRateCalculator>> m_cpuMeters;
    std::vector<uint32_t> m_nonceStarts; // of the processor workers, in start order
    std::vector<std::string> m_gpuStatuses;
    std::shared_ptr<spdlog::logger> m_logger;
};

} // namespace Equihash

std::unique_ptr<IMiner> createEquihashMiner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger);
