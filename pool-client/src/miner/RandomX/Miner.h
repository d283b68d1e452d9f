#pragma once

#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerBase.h"
#include "miner/RandomX/DatasetView.h"
#include "miner/RandomX/rx_opencl/RxClContext.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

class HashRateCalculator;
struct nvid_ctx;
class randomx_vm;

namespace quarz {

// Told when a dataset is ready; nothing waits on it today.
class IRxListener
{
public:
    virtual ~IRxListener() = default;
    virtual void notifyDatasetReady() = 0;
};

} // namespace quarz

namespace RandomX {

class DatasetHolder;
class MemoryBlock;
class VmHolder;

// A job as the workers mine it; immutable once published and shared by reference count.
struct Job
{
    std::string jobId;
    std::vector<uint8_t> blob; // bytes 39..42 hold the nonce
    uint64_t target = 0; // a hash whose bytes 24..31 read below this is a share
    uint64_t height = 0;
    std::vector<uint8_t> seedHash; // key of the dataset
};

class Miner : public MinerBase, public quarz::IRxListener
{
public:
    Miner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger);
    ~Miner() override;

    void setTarget(const JobMap& map) override;
    void setJobTemplate(const JobMap& map) override;
    void notifyDatasetReady() override;

    static constexpr size_t MinBlobSize = CryptoNightStyle::MinBlobSize;
    static constexpr size_t MaxBlobSize = CryptoNightStyle::MaxBlobSize;

    // Test seam: the hashes per batch each OpenCL device is set up for (1000 in the program), so a
    // test on a processor device allocates a few scratchpads instead of a thousand.
    static void setOpenCLIntensityForTests(uint64_t intensity);

private:
    friend struct MinerTestAccess;

    void announceStop() override;
    // Processor workers, then CUDA, then OpenCL, each with its share of the nonces.
    void startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices) override;
    void cpuWorker(uint32_t nonceStart, HashRateCalculator& meter);
    void openclWorker(uint32_t nonceStart, std::string& status, RxClContext& context, HashRateCalculator& meter);
    // Runs a graphics worker's body; its end shows as "stopped", a failure is logged as
    // "Error in <name> <text>" and shows as "ERROR: <text>" while the miner runs.
    void runGraphicsWorker(const char* name, std::string& status, const std::function<void()>& body);
    // A CUDA device's task: its record from the device check, the worker, and its end reported.
    void cudaTask(unsigned long index, uint32_t nonceStart, std::string& status, HashRateCalculator& meter);
    void cudaWorker(uint32_t nonceStart, std::string& status, nvid_ctx* ctx, HashRateCalculator& meter);
    // One device batch from `nonce` and the processor check of each nonce it reports: the shares
    // go to `shares`; true when the batch counts (it ran and every nonce was a share).
    bool cudaBatch(nvid_ctx* ctx, const Job& job, std::vector<uint8_t>& blob, randomx_vm* vm, uint32_t nonce,
                   std::vector<ShareMap>& shares);
    // The dataset holder, then one record per OpenCL index; CUDA devices are checked by their tasks.
    void prepareDevices(const std::vector<unsigned long>& gpuIndices) override;
    void releaseDevices() override;
    void dropJob() override;
    // The current job; without one, null after a pause of 50 ms.
    std::shared_ptr<const Job> pollJob();
    // Makes the dataset holder unless there is one, on the worker's thread: its memory can take
    // seconds to map. The first call of a start tries again for a dataset the last start could not
    // have. Call with datasetMutex held exclusively.
    void ensureDatasetHolder();
    // The dataset turn of a new job, with datasetMutex held exclusively: builds for the seed unless
    // it is the one held. Stopped: the miner stops (a build given up holds no seed).
    enum class SeedTurn { Held, Built, Stopped };
    SeedTurn takeUpSeed(const std::vector<uint8_t>& seed, unsigned threads);
    // A worker's 2 MiB scratchpad, a piece of the process's pool where one is free; throws when
    // no memory is left.
    static std::unique_ptr<MemoryBlock> newScratchpad();
    // Makes the worker's machine, or gives a light-mode one the rebuilt cache; datasetMutex held.
    void readyVm(std::unique_ptr<VmHolder>& vm, std::vector<uint8_t>& vmSeed, uint8_t* scratchpad);

    std::mutex m_listenerMutex;
    std::condition_variable m_listenerCondition;
    std::shared_mutex m_jobMutex;
    std::shared_ptr<const Job> m_job;
    std::unique_ptr<DatasetHolder> m_datasetHolder;
    std::vector<uint8_t> m_datasetSeed;
    std::shared_mutex m_datasetMutex;
    bool m_datasetRetry = true; // set by each start, under datasetMutex
    uint32_t m_cpuThreadCount = 0;
    bool m_hardwareAes = false;
    int32_t m_cudaDatasetHost = 0; // a device copy unless the device check decides otherwise
    std::vector<int> m_cudaIndices;
    std::vector<RxClContext> m_openclContexts; // filled before the workers start, never resized while they run
    DatasetView m_datasetView;
};

} // namespace RandomX

// The miner of the RandomX variant of the CryptoNight-style client.
std::unique_ptr<IMiner> createRandomXMiner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger);
