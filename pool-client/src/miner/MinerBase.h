#pragma once

#include "IMiner.h"
#include "gpu/GpuDevices.h"
#include "miner/MinerCommon.h"
#include "miner/WorkerFailure.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

// The start, stop and reporting bookkeeping every engine miner shares: the state lock, the running
// flag, the workers' tasks and meters, the graphics statuses and the first worker failure. A family
// adds its job, its devices, its workers and its share test through the hooks below.
//
// Locks: m_lifecycleMutex makes start and stop one at a time, so a start cannot slip in while a stop
// waits for its workers; m_stateMutex guards the lists, the meters and the family's devices, and is
// let go while graphics workers end. What the readers (the window's status ticks) see is published
// under m_viewMutex, which is held only to copy: a read never waits for a start that readies its
// devices or for a stop that waits for its workers.
class MinerBase : public IMiner
{
public:
    void start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices) final;
    void stop() final;
    bool isRunning() override;
    uint64_t difficulty() override;
    // The processor meters' total; 0 when not running.
    float hashrate() override;
    // The CUDA meters, then the OpenCL meters; empty when not running.
    std::vector<float> hashrates() override;
    // The worker failure, else "running" while processor workers run, else "stopped".
    std::string status() override;
    std::vector<std::string> workerStatuses() override;
    // Families without a separate target keep this.
    void setTarget(const JobMap& map) override;
    void setFailureCallback(FailureCallback callback) override;

protected:
    // The failure record logs `failurePrefix` and the error at `failureLevel`.
    MinerBase(ResultCallback callback, std::shared_ptr<spdlog::logger> logger,
              std::string failurePrefix = "Worker failed: ",
              spdlog::level::level_enum failureLevel = spdlog::level::err);
    // Derived destructors call stop() while their members still exist.
    ~MinerBase() override = default;

    // Checks and readies the graphics devices of a start, under the state lock and before anything
    // runs; on a throw nothing starts and releaseDevices() gives back what was made.
    virtual void prepareDevices(const std::vector<unsigned long>& gpuIndices) = 0;
    // Starts the workers with m_running set, under the state lock; on a throw the ones started end.
    virtual void startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices) = 0;
    // Called once the graphics workers ended, before the processor workers are joined.
    virtual void releaseWaiters() { }
    // Called once every worker ended: the family's device records go.
    virtual void releaseDevices() { }
    // Forgets the current job at stop.
    virtual void dropJob() = 0;
    // The stop's trace.
    virtual void announceStop();
    // Hashes one counted step of a meter stands for.
    virtual float cpuRateUnit() const { return 1.0f; }
    virtual float cudaRateUnit(size_t) const { return 1.0f; }
    virtual float openclRateUnit(size_t) const { return 1.0f; }

    // The graphics devices a start names: one index space, CUDA devices first (as many as
    // getCudaDevices() lists while the driver is loaded), then the OpenCL list.
    struct GraphicsDevices
    {
        std::vector<int> cuda; // CUDA ordinals, in the order given
        std::vector<OpenCLDeviceInfo> opencl; // in the order given
    };
    // Splits the indices; one past both lists throws "Wrong gpuIndex for OpenCL: k" (k its place in
    // the OpenCL list). The OpenCL list is read only when an index needs it.
    static GraphicsDevices splitGraphicsIndices(const std::vector<unsigned long>& gpuIndices);
    // The length of getCudaDevices() while the CUDA driver is loaded, else 0.
    static size_t cudaDeviceCount();

    using CpuBody = std::function<void(unsigned long, HashRateCalculator&)>;
    // body(k, status, meter): the k-th graphics worker of its kind with its status slot and meter.
    using GpuBody = std::function<void(size_t, std::string&, HashRateCalculator&)>;
    // Adds `count` processor meters and starts one task per meter, running body(k, meter) under
    // the failure record. Call from startWorkers.
    void startCpuWorkers(unsigned long count, const CpuBody& body);
    // Gives each of `count` graphics workers a "starting" status and a meter, then start it as a
    // graphics task. All CUDA workers start before the OpenCL ones. Call from startWorkers.
    void startCudaWorkers(size_t count, const GpuBody& body);
    void startOpenCLWorkers(size_t count, const GpuBody& body);
    // One more task on OpenCL worker k's status and meter (a device running several instances).
    // Call with the state lock held.
    void addOpenCLInstance(size_t k, const GpuBody& body);
    // Writes a graphics worker's status where the readers see it.
    void setWorkerStatus(std::string& status, const std::string& text);
    // A graphics worker's status as the readers see it.
    std::string workerStatus(const std::string& status);
    // Hands the readers the rate units again after one changed. Call with the state lock held.
    void publishRateUnits();
    // Whether the published run has processor workers.
    bool cpuWorkersListed();
    // Shows the started run to the readers, or hides it before a stop takes it apart. Start and
    // stop call them; so do tests that stand meters in for workers.
    void publishRun();
    void hideRun();
    // Hands one share to the client, one at a time.
    void sendShare(ShareMap&& share);
    // A fresh meter with the miners' window.
    static std::unique_ptr<HashRateCalculator> makeMeter();

    std::mutex m_lifecycleMutex;
    std::mutex m_stateMutex;
    std::atomic<bool> m_running{false};
    std::atomic<uint64_t> m_shareDifficulty{UINT64_MAX};
    std::atomic<bool> m_memoryReported{false};
    std::shared_ptr<spdlog::logger> m_logger;
    std::mutex m_resultMutex;
    ResultCallback m_resultCallback;

    std::vector<std::future<void>> m_cpuTasks;
    MinerCommon::Meters m_cpuMeters;
    MinerCommon::Meters m_cudaMeters;
    MinerCommon::Meters m_openclMeters;

    WorkerFailure m_failure;

private:
    // With m_running cleared: waits for every worker, empties the lists and releases the devices.
    void endRun(std::unique_lock<std::mutex>& lock);
    void gpuTaskEnded();
    // Starts a graphics task, counted until it returns so stop can wait for it with the state
    // lock let go.
    std::future<void> startGpuTask(std::function<void()> body);

    std::vector<std::future<void>> m_cudaTasks;
    std::vector<std::future<void>> m_openclTasks;
    // One per graphics worker, CUDA first. A deque, so the references the workers hold stay valid
    // while later workers are added, until stop. Changed under m_viewMutex.
    std::deque<std::string> m_gpuStatuses;

    // The published view: the meter lists change under m_viewMutex as well as the state lock.
    std::mutex m_viewMutex;
    bool m_viewLive = false;
    size_t m_viewCpuWorkers = 0;
    float m_viewCpuUnit = 1.0f;
    std::vector<float> m_viewCudaUnits;
    std::vector<float> m_viewOpenclUnits;

    int32_t m_liveGpuTasks = 0;
    std::condition_variable m_gpuTasksEnded;
};
