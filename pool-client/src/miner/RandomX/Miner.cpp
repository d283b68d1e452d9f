#include "miner/RandomX/Miner.h"

#include "HashRateCalculator.h"
#include "hex.h"
#include "hash/CpuFeatures.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerCommon.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/MemoryBlock.h"
#include "randomx/configuration.h"

#include <spdlog/logger.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace RandomX {

namespace {

constexpr int MeterWindowSeconds = 30;

using CryptoNightStyle::leadingDecimal;
using CryptoNightStyle::mapValue;

} // namespace

Miner::Miner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger)
    : m_resultCallback(std::move(callback))
    , m_logger(std::move(logger))
    , m_failure(m_running, m_logger, "Error in cpuworker ", spdlog::level::warn)
{
    // No CUDA device code is carried by this build, so the CUDA driver is not set up here.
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

    std::vector<uint8_t> blob;
    std::vector<uint8_t> seed;
    try {
        blob = fromHex(mapValue(map, "blob"));
        seed = fromHex(mapValue(map, "seed_hash"));
    } catch (const std::runtime_error& e) {
        MinerCommon::refuseJob(m_logger, jobId, e.what());
    }
    if (seed.empty()) {
        MinerCommon::refuseJob(m_logger, jobId, "seed_hash not found");
    }
    if (blob.size() < MinBlobSize || blob.size() > MaxBlobSize) {
        MinerCommon::refuseJob(m_logger, jobId, "blob of " + std::to_string(blob.size()) + " bytes");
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

void Miner::setFailureCallback(FailureCallback callback)
{
    m_failure.setCallback(std::move(callback));
}

void Miner::notifyDatasetReady()
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    m_listenerCondition.notify_all();
}

bool Miner::isRunning()
{
    return m_running.load();
}

uint64_t Miner::difficulty()
{
    return m_shareDifficulty.load();
}

float Miner::hashrate()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_running) {
        return 0;
    }
    return MinerCommon::totalRate(m_cpuMeters);
}

std::vector<float> Miner::hashrates()
{
    // Graphics workers never start in this build (see checkGraphicsIndices).
    return {};
}

std::string Miner::status()
{
    const std::string failed = m_failure.status();
    if (!failed.empty()) {
        return failed;
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return MinerCommon::runStatus(m_running, m_cpuTasks);
}

std::vector<std::string> Miner::workerStatuses()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return MinerCommon::workerStatuses(m_running, m_gpuStatuses);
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

void Miner::checkGraphicsIndices(const std::vector<unsigned long>& gpuIndices)
{
    if (gpuIndices.empty()) {
        return;
    }
    // No RandomX device code is carried by this build: a CUDA device reports it cannot be used,
    // and OpenCL cannot be set up.
    m_cudaDeviceCount = MinerCommon::checkGraphicsIndices(gpuIndices, MinerCommon::cudaArchitectureRefusal);
    throw std::runtime_error("Error while initializing OpenCL (API Error)");
}

void Miner::start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (m_running) {
        throw std::runtime_error("Already running");
    }
    {
        std::unique_lock<std::shared_mutex> datasetLock(m_datasetMutex);
        ensureDatasetHolder();
    }
    checkGraphicsIndices(gpuIndices);

    if (m_logger) {
        m_logger->info("Init miner with cpus {}", cpuThreads);
    }
    m_cpuThreadCount = static_cast<uint32_t>(cpuThreads);
    m_failure.clear();
    for (unsigned long k = 0; k < cpuThreads; ++k) {
        m_cpuMeters.push_back(std::make_unique<HashRateCalculator>(MeterWindowSeconds));
    }
    m_running.store(true);

    const auto workers = static_cast<uint32_t>(cpuThreads + gpuIndices.size());
    const uint32_t step = workers == 0 ? 0 : UINT32_MAX / workers;
    try {
        uint32_t nonce = 0;
        for (unsigned long k = 0; k < cpuThreads; ++k, nonce += step) {
            HashRateCalculator* meter = m_cpuMeters[k].get();
            m_cpuTasks.push_back(std::async(std::launch::async, [this, nonce, meter] {
                m_failure.run([&] { cpuWorker(nonce, *meter); });
            }));
        }
    } catch (...) {
        // A thread the system refused: end the ones already running before reporting it.
        m_running.store(false);
        MinerCommon::finishTasks(m_cpuTasks);
        m_cpuMeters.clear();
        throw;
    }
}

void Miner::stop()
{
    std::vector<std::future<void>> tasks;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        if (!m_running) {
            return;
        }
        if (m_logger) {
            m_logger->info("Stopping rx miner");
        }
        m_running.store(false);
        tasks.swap(m_cpuTasks);
    }
    MinerCommon::finishTasks(tasks);
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_cpuMeters.clear();
    m_gpuStatuses.clear();
    {
        std::unique_lock<std::shared_mutex> jobLock(m_jobMutex);
        m_job.reset();
    }
    m_shareDifficulty.store(UINT64_MAX);
}

} // namespace RandomX

std::unique_ptr<IMiner> createRandomXMiner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger)
{
    return std::make_unique<RandomX::Miner>(std::move(callback), std::move(logger));
}
