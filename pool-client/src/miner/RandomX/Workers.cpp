#include "miner/RandomX/Miner.h"

#include "HashRateCalculator.h"
#include "hash/ThreadSignals.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerCommon.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/MemoryBlock.h"
#include "miner/RandomX/VmHolder.h"
#include "randomx/dataset.h"
#include "randomx/randomx.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace RandomX {

namespace {

constexpr size_t ScratchpadSize = 2 * 1024 * 1024;

using CryptoNightStyle::HashSize;
using CryptoNightStyle::readNonce;
using CryptoNightStyle::writeNonce;

} // namespace

Miner::SeedTurn Miner::takeUpSeed(const std::vector<uint8_t>& seed, unsigned threads)
{
    // Waited behind a build that gave up for a stop.
    if (!m_running.load()) {
        return SeedTurn::Stopped;
    }
    // The thread that fills the dataset allocates it.
    ensureDatasetHolder();
    if (m_datasetSeed == seed) {
        return SeedTurn::Held;
    }
    m_datasetSeed = seed;
    if (!m_datasetHolder->init(m_datasetSeed, threads, &m_running)) {
        // No other worker may take the seed as built and hash without a cache.
        m_datasetSeed.clear();
        throw std::runtime_error("Dataset init error");
    }
    if (!m_running.load()) {
        // Given up half built: the next build starts over.
        m_datasetSeed.clear();
        return SeedTurn::Stopped;
    }
    return SeedTurn::Built;
}

void Miner::readyVm(std::unique_ptr<VmHolder>& vm, std::vector<uint8_t>& vmSeed, uint8_t* scratchpad)
{
    // A light-mode machine keeps code generated from the cache it was given.
    if (vm && vmSeed != m_datasetSeed && m_datasetHolder->dataset() == nullptr) {
        randomx_vm_set_cache(vm->vm(), m_datasetHolder->cacheHolder()->cache());
    }
    if (!vm) {
        vm = std::make_unique<VmHolder>(m_datasetHolder.get(), scratchpad, !m_hardwareAes);
        if (vm->vm() == nullptr) {
            throw std::runtime_error("RandomX machine cannot be created");
        }
    }
    vmSeed = m_datasetSeed;
}

std::unique_ptr<MemoryBlock> Miner::newScratchpad()
{
    // The first worker makes the pool, one 2 MiB piece per hardware thread.
    MemoryBlock::initPool(std::thread::hardware_concurrency(), true);
    auto scratchpad = std::make_unique<MemoryBlock>(ScratchpadSize, true, true, 0, 64);
    if (scratchpad->memory == nullptr) {
        throw std::runtime_error("Scratchpad allocation error");
    }
    return scratchpad;
}

void Miner::cpuWorker(uint32_t nonceStart, HashRateCalculator& meter)
{
    CryptoNight::blockAsyncSignals();

    const std::unique_ptr<MemoryBlock> scratchpad = newScratchpad();
    std::unique_ptr<VmHolder> vm;
    // The seed of the cache the machine was last given; a light-mode machine keeps code
    // generated from it.
    std::vector<uint8_t> vmSeed;
    std::shared_ptr<const Job> job;
    std::vector<uint8_t> blob;
    uint8_t hash[HashSize];
    while (m_running.load()) {
        std::shared_ptr<const Job> current = pollJob();
        if (!current) {
            continue;
        }
        if (current != job) {
            job = std::move(current);
            blob = job->blob;
            writeNonce(blob.data(), nonceStart);
            m_shareDifficulty.store(UINT64_MAX / job->target);

            std::unique_lock<std::shared_mutex> lock(m_datasetMutex);
            if (takeUpSeed(job->seedHash, std::min<uint32_t>(m_cpuThreadCount, 2)) == SeedTurn::Stopped) {
                break;
            }
            readyVm(vm, vmSeed, scratchpad->memory);
            const CacheHolder* cacheHolder = m_datasetHolder->cacheHolder();
            MinerCommon::reportMemory(
                m_memoryReported, m_logger,
                {{"dataset", m_datasetHolder->memory()},
                 {"cache", cacheHolder && cacheHolder->cache() ? cacheHolder->cache()->memory : nullptr},
                 {"scratchpads", scratchpad->memory}});
        }

        {
            // No rebuild of cache or dataset under a running hash.
            std::shared_lock<std::shared_mutex> lock(m_datasetMutex);
            if (m_datasetSeed != vmSeed) {
                // Rebuilt (or given up) for another seed while this worker waited: set up again.
                job.reset();
                continue;
            }
            randomx_hash(vm->vm(), blob.data(), blob.size(), hash);
        }
        ShareMap share;
        if (CryptoNightStyle::findShare(job->jobId, job->target, blob.data(), hash, share)) {
            std::lock_guard<std::mutex> lock(m_resultMutex);
            m_resultCallback(std::move(share));
        }
        writeNonce(blob.data(), readNonce(blob.data()) + 1);
        meter.add(1);
        sched_yield();
    }
}

} // namespace RandomX
