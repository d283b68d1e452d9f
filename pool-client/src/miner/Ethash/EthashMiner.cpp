#include "miner/Ethash/EthashMiner.h"

#include "HashRateCalculator.h"
#include "gpu/opencl/ethash/EthashClContext.h"
#include "hash/ethash/ethash_cache.h"
#include "hex.h"
#include "miner/MinerCommon.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace Ethash {

namespace {

constexpr float ProcessorMeterUnit = 256.0f;
constexpr float CudaMeterUnit = 2097152.0f;
constexpr size_t TargetHeadDigits = 16;

std::atomic<ProcessorHashing> defaultHashing{ProcessorHashing::Full};

// What the machine can hold at all: an epoch needing more is refused before any worker tries it.
uint64_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : UINT64_MAX;
}

std::string mapValue(const JobMap& map, const char* key)
{
    const auto it = map.find(key);
    return it == map.end() ? std::string() : it->second;
}

} // namespace

void Miner::setProcessorHashing(ProcessorHashing hashing)
{
    defaultHashing.store(hashing);
}

ProcessorHashing Miner::processorHashing()
{
    return defaultHashing.load();
}

uint64_t Miner::hashHead(const ethash_hash256& hash)
{
    uint64_t head = 0;
    for (int i = 0; i < 8; ++i) {
        head = (head << 8) | hash.bytes[i];
    }
    return head;
}

ShareMap Miner::makeShare(const Job& job, uint64_t nonce, const ethash_result& result)
{
    uint8_t nonceBytes[8];
    for (int i = 0; i < 8; ++i) {
        nonceBytes[i] = static_cast<uint8_t>(nonce >> (56 - 8 * i));
    }
    const uint64_t head = hashHead(result.final_hash);
    ShareMap share;
    share["header_hash"] = toHex(job.headerHash.bytes, sizeof(job.headerHash.bytes));
    share["mix_hash"] = toHex(result.mix_hash.bytes, sizeof(result.mix_hash.bytes));
    share["nonce"] = toHex(nonceBytes, sizeof(nonceBytes));
    // A head of zero reaches every difficulty.
    share["diff"] = std::to_string(head == 0 ? UINT64_MAX : UINT64_MAX / head);
    return share;
}

Miner::Miner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger)
    : MinerBase(std::move(callback), std::move(logger))
{
}

Miner::~Miner()
{
    stop();
}

void Miner::setJobTemplate(const JobMap& map)
{
    auto next = std::make_shared<Job>();

    const std::string targetText = mapValue(map, "target");
    uint8_t target[32] = {};
    fromHex(targetText, target, sizeof(target));
    // Fewer digits would leave part of the boundary undecoded, and a zero head has no difficulty.
    if (targetText.size() < TargetHeadDigits) {
        throw std::runtime_error("Ethash target too short: " + targetText);
    }
    for (int i = 0; i < 8; ++i) {
        next->target = (next->target << 8) | target[i];
    }
    if (next->target == 0) {
        throw std::runtime_error("Ethash target out of range: " + targetText);
    }

    ethash_hash256 seed;
    podFromHex(mapValue(map, "seed_hash"), seed);
    next->epoch = ethash_epoch_from_seed(seed);
    // No dataset exists for an unknown seed; its job would only end the workers.
    if (next->epoch < 0) {
        throw std::runtime_error("Ethash seed hash of no known epoch");
    }
    // Its build would fail in every worker and leave nothing to mine; the current job stays.
    const uint64_t needed = ethash_context_size(next->epoch, processorHashing() == ProcessorHashing::Full);
    if (needed > physicalMemory()) {
        throw std::runtime_error("Ethash epoch " + std::to_string(next->epoch) + " needs "
                                 + std::to_string(needed >> 20) + " MiB, more than this machine's memory");
    }
    podFromHex(mapValue(map, "header_hash"), next->headerHash);

    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_job = std::move(next);
    }
    // A running search ends early so that its worker takes the new job up. The write may wait for
    // the device's run; the workers and the pool's next job must not wait with it.
    std::lock_guard<std::mutex> devices(m_openclContextsMutex);
    for (const auto& context : m_openclContexts) {
        context->raiseAbort();
    }
}

