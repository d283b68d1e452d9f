#include "miner/RandomX/Miner.h"

#include "HashRateCalculator.h"
#include "gpu/GpuDevices.h"
#include "gpu/cuda/CudaBackend.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"
#include "hash/CpuFeatures.h"
#include "hex.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerCommon.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/MemoryBlock.h"
#include "miner/RandomX/rx_opencl/RxOpenCL.h"
#include "randomx/configuration.h"

#include <spdlog/logger.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace RandomX {

namespace {

constexpr uint64_t OpenCLIntensity = 1000;

std::atomic<uint64_t> g_openclIntensity{OpenCLIntensity};

using CryptoNightStyle::leadingDecimal;
using CryptoNightStyle::mapValue;

} // namespace

Miner::Miner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger)
    : MinerBase(std::move(callback), std::move(logger), "Error in cpuworker ", spdlog::level::warn)
{
    if (CudaRuntime::instance().driver().loaded) {
        CudaBackend::initDriver();
    }
    // Both calls change nothing after the first miner of the process.
    randomx::applyConfigRandomX();
    MemoryBlock::initPool(std::thread::hardware_concurrency(), true);
    m_hardwareAes = CpuFeatures::host().hasHardwareAes();
    if (m_logger) {
        m_logger->info("Hardware AES supporting status {}", m_hardwareAes);
    }
}

Miner::~Miner()
{
    // Workers read this record until they are joined.
    stop();
}

void Miner::setJobTemplate(const JobMap& map)
{
    const std::string jobId = mapValue(map, "job_id");
    const uint32_t t = CryptoNightStyle::jobPoolTarget(map, jobId, m_logger);

    std::vector<uint8_t> blob = CryptoNightStyle::jobBlob(map, jobId, m_logger);
    std::vector<uint8_t> seed;
    try {
        seed = fromHex(mapValue(map, "seed_hash"));
    } catch (const std::runtime_error& e) {
        MinerCommon::refuseJob(m_logger, jobId, e.what());
    }
    if (seed.empty()) {
        MinerCommon::refuseJob(m_logger, jobId, "seed_hash not found");
    }
    const auto height = map.count("height") != 0 ? leadingDecimal(map.at("height")) : 0;

    auto job = std::make_shared<const Job>(
        Job{jobId, std::move(blob), UINT64_MAX / (UINT32_MAX / t), height, std::move(seed)});
    if (m_logger) {
        m_logger->info("New job template accepted, height {}", height);
    }
    std::unique_lock<std::shared_mutex> lock(m_jobMutex);
    m_job = std::move(job);
}

void Miner::setTarget(const JobMap&)
{
    throw std::runtime_error("Not implemented!");
}

void Miner::notifyDatasetReady()
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listenerCondition.notify_all();
}

void Miner::ensureDatasetHolder()
{
    if (m_datasetHolder) {
        return;
    }
    m_datasetHolder = std::make_unique<DatasetHolder>(true, true);
    m_datasetView.data = m_datasetHolder->memory();
    m_datasetView.length = m_datasetHolder->memorySize(false);
}

