#include "miner/RandomX/Miner.h"

#include "HashRateCalculator.h"
#include "hash/ThreadSignals.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/MemoryBlock.h"
#include "miner/RandomX/VmHolder.h"
#include "miner/RandomX/rx_opencl/RxClSetup.h"
#include "miner/RandomX/rx_opencl/RxOpenCL.h"
#include "randomx/randomx.h"

#include <sched.h>
#include <spdlog/logger.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace RandomX {

namespace {

constexpr auto IdleWait = std::chrono::milliseconds(50);

using CryptoNightStyle::HashSize;
using CryptoNightStyle::writeNonce;

} // namespace

void Miner::openclWorker(uint32_t nonceStart, std::string& status, RxClContext& context, HashRateCalculator& meter)
{
    CryptoNight::blockAsyncSignals();

    context.intensity = RxClSetup::workerIntensity(context.intensity, context.compute_units, context.workers_per_hash);
    const std::unique_ptr<MemoryBlock> scratchpad = newScratchpad();
    if (m_running.load()) {
        setWorkerStatus(status, "running");
    }

    size_t setJobResult = 2;
    std::unique_ptr<VmHolder> vm;
    std::vector<uint8_t> vmSeed;
    std::shared_ptr<const Job> job;
    std::array<uint8_t, RxClSetup::BlobBytes> blob{};
    size_t blobLength = 0;
    std::array<uint8_t, RxClSetup::ResultBytes> results{};
    std::vector<ShareMap> shares;
    uint8_t hash[HashSize];

    while (m_running.load()) {
        std::shared_ptr<const Job> current = pollJob();
        if (!current) {
            continue;
        }
        if (current != job) {
            job = std::move(current);
            if (job->blob.size() > blob.size()) {
                // The device keeps its last job, whose shares would carry this job's id: no
                // batches until a job that fits.
                if (m_logger) {
                    m_logger->warn("Job blob greater then expected");
                }
                setJobResult = 2;
                continue;
            }
            blob.fill(0);
            std::memcpy(blob.data(), job->blob.data(), job->blob.size());
            blobLength = job->blob.size();
            context.start_nonce = nonceStart;
            m_shareDifficulty.store(UINT64_MAX / job->target);

            std::unique_lock<std::shared_mutex> lock(m_datasetMutex);
            // Graphics workers build on their own thread.
            const SeedTurn turn = takeUpSeed(job->seedHash, 1);
            if (turn == SeedTurn::Stopped) {
                break;
            }
            // Light mode: the device has no dataset to copy.
            if (m_datasetView.data == nullptr) {
                throw std::runtime_error("No dataset for the graphics device");
            }
            if (turn == SeedTurn::Built && m_logger) {
                m_logger->info("Dataset init finished.");
            }
            // The device compares 32 bytes of seed.
            std::array<uint8_t, 32> seed{};
            std::memcpy(seed.data(), job->seedHash.data(), std::min(seed.size(), job->seedHash.size()));
            setJobResult = RXSetJob(context, blob.data(), blobLength, job->target, seed.data(), m_datasetView);
            readyVm(vm, vmSeed, scratchpad->memory);
            if (setJobResult != 0 && m_logger) {
                m_logger->warn("Error occursed when setting job {}", setJobResult);
            }
        }

        if (setJobResult != 0) {
            // Nothing to run until a job is set up; a later job tries again.
            std::this_thread::sleep_for(IdleWait);
            continue;
        }
        if (RXRunJob(context, results.data()) != 0) {
            if (m_logger) {
                m_logger->warn("Run job error in OpenCL");
            }
            continue;
        }
        uint32_t count;
        std::memcpy(&count, results.data() + RxClSetup::MaxResults * 4, sizeof(count));
        {
            // Every reported nonce is hashed again here; only what the processor confirms leaves.
            std::shared_lock<std::shared_mutex> lock(m_datasetMutex);
            if (m_datasetSeed != vmSeed) {
                job.reset();
                continue;
            }
            for (uint32_t k = 0; k < count; ++k) {
                uint32_t nonce;
                std::memcpy(&nonce, results.data() + 4 * k, sizeof(nonce));
                writeNonce(blob.data(), nonce);
                randomx_hash(vm->vm(), blob.data(), blobLength, hash);
                ShareMap share;
                if (CryptoNightStyle::findShare(job->jobId, job->target, blob.data(), hash, share)) {
                    shares.push_back(std::move(share));
                }
            }
        }
        if (!shares.empty()) {
            std::lock_guard<std::mutex> lock(m_resultMutex);
            for (ShareMap& share : shares) {
                m_resultCallback(std::move(share));
            }
            shares.clear();
        }
        // Only a batch the device ran counts.
        meter.add(context.intensity);
        sched_yield();
    }
}

} // namespace RandomX
