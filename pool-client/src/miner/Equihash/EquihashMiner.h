#pragma once

#include "miner/MinerBase.h"

#include <spdlog/logger.h>

#include <CL/cl.h>

#include <array>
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
// The graphics solvers hash header bytes 0..127 only: their counter must end below byte 128.
constexpr size_t MaxGraphicsExtraNonceSize = 16;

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

class Miner : public MinerBase
{
public:
    Miner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger);
    ~Miner() override;

    void setTarget(const JobMap& map) override;
    void setJobTemplate(const JobMap& map) override;

    std::shared_ptr<const Job> currentJob();

    // Both graphics device slots count in the nonce split, whichever kind of device.
    static constexpr uint32_t MaxGpuInstances = 2;
    static constexpr uint32_t MinGpuInstances = 1;

    // How long calibration measures each instance count; tests shorten it.
    static void setCalibrationPeriodForTests(std::chrono::milliseconds period);
    // Where each worker's counter starts: the processor workers' slots of `step` nonces, then each
    // CUDA and each OpenCL device's MaxGpuInstances slots, no two alike.
    struct NonceSplit
    {
        uint32_t step = 0;
        std::vector<uint32_t> cpu;
        std::vector<uint32_t> cuda;
        std::vector<uint32_t> opencl;
    };
    static NonceSplit splitNonces(unsigned long cpuThreads, size_t cudaDevices, size_t openclDevices);

    // The instance count calibration picks: the first count whose rate beats every earlier best.
    static uint32_t bestInstanceCount(const std::vector<std::pair<uint32_t, double>>& rates);

private:
    friend struct MinerTestAccess;

    // Where a worker keeps its counter and whether it goes on mining.
    struct WorkerKind
    {
        bool graphics = false; // counter behind the extra nonce, else at 136
        const std::atomic<bool>* calibrating = nullptr; // also stop when this clears
        std::string* status = nullptr; // graphics status text
    };

    // Checks the driver and every index before any list changes; a refused start leaves them empty.
    void prepareDevices(const std::vector<unsigned long>& gpuIndices) override;
    // Processor workers, then one worker per CUDA device and one calibration per OpenCL device,
    // each graphics device holding MaxGpuInstances nonce slots.
    void startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices) override;
    void releaseDevices() override;
    void cpuWorker(uint32_t nonceStart, HashRateCalculator& meter);
    void cudaWorker(int deviceIndex, uint32_t nonceStart, std::string& status, HashRateCalculator& meter);
    void openclWorker(uint32_t nonceStart, std::string& status, cl_device_id device, HashRateCalculator& meter,
                      uint32_t instance);
    void calibratingWorker(uint32_t nonceStart, std::string& status, cl_device_id device, HashRateCalculator& meter,
                           uint32_t instance, const std::atomic<bool>& calibrating);
    void calibrateOpenclDevice(uint32_t nonceStart, uint32_t nonceStep, std::string& status,
                               std::vector<cl_device_id> devices, size_t position);
    void addOpenclWorkers(size_t position, uint32_t count, uint32_t nonceStart,
                          const std::vector<cl_device_id>& devices, uint32_t nonceStep);
    // The worker loop over one solver.
    void mine(EquihashSolver& solver, uint32_t nonceStart, HashRateCalculator& meter, const WorkerKind& kind);
    // A processor worker's loop.
    void mine(EquihashSolver& solver, uint32_t nonceStart, HashRateCalculator& meter);
    bool keepMining(const WorkerKind& kind) const;
    // A graphics worker's failure shows as its status while the miner (and calibration) runs.
    void reportFailure(const WorkerKind& kind, const std::exception& e);
    void dropJob() override;

    std::mutex m_jobMutex;
    std::shared_ptr<const Job> m_job;
    std::atomic<uint64_t> m_target{UINT64_MAX};
    // Of the processor workers, then of the OpenCL workers each calibration starts, in start order.
    std::vector<uint32_t> m_nonceStarts;
    // The devices the start checked, waiting for startWorkers.
    std::vector<int> m_cudaDevices;
    std::vector<cl_device_id> m_openclDevices;
    std::mutex m_openclStartMutex;
};

} // namespace Equihash

std::unique_ptr<IMiner> createEquihashMiner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger);
