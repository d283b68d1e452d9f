#include "miner/MinerBase.h"

#include "HashRateCalculator.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/CudaRuntime.h"

#include <iostream>
#include <stdexcept>
#include <thread>

namespace {

constexpr int MeterWindowSeconds = 30;

} // namespace

MinerBase::MinerBase(ResultCallback callback, std::shared_ptr<spdlog::logger> logger, std::string failurePrefix,
                     spdlog::level::level_enum failureLevel)
    : m_logger(std::move(logger))
    , m_resultCallback(std::move(callback))
    , m_failure(m_running, m_logger, std::move(failurePrefix), failureLevel)
{
}

std::unique_ptr<HashRateCalculator> MinerBase::makeMeter()
{
    return std::make_unique<HashRateCalculator>(MeterWindowSeconds);
}

size_t MinerBase::cudaDeviceCount()
{
    return CudaRuntime::instance().driver().loaded ? getCudaDevices().size() : 0;
}

MinerBase::GraphicsDevices MinerBase::splitGraphicsIndices(const std::vector<unsigned long>& gpuIndices)
{
    GraphicsDevices devices;
    if (gpuIndices.empty()) {
        return devices;
    }
    const size_t cudaCount = cudaDeviceCount();
    std::vector<OpenCLDeviceInfo> listed;
    bool openclListed = false;
    for (unsigned long index : gpuIndices) {
        if (index < cudaCount) {
            devices.cuda.push_back(static_cast<int>(index));
            continue;
        }
        if (!openclListed) {
            listed = getOpenCLDevices();
            openclListed = true;
        }
        const unsigned long k = index - cudaCount;
        if (k >= listed.size()) {
            throw std::runtime_error("Wrong gpuIndex for OpenCL: " + std::to_string(k));
        }
        devices.opencl.push_back(listed[k]);
    }
    return devices;
}

void MinerBase::start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices)
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_running) {
        throw std::runtime_error("Already running");
    }
    try {
        prepareDevices(gpuIndices);
    } catch (...) {
        // The devices readied before the failing one are let go; nothing runs.
        endRun(lock);
        throw;
    }
    m_failure.clear();
    m_running.store(true);
    try {
        startWorkers(cpuThreads, gpuIndices);
    } catch (...) {
        // A thread the system refused: end the ones already running before reporting it.
        m_running.store(false);
        endRun(lock);
        throw;
    }
    publishRun();
}

void MinerBase::stop()
{
    std::lock_guard<std::mutex> lifecycle(m_lifecycleMutex);
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (!m_running) {
        return;
    }
    announceStop();
    // Hidden first: a reader that sees the run stopping finds nothing of it left.
    hideRun();
    m_running.store(false);
    endRun(lock);
    dropJob();
    m_shareDifficulty.store(UINT64_MAX);
}

void MinerBase::announceStop()
{
    std::cerr << "Stopping miner..." << std::endl;
}

void MinerBase::endRun(std::unique_lock<std::mutex>& lock)
{
    hideRun();
    m_gpuTasksEnded.wait(lock, [this] { return m_liveGpuTasks <= 0; });
    MinerCommon::finishTasks(m_cudaTasks);
    MinerCommon::finishTasks(m_openclTasks);
    releaseWaiters();
    // Processor workers never take the state lock.
    MinerCommon::finishTasks(m_cpuTasks);
    {
        std::lock_guard<std::mutex> view(m_viewMutex);
        m_cpuMeters.clear();
        m_cudaMeters.clear();
        m_openclMeters.clear();
        m_gpuStatuses.clear();
    }
    releaseDevices();
}

void MinerBase::publishRun()
{
    publishRateUnits();
    std::lock_guard<std::mutex> view(m_viewMutex);
    m_viewCpuWorkers = m_cpuTasks.size();
    m_viewLive = true;
}

void MinerBase::hideRun()
{
    std::lock_guard<std::mutex> view(m_viewMutex);
    m_viewLive = false;
}

void MinerBase::publishRateUnits()
{
    // The units read the family's device records, which the state lock guards.
    const float cpuUnit = cpuRateUnit();
    std::vector<float> cudaUnits;
    std::vector<float> openclUnits;
    for (size_t i = 0; i < m_cudaMeters.size(); ++i) {
        cudaUnits.push_back(cudaRateUnit(i));
    }
    for (size_t j = 0; j < m_openclMeters.size(); ++j) {
        openclUnits.push_back(openclRateUnit(j));
    }
    std::lock_guard<std::mutex> view(m_viewMutex);
    m_viewCpuUnit = cpuUnit;
    m_viewCudaUnits = std::move(cudaUnits);
    m_viewOpenclUnits = std::move(openclUnits);
}

bool MinerBase::cpuWorkersListed()
{
    std::lock_guard<std::mutex> view(m_viewMutex);
    return m_viewLive && m_viewCpuWorkers > 0;
}