float Miner::cpuRateUnit() const
{
    return ProcessorMeterUnit;
}

float Miner::cudaRateUnit(size_t) const
{
    return CudaMeterUnit;
}

std::string Miner::status()
{
    const std::string failed = m_failure.status();
    if (!failed.empty()) {
        return failed;
    }
    if (!m_running.load()) {
        return "stopped";
    }
    if (!cpuWorkersListed()) {
        return "stopped";
    }
    int epoch = 0;
    {
        std::lock_guard<std::mutex> jobLock(m_jobMutex);
        if (!m_job) {
            return "waiting for a job";
        }
        epoch = m_job->epoch;
    }
    int items = ethash_dataset_item_count(epoch);
    {
        // The dataset's own count: the same but for datasets that tests make small.
        std::lock_guard<std::mutex> datasetLock(m_hostDatasetMutex);
        if (m_hostDataset.full && m_hostDataset.full->epoch_number == epoch) {
            items = m_hostDataset.full->full_dataset_num_items;
        }
    }
    const float ratio = static_cast<float>(ethash_epoch_progress_get(epoch)) / static_cast<float>(items);
    if (ratio >= 1.0f) {
        return "running";
    }
    {
        std::lock_guard<std::mutex> dagLock(m_dagMutex);
        if (m_gpuBuildsDag.load() && m_gpuDagEpoch != -1) {
            return "waiting for GPU DAG build";
        }
    }
    char text[64];
    std::snprintf(text, sizeof(text), "warming up (%.1f%%)", static_cast<double>(ratio) * 100.0);
    return text;
}

void Miner::startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices)
{
    m_hashing = processorHashing();
    const uint64_t workers = cpuThreads + gpuIndices.size();
    const uint64_t step = workers == 0 ? 0 : UINT64_MAX / workers;
    // Start nonces go to the CUDA workers, then the OpenCL workers, then the processor workers.
    startCudaWorkers(m_cudaDevices.size(), [this, step](size_t i, std::string& status, HashRateCalculator& meter) {
        cudaWorker(i * step, &status, m_cudaDevices[i], &meter);
    });
    const uint64_t openclNonce = m_cudaDevices.size() * step;
    startOpenCLWorkers(m_openclContexts.size(),
                       [this, openclNonce, step](size_t j, std::string& status, HashRateCalculator& meter) {
                           openclWorker(openclNonce + j * step, &status, m_openclContexts[j].get(), &meter);
                       });
    const uint64_t nonce = openclNonce + m_openclContexts.size() * step;
    const uint64_t firstNonce = nonce;
    startCpuWorkers(cpuThreads, [this, step, firstNonce](unsigned long k, HashRateCalculator& meter) {
        cpuWorker(firstNonce + k * step, &meter);
    });
}

void Miner::releaseWaiters()
{
    // Workers waiting for a graphics DAG see -1 and leave once running is false.
    {
        std::lock_guard<std::mutex> dagLock(m_dagMutex);
        m_gpuDagEpoch = -1;
    }
    m_dagReady.notify_all();
}

void Miner::releaseDevices()
{
    m_gpuBuildsDag.store(false);
    m_cudaDevices.clear();
    std::vector<std::unique_ptr<EthashClContext>> released;
    {
        std::lock_guard<std::mutex> devices(m_openclContextsMutex);
        released.swap(m_openclContexts);
    }
    // Every OpenCL object of the start goes back with its context.
    for (const auto& context : released) {
        context->release();
    }
}

void Miner::announceStop()
{
    MinerBase::announceStop();
    std::lock_guard<std::mutex> devices(m_openclContextsMutex);
    for (const auto& context : m_openclContexts) {
        context->raiseAbort();
    }
}

void Miner::dropJob()
{
    std::lock_guard<std::mutex> jobLock(m_jobMutex);
    m_job.reset();
}

} // namespace Ethash

std::unique_ptr<IMiner> createEthashMiner(ResultCallback&& callback, std::shared_ptr<spdlog::logger>&& logger)
{
    return std::make_unique<Ethash::Miner>(std::move(callback), std::move(logger));
}
