#pragma once

#include "Mem.h"
#include "gpu/cuda/nvid_ctx.h"
#include "gpu/opencl/cryptonight/GpuContext.h"
#include "hash/CryptoNight.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerBase.h"

#include <spdlog/logger.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class HashRateCalculator;

namespace CryptoNight {

// A job as the workers mine it; immutable once published and shared by reference count.
struct Job
{
    std::string id;
    std::vector<uint8_t> blob; // bytes 39..42 hold the nonce
    uint64_t target = 0; // a hash whose bytes 24..31 read below this is a share
    uint64_t height = 0;
};

// What the choice of the processor hash function depends on.
struct ProcessorDescription
{
    enum Vendor : int32_t { Other = 0, Intel = 2, Amd = 3 };

    bool hardwareAes = false;
    int32_t vendor = Other; // only decided when the processor has hardware AES

    static ProcessorDescription detect();
};

struct HashSelection
{
    HashFn hash = nullptr; // the variant's single hash
    HashFn doubleHash = nullptr; // the Lite double hash of the variant-2 processor worker
    int32_t cudaAlgorithm = -1;
};

HashSelection selectHash(int variant, const ProcessorDescription& processor);

// Scratchpad bytes one hash of the variant needs.
size_t scratchpadSize(int variant);

// Share target of the 4-byte pool target t: floor((2^64 - 1) / floor((2^32 - 1) / t)); t must not be 0.
uint64_t shareTarget(uint32_t t);

class Miner : public MinerBase
{
public:
    Miner(ResultCallback callback, int variant, std::shared_ptr<spdlog::logger> logger);
    ~Miner() override;

    void setJobTemplate(const JobMap& map) override;

    static constexpr size_t MinBlobSize = CryptoNightStyle::MinBlobSize;
    static constexpr size_t MaxBlobSize = CryptoNightStyle::MaxBlobSize;

private:
    friend struct MinerTestAccess;

    // The processor workers first, then CUDA, then OpenCL, each with its share of the nonces.
    void startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices) override;
    void cpuWorker(uint32_t startNonce, HashRateCalculator& meter);
    void cpuDoubleWorker(uint32_t startNonce, HashRateCalculator& meter);
    // The worker of OpenCL record `index`: rounds on the device, every candidate hashed again here.
    void openclWorker(uint32_t startNonce, std::string& status, GpuContext& ctx, HashRateCalculator& meter,
                      size_t index);

    // Waits for a job; false once the miner stopped. `changed` tells that `job` is a new one.
    bool pickUpJob(std::shared_ptr<const Job>& job, bool& changed);
    void dropJob() override;
    void publishDifficulty(const Job& job);
    // Hands the hash of `blob` (nonce at bytes 39..42) to the pool when it is a share.
    void checkShare(const Job& job, const uint8_t* blob, const uint8_t* hash);
    // The CUDA records, then the OpenCL ones; releasing drops every device object of the start.
    void prepareDevices(const std::vector<unsigned long>& gpuIndices) override;
    void releaseDevices() override;
    // OpenCL devices: records built by start, one worker each.
    void releaseOpenCLDevices();
    float openclRateUnit(size_t index) const override;

    // CUDA devices (ordinals): checked and given a driver context by start, one worker each.
    void prepareCudaDevices(const std::vector<int>& devices);
    void releaseCudaDevices();
    void cudaWorker(uint32_t startNonce, std::string& status, nvid_ctx& ctx, HashRateCalculator& meter);
    void cudaRounds(uint32_t startNonce, std::string& status, nvid_ctx& ctx, HashRateCalculator& meter);
    void calibrate(nvid_ctx& ctx, std::string& status);
    // The launch size that hashed fastest, or false when the miner stopped meanwhile.
    bool measureLaunchSizes(nvid_ctx& ctx, std::string& status, size_t scratchpad, uint64_t fits, int32_t smCount);
    // Launch sizes change under the state lock: the rate unit reads them from other threads.
    void setLaunchSize(nvid_ctx& ctx, int32_t blocks, int32_t threads);
    // A CUDA meter counts launches, an OpenCL one rounds; the Lite processor worker double hashes.
    float cudaRateUnit(size_t index) const override;
    float cpuRateUnit() const override;

    int32_t m_variant;
    int32_t m_cudaAlgorithm = -1;
    int32_t m_vendor = ProcessorDescription::Other;
    HashFn m_hash = nullptr;
    HashFn m_doubleHash = nullptr;

    std::mutex m_jobMutex;
    std::shared_ptr<const Job> m_job;

    std::vector<nvid_ctx> m_cudaContexts;
    std::vector<GpuContext> m_openclContexts;
    std::vector<uint64_t> m_openclIntensities;

    // How long calibration measures one launch size (tests shorten it).
    std::chrono::milliseconds m_calibrationPeriod{5000};
    // Steady time in nanoseconds as calibration reads it; empty: the steady clock. Tests drive
    // their own, so that each launch size takes the device time they give it.
    std::function<int64_t()> m_calibrationClock;

    Mem m_mem;
    bool m_hardwareAes = false;
};

std::unique_ptr<IMiner> makeMiner(ResultCallback callback, int variant, std::shared_ptr<spdlog::logger> logger);

} // namespace CryptoNight
