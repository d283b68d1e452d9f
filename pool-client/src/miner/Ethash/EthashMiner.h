#pragma once

#include "MemoryRoom.h"
#include "hash/ethash/ethash.h"
#include "miner/MinerBase.h"

#include <spdlog/logger.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class HashRateCalculator;
struct EthashClContext;
struct EthashCudaHit;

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

class Miner : public MinerBase
{
public:
    Miner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger);
    ~Miner() override;

    // The DAG build's progress while no worker hashes yet.
    std::string status() override;
    void setJobTemplate(const JobMap& map) override;

    // Taken by every miner when its workers start; tests switch to Light.
    static void setProcessorHashing(ProcessorHashing hashing);
    static ProcessorHashing processorHashing();
    // Test seam: work items per OpenCL search run of the miners started from now on (0: the
    // device's own size), so that a processor OpenCL device runs short searches.
    static void setOpenCLWorkSizeForTests(size_t globalWorkSize);
    // Test seam: more hits (work-item ids) for the OpenCL run that started at nonce `start`, as a
    // faulty device would report them. Empty: the hits as read.
    using OpenCLHitsHook = std::function<std::vector<uint32_t>(uint64_t start)>;
    static void setOpenCLHitsHookForTests(OpenCLHitsHook hook);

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
        // The full context's share of the memory account when this miner built it.
        std::shared_ptr<MemoryRoom::Claim> claim;
        bool holds(int epoch, ProcessorHashing hashing) const;
        // The latest epoch held; -1 when none.
        int epoch() const;
        ethash_result hash(const ethash_hash256& header, uint64_t nonce) const;
    };

    // Processor workers take the nonces above the graphics devices' share.
    void startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices) override;
    void cpuWorker(uint64_t startNonce, HashRateCalculator* meter);
    // A processor meter counts 256 hashes, a CUDA one a launch.
    float cpuRateUnit() const override;
    float cudaRateUnit(size_t index) const override;
    enum class Setup { Ready, Rebuilt, Drop, Stopped };
    // Makes the host dataset hold the job's epoch; called under cpuDatasetMutex.
    Setup prepareDataset(const Job& job);
    // A new full context's claim on the memory account, placed once the context is there; null
    // when one of the epoch is held already (`held`), refused when there is no room.
    static std::shared_ptr<MemoryRoom::Claim> claimFull(int epoch, std::shared_ptr<ethash_epoch_context_full>& held);
    static void placeFull(MemoryRoom::Claim& claim, const ethash_epoch_context_full& context);
    Dataset hostCopy();
    bool isCurrent(const std::shared_ptr<const Job>& job);
    // The current job; without one, null after a pause of one poll interval.
    std::shared_ptr<const Job> pollJob();
    void takeUp(const Job& job);

    // Resets the DAG hand-over and makes the OpenCL contexts, statuses and meters of a start.
    void prepareDevices(const std::vector<unsigned long>& gpuIndices) override;
    // Searches in flight end at once instead of running their whole range.
    void announceStop() override;

    // Graphics side (EthashGraphicsWorkers.cpp, EthashOpenCLWorker.cpp, EthashCudaWorker.cpp).
    void cudaWorker(uint64_t startNonce, std::string* status, int device, HashRateCalculator* meter);
    void openclWorker(uint64_t startNonce, std::string* status, EthashClContext* context, HashRateCalculator* meter);
    static std::vector<uint32_t> plantedOpenCLHits(uint64_t start);
    void mineOnOpenCL(uint64_t startNonce, std::string* status, EthashClContext& context, HashRateCalculator& meter);
    // Sends the hits of a CUDA launch from `launchStart` that the processor's hash confirms; false
    // when one was refused.
    bool confirmHits(const Job& job, uint64_t launchStart, const std::vector<EthashCudaHit>& hits);
    void reportGpuFailure(std::string* status, const std::exception& error);
    // Copies a graphics-built DAG into the host dataset unless that already holds the epoch, and
    // wakes the processor workers waiting for it. `copy` fills the given item memory.
    void handOverDag(int epoch, const std::function<void(ethash_hash1024* items, size_t bytes)>& copy);
    // A graphics DAG build failed: waiting processor workers build their own dataset.
    void graphicsDagFailed();
    // Wakes processor workers waiting for a graphics DAG, so stop can join them.
    void releaseWaiters() override;
    void releaseDevices() override;
    void dropJob() override;

    std::mutex m_jobMutex;
    std::shared_ptr<const Job> m_job;
    Dataset m_hostDataset;
    std::mutex m_hostDatasetMutex;
    std::mutex m_cpuDatasetMutex;
    std::atomic<bool> m_gpuBuildsDag{false};
    // Taken at start; Light for the rest of a run whose full dataset has no room.
    std::atomic<ProcessorHashing> m_hashing{ProcessorHashing::Full};
    std::mutex m_dagMutex;
    std::condition_variable m_dagReady;
    int32_t m_gpuDagEpoch = 0;
    std::mutex m_openclBuildMutex;
    std::mutex m_cudaBuildMutex;
    std::vector<int> m_cudaDevices;
    // Changed under m_stateMutex and m_openclContextsMutex both: setJobTemplate raises their abort
    // words under the latter, outside the job lock, as a write may wait for the device.
    std::mutex m_openclContextsMutex;
    std::vector<std::unique_ptr<EthashClContext>> m_openclContexts;
};

} // namespace Ethash

std::unique_ptr<IMiner> createEthashMiner(ResultCallback&& callback, std::shared_ptr<spdlog::logger>&& logger);
