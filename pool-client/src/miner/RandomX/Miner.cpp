#include "miner/RandomX/Miner.h"

#include "HashRateCalculator.h"
#include "gpu/DriverCheck.h"
#include "gpu/cuda/CudaBackend.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"
#include "hash/CpuFeatures.h"
#include "hash/PageMemory.h"
#include "hex.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerCommon.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/rx_opencl/RxOpenCL.h"
#include "randomx/configuration.h"

#include <spdlog/logger.h>

#include <chrono>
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
    // Never waits for a driver's check: a miner may be made on the window's thread. The runtime
    // readies the driver itself at a device's first query.
    if (DriverCheck::usable(DriverCheck::Driver::Cuda, std::chrono::milliseconds(0))
        && CudaRuntime::instance().driver().loaded) {
        CudaBackend::initDriver();
    }
    // Changes nothing after the first miner of the process. The scratchpads' pool is made by the
    // workers, off the constructing thread.
    randomx::applyConfigRandomX();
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

std::shared_ptr<const Job> Miner::pollJob()
{
    std::shared_ptr<const Job> job;
    {
        std::shared_lock<std::shared_mutex> lock(m_jobMutex);
        job = m_job;
    }
    if (!job) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return job;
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
    if (m_datasetHolder && !m_datasetRetry) {
        return;
    }
    m_datasetRetry = false;
    bool tried = true;
    if (!m_datasetHolder) {
        m_datasetHolder = std::make_unique<DatasetHolder>(true, true);
    } else if (m_datasetHolder->dataset() != nullptr) {
        tried = false;
    } else if (m_datasetHolder->allocate(true) != nullptr) {
        // Filled for the seed before any machine reads it.
        m_datasetSeed.clear();
    }
    const std::string& fallback = m_datasetHolder->hugePagesFallback();
    if (tried && !fallback.empty() && m_logger) {
        if (m_datasetHolder->dataset() != nullptr) {
            m_logger->warn("RandomX dataset on {}, not on reserved huge pages: {}",
                           PageMemory::describe(PageMemory::kindOf(m_datasetHolder->memory())), fallback);
        } else {
            m_logger->warn("RandomX dataset not on reserved huge pages: {}", fallback);
        }
    }
    if (m_datasetHolder->dataset() != nullptr) {
        m_datasetView.data = m_datasetHolder->memory();
        m_datasetView.length = m_datasetHolder->memorySize(false);
    } else if (!m_datasetHolder->shortfall().empty() && m_logger) {
        m_logger->warn("RandomX dataset not allocated, hashing in light mode: {}", m_datasetHolder->shortfall());
    }
}

void Miner::prepareDevices(const std::vector<unsigned long>& gpuIndices)
{
    {
        // The holder and its memory are made by the workers, never on the caller's thread.
        std::unique_lock<std::shared_mutex> datasetLock(m_datasetMutex);
        m_datasetRetry = true;
    }
    if (gpuIndices.empty()) {
        return;
    }
    const GraphicsDevices devices = splitGraphicsIndices(gpuIndices);
    m_cudaIndices = devices.cuda;
    if (devices.opencl.empty()) {
        return;
    }
    // Records live in the vector by value; a failure drops them and every OpenCL object with them.
    std::vector<RxClContext> contexts(devices.opencl.size());
    uint64_t platform = 0;
    for (size_t j = 0; j < devices.opencl.size(); ++j) {
        const OpenCLDeviceInfo& device = devices.opencl[j];
        // The back end counts a platform's devices, so the record takes the device's place there.
        contexts[j].device_index = device.deviceIndex;
        contexts[j].intensity = g_openclIntensity.load();
        contexts[j].workers_per_hash = 8;
        platform = device.platformIndex;
    }
    // The devices' dataset buffers are made now; the host dataset they copy comes with the holder.
    DatasetView planned;
    {
        std::shared_lock<std::shared_mutex> datasetLock(m_datasetMutex);
        planned = m_datasetView;
    }
    if (planned.length == 0) {
        planned.length = DatasetHolder::wantedSize();
    }
    const size_t result = InitOpenCL(contexts.data(), contexts.size(), platform, planned);
    if (result == 2) {
        throw std::runtime_error("Error while initializing OpenCL (API Error)");
    }
    if (result != 0) {
        throw std::runtime_error("Error while initializing OpenCL (Wrong arguments)");
    }
    m_openclContexts = std::move(contexts);
}

void Miner::setOpenCLIntensityForTests(uint64_t intensity)
{
    g_openclIntensity.store(intensity);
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
    const auto cudaNonce = static_cast<uint32_t>(cpuThreads * step);
    startCudaWorkers(m_cudaIndices.size(),
                     [this, cudaNonce, step](size_t k, std::string& status, HashRateCalculator& meter) {
                         cudaTask(static_cast<unsigned long>(m_cudaIndices[k]),
                                  cudaNonce + static_cast<uint32_t>(k) * step, status, meter);
                     });
    const auto openclNonce = cudaNonce + static_cast<uint32_t>(m_cudaIndices.size()) * step;
    startOpenCLWorkers(
        m_openclContexts.size(), [this, openclNonce, step](size_t j, std::string& status, HashRateCalculator& meter) {
            runGraphicsWorker("openclworker", status, [&] {
                openclWorker(openclNonce + static_cast<uint32_t>(j) * step, status, m_openclContexts[j], meter);
            });
        });
}

void Miner::runGraphicsWorker(const char* name, std::string& status, const std::function<void()>& body)
{
    try {
        body();
        setWorkerStatus(status, "stopped");
    } catch (const std::exception& e) {
        if (m_logger) {
            m_logger->warn("Error in {} {}", name, e.what());
        }
        if (m_running.load()) {
            setWorkerStatus(status, std::string("ERROR: ") + e.what());
        }
    }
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