void MinerBase::startCpuWorkers(unsigned long count, const CpuBody& body)
{
    for (unsigned long k = 0; k < count; ++k) {
        auto meter = makeMeter();
        std::lock_guard<std::mutex> view(m_viewMutex);
        m_cpuMeters.push_back(std::move(meter));
    }
    for (unsigned long k = 0; k < count; ++k) {
        HashRateCalculator& meter = *m_cpuMeters[k];
        std::packaged_task<void()> task([this, body, k, &meter] { m_failure.run([&] { body(k, meter); }); });
        m_cpuTasks.push_back(task.get_future());
        std::thread(std::move(task)).detach();
    }
}

void MinerBase::startCudaWorkers(size_t count, const GpuBody& body)
{
    // The statuses list CUDA workers first.
    if (!m_openclMeters.empty()) {
        throw std::logic_error("CUDA workers start before the OpenCL ones");
    }
    for (size_t k = 0; k < count; ++k) {
        auto fresh = makeMeter();
        HashRateCalculator& meter = *fresh;
        std::unique_lock<std::mutex> view(m_viewMutex);
        std::string& status = m_gpuStatuses.emplace_back("starting");
        m_cudaMeters.push_back(std::move(fresh));
        view.unlock();
        m_cudaTasks.push_back(startGpuTask([body, k, &status, &meter] { body(k, status, meter); }));
    }
}

void MinerBase::startOpenCLWorkers(size_t count, const GpuBody& body)
{
    const size_t first = m_openclMeters.size();
    for (size_t k = 0; k < count; ++k) {
        auto meter = makeMeter();
        std::lock_guard<std::mutex> view(m_viewMutex);
        m_gpuStatuses.emplace_back("starting");
        m_openclMeters.push_back(std::move(meter));
    }
    for (size_t k = 0; k < count; ++k) {
        addOpenCLInstance(first + k, body);
    }
}

void MinerBase::addOpenCLInstance(size_t k, const GpuBody& body)
{
    std::string& status = m_gpuStatuses[m_cudaMeters.size() + k];
    HashRateCalculator& meter = *m_openclMeters[k];
    m_openclTasks.push_back(startGpuTask([body, k, &status, &meter] { body(k, status, meter); }));
}

std::future<void> MinerBase::startGpuTask(std::function<void()> body)
{
    ++m_liveGpuTasks;
    std::packaged_task<void()> task([this, body = std::move(body)] {
        // Counted off however the body ends, or stop would wait for it forever.
        struct Ended
        {
            MinerBase* miner;
            ~Ended() { miner->gpuTaskEnded(); }
        } ended{this};
        body();
    });
    std::future<void> future = task.get_future();
    try {
        std::thread(std::move(task)).detach();
    } catch (...) {
        --m_liveGpuTasks;
        throw;
    }
    return future;
}

void MinerBase::gpuTaskEnded()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (--m_liveGpuTasks == 0) {
        m_gpuTasksEnded.notify_all();
    }
}

void MinerBase::setWorkerStatus(std::string& status, const std::string& text)
{
    std::lock_guard<std::mutex> view(m_viewMutex);
    status = text;
}

std::string MinerBase::workerStatus(const std::string& status)
{
    std::lock_guard<std::mutex> view(m_viewMutex);
    return status;
}

void MinerBase::sendShare(ShareMap&& share)
{
    std::lock_guard<std::mutex> lock(m_resultMutex);
    m_resultCallback(std::move(share));
}

bool MinerBase::isRunning()
{
    return m_running.load();
}

uint64_t MinerBase::difficulty()
{
    return m_shareDifficulty.load();
}

float MinerBase::hashrate()
{
    std::lock_guard<std::mutex> view(m_viewMutex);
    if (!m_viewLive) {
        return 0;
    }
    return MinerCommon::totalRate(m_cpuMeters, m_viewCpuUnit);
}

std::vector<float> MinerBase::hashrates()
{
    std::lock_guard<std::mutex> view(m_viewMutex);
    std::vector<float> rates;
    if (!m_viewLive) {
        return rates;
    }
    for (size_t i = 0; i < m_cudaMeters.size(); ++i) {
        rates.push_back(m_cudaMeters[i]->rate() * m_viewCudaUnits[i]);
    }
    for (size_t j = 0; j < m_openclMeters.size(); ++j) {
        rates.push_back(m_openclMeters[j]->rate() * m_viewOpenclUnits[j]);
    }
    return rates;
}

std::string MinerBase::status()
{
    const std::string failed = m_failure.status();
    if (!failed.empty()) {
        return failed;
    }
    return m_running.load() && cpuWorkersListed() ? "running" : "stopped";
}

std::vector<std::string> MinerBase::workerStatuses()
{
    std::lock_guard<std::mutex> view(m_viewMutex);
    if (!m_viewLive) {
        return {};
    }
    return {m_gpuStatuses.begin(), m_gpuStatuses.end()};
}

void MinerBase::setTarget(const JobMap&)
{
    throw std::runtime_error("Not implemented");
}

void MinerBase::setFailureCallback(FailureCallback callback)
{
    m_failure.setCallback(std::move(callback));
}
