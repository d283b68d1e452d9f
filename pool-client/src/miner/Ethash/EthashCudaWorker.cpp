#include "miner/Ethash/EthashMiner.h"

#include "HashRateCalculator.h"
#include "gpu/cuda/CudaArchitectures.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/ethash/EthashCudaContext.h"
#include "hash/ThreadSignals.h"
#include "miner/MinerCommon.h"

#include <iostream>

namespace Ethash {

namespace {

constexpr uint32_t SearchBlocks = 8192;
constexpr uint32_t SearchThreads = 128;
constexpr uint64_t LaunchNonces = uint64_t(SearchBlocks) * SearchThreads; // 1,048,576
constexpr uint32_t ParallelHash = 8;

void checkCuda(CudaRuntime::Error error, int line)
{
    if (error != 0) {
        throw cuda_runtime_error("cudaWorker", line, CudaRuntime::instance().errorString(error));
    }
}

} // namespace

bool Miner::confirmHits(const Job& job, uint64_t launchStart, const std::vector<EthashCudaHit>& hits)
{
    if (hits.empty()) {
        return true;
    }
    // Every hit is hashed again on the processor; only what it confirms leaves.
    const Dataset dataset = hostCopy();
    bool valid = true;
    for (const EthashCudaHit& hit : hits) {
        const uint64_t nonce = launchStart + hit.gid;
        if (!dataset.full && !dataset.light) {
            valid = false;
            continue;
        }
        ethash_result result = dataset.hash(job.headerHash, nonce);
        if (hashHead(result.final_hash) < job.target) {
            result.mix_hash = hit.mix;
            sendShare(makeShare(job, nonce, result));
        } else {
            valid = false;
        }
    }
    return valid;
}

void Miner::cudaWorker(uint64_t startNonce, std::string* status, int device, HashRateCalculator* meter)
{
    CryptoNight::blockAsyncSignals();
    try {
        CudaRuntime& cuda = CudaRuntime::instance();
        // A device the build holds no code for would fail at its first launch.
        CudaDeviceProperties properties;
        if (cuda.getDeviceProperties(&properties, device) == 0
            && !CudaArchitectures::buildCovers(properties.major, properties.minor)) {
            graphicsDagFailed();
            throw std::runtime_error(MinerCommon::cudaArchitectureRefusal(static_cast<unsigned long>(device)));
        }
        EthashCudaContext context(device);
        setWorkerStatus(*status, "building DAG");
        int deviceEpoch = -1;
        std::shared_ptr<const Job> mined;
        uint64_t roundStart = startNonce;
        while (m_running.load()) {
            const std::shared_ptr<const Job> current = pollJob();
            if (!current) {
                continue;
            }
            if (current != mined) {
                std::unique_lock<std::mutex> build(m_cudaBuildMutex);
                if (current->epoch != deviceEpoch) {
                    std::cout << "Building DAG on GPU..." << std::endl;
                    try {
                        context.init(current->epoch);
                        handOverDag(current->epoch, [&](ethash_hash1024* items, size_t bytes) {
                            checkCuda(cuda.memcpyToHost(items, context.dag, bytes), 408);
                        });
                    } catch (...) {
                        // Processor workers waiting for this DAG build their own.
                        graphicsDagFailed();
                        throw;
                    }
                    if (!m_running.load()) {
                        return;
                    }
                    setWorkerStatus(*status, "running");
                    deviceEpoch = current->epoch;
                    if (!isCurrent(current)) {
                        continue; // a newer job came while the DAG was built
                    }
                }
                build.unlock();
                set_header(current->headerHash);
                set_target(current->target);
                mined = current;
                roundStart = startNonce;
                takeUp(*mined);
            }

            // Two launches in flight, one per stream, then their hits.
            for (int s = 0; s < 2; ++s) {
                context.results[s]->count = 0;
                run_ethash_search(SearchBlocks, SearchThreads, context.streams[s], context.results[s],
                                  roundStart + s * LaunchNonces, ParallelHash);
            }
            bool valid = true;
            for (int s = 0; s < 2; ++s) {
                checkCuda(cuda.streamSynchronize(context.streams[s]), 456);
                const std::vector<EthashCudaHit> hits = ethash_search_hits(*context.results[s]);
                context.results[s]->count = 0;
                valid = confirmHits(*mined, roundStart + s * LaunchNonces, hits) && valid;
            }
            roundStart += 2 * LaunchNonces;
            // A round with a hit the processor refused does not count.
            if (valid) {
                meter->add(1);
            }
        }
    } catch (const std::exception& e) {
        reportGpuFailure(status, e);
    }
}

} // namespace Ethash
