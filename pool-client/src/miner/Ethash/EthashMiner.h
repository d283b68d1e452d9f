#pragma once

#include "IMiner.h"
#include "hash/ethash/ethash.h"
#include "miner/WorkerFailure.h"

#include <spdlog/logger.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class HashRateCalculator;

namespace Ethash {

// A job as the workers mine it; never changed once published.
struct Job
{
    ethash_hash256 headerHash{};
    int32_t epoch = -1;
    uint64_t target = 0; // most significant 64 bits of the 256-bit boundary
};

// How processor workers get at the epoch's dataset. Full is the miner's own way (a lazily filled
// 1 GiB dataset per epoch); Light computes every item from the light cache and stores nothing,
// which lets tests mine without the dataset's memory.
enum class ProcessorHashing { Full, Light };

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
    void setFailureCallback(FailureCallback callback) override;

    // Taken by every miner when its workers start; tests switch to Light.
    static void setProcessorHashing(ProcessorHashing hashing);
    static ProcessorHashing processorHashing();

    // The share map of a hit: lower-case hex, nonce most significant byte first, "diff" in decimal.
    static ShareMap makeShare(const Job& job, uint64_t nonce, const ethash_result& result);
    // First 8 bytes of a hash read big-endian.
    static uint64_t hashHead(const ethash_hash256& hash);

private:
    friend struct MinerTestAccess;

    // The epoch's dataset as one worker hashes with it; keeps it alive while in use.
    struct Dataset
    {
        std::shared_ptr<ethash_epoch_context_full> full;
        std::shared_ptr<ethash_epoch_context> light;
        bool holds(int epoch, ProcessorHashing hashing) const;
        // The latest epoch held; -1 when none.
        int epoch() const;
        ethash_result hash(const ethash_hash256& header, uint64_t nonce) const;
    };

    void cpuWorker(uint64_t startNonce, HashRateCalculator* meter);
    enum class Setup { Ready, Rebuilt, Drop, Stopped };
    // Makes the host dataset hold the job's epoch; called under cpuDatasetMutex.
    Setup prepareDataset(const Job& job);
    Dataset hostCopy();
    bool isCurrent(const std::shared_ptr<const Job>& job);
    void takeUp(const Job& job);
    void sendShare(ShareMap&& share);
    // With running cleared: releases DAG waiters, waits for the processor workers, drops their meters.
    void endProcessorWorkers();
    void prepareGraphicsDevices(const std::vector<unsigned long>& gpuIndices);

    ResultCallback resultCallback;
    std::mutex jobMutex;
    Dataset hostDataset;
    std::mutex hostDatasetMutex;
    std::mutex cpuDatasetMutex;
    std::mutex stateMutex;
    int32_t runningGpuTasks = 0;
    std::condition_variable tasksEnded;
    std::mutex resultMutex;
    std::atomic<bool> running{false};
    std::atomic<bool> memoryReported{false};
    std::atomic<uint64_t> shareDifficulty{UINT64_MAX};
    std::shared_ptr<const Job> job;
    std::vector<std::future<void>> cudaTasks;
    std::vector<std::unique_ptr<HashRateCalculator>> cudaMeters;
    std::vector<std::future<void>> openclTasks;
    std::vector<std::unique_ptr<HashRateCalculator>> openclMeters;
    std::vector<std::future<void>> cpuTasks;
    std::vector<std::unique_ptr<HashRateCalculator>> cpuMeters;
    std::vector<std::string> gpuStatuses;
    std::atomic<bool> gpuBuildsDag{false};
    ProcessorHashing hashing = ProcessorHashing::Full; // taken at start
    std::mutex dagMutex;
    std::condition_variable dagReady;
    int32_t gpuDagEpoch = 0;
    std::shared_ptr<spdlog::logger> logger;
    WorkerFailure failure;
};

} // namespace Ethash

std::unique_ptr<IMiner> createEthashMiner(ResultCallback&& callback, std::shared_ptr<spdlog::logger>&& logger);
