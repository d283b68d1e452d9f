#include "miner/Ethash/EthashMiner.h"

#include "HashRateCalculator.h"
#include "MemoryRoom.h"
#include "hash/ThreadSignals.h"
#include "hash/ethash/ethash_cache.h"
#include "miner/MinerCommon.h"

#include <chrono>
#include <thread>

namespace Ethash {

namespace {

constexpr std::chrono::milliseconds JobPollInterval{50};

} // namespace

bool Miner::Dataset::holds(int epoch, ProcessorHashing hashing) const
{
    // A full dataset (a graphics device's DAG among them) serves either way of hashing.
    if (full && full->epoch_number == epoch) {
        return true;
    }
    return hashing == ProcessorHashing::Light && light && light->epoch_number == epoch;
}

int Miner::Dataset::epoch() const
{
    return full ? full->epoch_number : light ? light->epoch_number : -1;
}

ethash_result Miner::Dataset::hash(const ethash_hash256& header, uint64_t nonce) const
{
    return full ? ethash_hash_full(*full, header, nonce) : ethash_hash_light(*light, header, nonce);
}

std::shared_ptr<MemoryRoom::Claim> Miner::claimFull(int epoch, std::shared_ptr<ethash_epoch_context_full>& held)
{
    // Another miner's context of the epoch is counted by its own claim.
    held = ethash_held_epoch_context_full(epoch);
    if (held) {
        return nullptr;
    }
    return std::make_shared<MemoryRoom::Claim>(MemoryRoom::claim(ethash_context_size(epoch, true)));
}

void Miner::placeFull(MemoryRoom::Claim& claim, const ethash_epoch_context_full& context)
{
    // The light cache beside it is filled before the context is handed out.
    claim.place(context.full_dataset, uint64_t(context.full_dataset_num_items) * ethash_dataset_item_size);
}

Miner::Dataset Miner::hostCopy()
{
    std::lock_guard<std::mutex> lock(m_hostDatasetMutex);
    return m_hostDataset;
}

std::shared_ptr<const Job> Miner::pollJob()
{
    std::shared_ptr<const Job> current;
    {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        current = m_job;
    }
    if (!current) {
        std::this_thread::sleep_for(JobPollInterval);
    }
    return current;
}

bool Miner::isCurrent(const std::shared_ptr<const Job>& candidate)
{
    std::lock_guard<std::mutex> lock(m_jobMutex);
    return m_job == candidate;
}

void Miner::takeUp(const Job& taken)
{
    m_shareDifficulty.store(UINT64_MAX / taken.target);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

Miner::Setup Miner::prepareDataset(const Job& next)
{
    // A worker that waited here while another one built gives up as soon as the miner stops.
    if (!m_running.load()) {
        return Setup::Stopped;
    }
    if (hostCopy().holds(next.epoch, m_hashing)) {
        return Setup::Ready;
    }
    if (m_gpuBuildsDag.load()) {
        std::unique_lock<std::mutex> lock(m_dagMutex);
        m_dagReady.wait(lock,
                        [&] { return hostCopy().epoch() >= next.epoch || m_gpuDagEpoch == -1 || !m_running.load(); });
        if (!m_running.load()) {
            return Setup::Stopped;
        }
        const Dataset held = hostCopy();
        if (held.epoch() > next.epoch) {
            return Setup::Drop;
        }
        if (held.holds(next.epoch, m_hashing)) {
            return Setup::Rebuilt;
        }
    }
    // A build given up for a stop leaves nothing behind: the host dataset stays as it was.
    Dataset built;
    if (m_hashing.load() == ProcessorHashing::Full) {
        // The full dataset fills as it is hashed: granted under overcommit, it would get the
        // process killed once it reaches a memory limit.
        built.claim = claimFull(next.epoch, built.full);
        if (built.claim && !*built.claim) {
            if (m_logger) {
                m_logger->warn("Ethash dataset of epoch {} not allocated, hashing from the light cache: {}", next.epoch,
                               built.claim->shortfall());
            }
            built.claim.reset();
            m_hashing.store(ProcessorHashing::Light);
        }
    }
    if (m_hashing.load() == ProcessorHashing::Light) {
        built.light = ethash_cached_epoch_context_until(next.epoch, m_running);
    } else if (!built.full) {
        built.full = ethash_cached_epoch_context_full_until(next.epoch, m_running);
        if (built.full && built.claim) {
            placeFull(*built.claim, *built.full);
        }
    }
    if (!built.light && !built.full) {
        return Setup::Stopped;
    }
    const ethash_epoch_context* context = built.full ? built.full.get() : built.light.get();
    if (context) {
        MinerCommon::reportMemory(m_memoryReported, m_logger,
                                  {{"dataset", context->full_dataset}, {"light cache", context->light_cache}});
    }
    std::lock_guard<std::mutex> lock(m_hostDatasetMutex);
    m_hostDataset = std::move(built);
    return Setup::Rebuilt;
}

void Miner::cpuWorker(uint64_t startNonce, HashRateCalculator* meter)
{
    CryptoNight::blockAsyncSignals();

    std::shared_ptr<const Job> mined;
    std::shared_ptr<const Job> dropped;
    Dataset dataset;
    uint64_t nonce = startNonce;
    while (m_running.load()) {
        std::shared_ptr<const Job> current;
        {
            std::lock_guard<std::mutex> lock(m_jobMutex);
            current = m_job;
        }
        if (!current || current == dropped) {
            std::this_thread::sleep_for(JobPollInterval);
            continue;
        }
        if (current != mined) {
            {
                std::lock_guard<std::mutex> lock(m_cpuDatasetMutex);
                const Setup setup = prepareDataset(*current);
                if (setup == Setup::Stopped) {
                    return;
                }
                if (setup == Setup::Drop) {
                    dropped = current;
                    continue;
                }
                if (setup == Setup::Rebuilt && !isCurrent(current)) {
                    continue;
                }
            }
            // Own reference: a worker replacing the host dataset never frees the one hashed here.
            dataset = hostCopy();
            if (!dataset.holds(current->epoch, m_hashing)) {
                continue;
            }
            mined = current;
            nonce = startNonce;
            takeUp(*mined);
        }

        const ethash_result result = dataset.hash(mined->headerHash, nonce);
        if (hashHead(result.final_hash) < mined->target) {
            sendShare(makeShare(*mined, nonce, result));
        }
        ++nonce;
        if ((nonce & 0xFF) == 0) {
            meter->add(1);
        }
    }
}

} // namespace Ethash