void Miner::prepareDevices(const std::vector<unsigned long>& gpuIndices)
{
    {
        std::unique_lock<std::shared_mutex> datasetLock(m_datasetMutex);
        ensureDatasetHolder();
    }
    if (gpuIndices.empty()) {
        return;
    }
    if (CudaRuntime::instance().driver().loaded) {
        m_cudaDeviceCount = static_cast<uint64_t>(cuda_device_count());
    }
    const std::vector<OpenCLDeviceInfo> devices = getOpenCLDevices();
    std::vector<unsigned long> openclIndices;
    for (unsigned long index : gpuIndices) {
        if (index < m_cudaDeviceCount) {
            m_cudaIndices.push_back(index);
            continue;
        }
        const uint64_t k = index - m_cudaDeviceCount;
        if (k >= devices.size()) {
            throw std::runtime_error("Wrong gpuIndex for OpenCL: " + std::to_string(k));
        }
        openclIndices.push_back(index);
    }
    // CUDA workers come first in the status list; theirs exist before any worker starts.
    for (size_t k = 0; k < m_cudaIndices.size(); ++k) {
        addCudaRecord();
    }
    if (openclIndices.empty()) {
        return;
    }
    // Records live in the vector by value; a failure drops them and every OpenCL object with them.
    std::vector<RxClContext> contexts(openclIndices.size());
    uint64_t platform = 0;
    for (size_t j = 0; j < openclIndices.size(); ++j) {
        const OpenCLDeviceInfo& device = devices[openclIndices[j] - m_cudaDeviceCount];
        // The back end counts a platform's devices, so the record takes the device's place there.
        contexts[j].device_index = device.deviceIndex;
        contexts[j].intensity = g_openclIntensity.load();
        contexts[j].workers_per_hash = 8;
        platform = device.platformIndex;
    }
    const size_t result = InitOpenCL(contexts.data(), contexts.size(), platform, m_datasetView);
    if (result == 2) {
        throw std::runtime_error("Error while initializing OpenCL (API Error)");
    }
    if (result != 0) {
        throw std::runtime_error("Error while initializing OpenCL (Wrong arguments)");
    }
    m_openclContexts = std::move(contexts);
    for (size_t j = 0; j < m_openclContexts.size(); ++j) {
        addOpenCLRecord();
    }
}

void Miner::setOpenCLIntensityForTests(uint64_t intensity)
{
    g_openclIntensity.store(intensity);
}

void Miner::startOpenCLWorkers(uint32_t firstNonce, uint32_t step)
{
    uint32_t nonce = firstNonce;
    for (size_t j = 0; j < m_openclContexts.size(); ++j, nonce += step) {
        std::string* status = &m_gpuStatuses[m_cudaIndices.size() + j];
        RxClContext* context = &m_openclContexts[j];
        HashRateCalculator* meter = m_openclMeters[j].get();
        m_openclTasks.push_back(startGpuTask([this, nonce, status, context, meter] {
            try {
                openclWorker(nonce, *status, *context, *meter);
                setWorkerStatus(*status, "stopped");
            } catch (const std::exception& e) {
                if (m_logger) {
                    m_logger->warn("Error in openclworker {}", e.what());
                }
                if (m_running.load()) {
                    setWorkerStatus(*status, std::string("ERROR: ") + e.what());
                }
            }
        }));
    }
}

void Miner::startCudaWorkers(uint32_t firstNonce, uint32_t step)
{
    uint32_t nonce = firstNonce;
    for (size_t k = 0; k < m_cudaIndices.size(); ++k, nonce += step) {
        const unsigned long index = m_cudaIndices[k];
        std::string* status = &m_gpuStatuses[k];
        HashRateCalculator* meter = m_cudaMeters[k].get();
        m_cudaTasks.push_back(
            startGpuTask([this, index, nonce, status, meter] { cudaTask(index, nonce, *status, *meter); }));
    }
}

void Miner::startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices)
{
    if (m_logger) {
        m_logger->info("Init miner with cpus {}", cpuThreads);
    }
    m_cpuThreadCount = static_cast<uint32_t>(cpuThreads);
    const auto workers = static_cast<uint32_t>(cpuThreads + gpuIndices.size());
    const uint32_t step = workers == 0 ? 0 : UINT32_MAX / workers;
    startCpuWorkers(cpuThreads, [this, step](unsigned long k, HashRateCalculator& meter) {
        cpuWorker(static_cast<uint32_t>(k * step), meter);
    });
    startCudaWorkers(static_cast<uint32_t>(cpuThreads * step), step);
    startOpenCLWorkers(static_cast<uint32_t>((cpuThreads + m_cudaIndices.size()) * step), step);
}

void Miner::announceStop()
{
    if (m_logger) {
        m_logger->info("Stopping rx miner");
    }
}

void Miner::releaseDevices()
{
    m_cudaIndices.clear();
    m_openclContexts.clear();
}

void Miner::dropJob()
{
    std::unique_lock<std::shared_mutex> jobLock(m_jobMutex);
    m_job.reset();
}

} // namespace RandomX

std::unique_ptr<IMiner> createRandomXMiner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger)
{
    return std::make_unique<RandomX::Miner>(std::move(callback), std::move(logger));
}
