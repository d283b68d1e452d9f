// The RandomX miner's CUDA workers: the task around a device record, and the loop that hashes
// batches on the device and checks every reported nonce on the processor.

#include "miner/RandomX/Miner.h"

#include "HashRateCalculator.h"
#include "gpu/cuda/CudaBackend.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/CudaReport.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/randomx/CudaRandomX.h"
#include "hash/ThreadSignals.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerCommon.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/MemoryBlock.h"
#include "miner/RandomX/VmHolder.h"
#include "randomx/randomx.h"

#include <spdlog/logger.h>

#include <sched.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace RandomX {

namespace {

constexpr uint32_t RandomXAlgorithm = 18;

using CryptoNightStyle::HashSize;
using CryptoNightStyle::writeNonce;

} // namespace

void Miner::cudaTask(unsigned long index, uint32_t nonceStart, std::string& status, HashRateCalculator& meter)
{
    std::unique_ptr<nvid_ctx, void (*)(nvid_ctx*)> ctx(CudaBackend::newDeviceContext(static_cast<int32_t>(index), 0, 0),
                                                       CudaBackend::freeDeviceContext);
    runGraphicsWorker("cudaworker", status, [&] {
        const std::string refusal = MinerCommon::cudaDeviceRefusal(
            CudaBackend::deviceQuery(ctx.get(), -1, -1, RandomXAlgorithm, m_cudaDatasetHost), index);
        if (!refusal.empty()) {
            throw std::runtime_error(refusal);
        }
        cudaWorker(nonceStart, status, ctx.get(), meter);
    });
}

bool Miner::cudaBatch(nvid_ctx* ctx, const Job& job, std::vector<uint8_t>& blob, randomx_vm* vm, uint32_t nonce,
                      std::vector<ShareMap>& shares)
{
    uint32_t found[CudaRandomX::kFoundWords];
    uint32_t count = 0;
    if (CudaBackend::hashRandomx(ctx, nonce, job.target, &count, found) == 0) {
        // The device gave no batch: nothing to check and nothing to count.
        return false;
    }
    bool verified = true;
    uint8_t hash[HashSize];
    for (uint32_t i = 0; i < count; ++i) {
        writeNonce(blob.data(), found[i]);
        randomx_hash(vm, blob.data(), blob.size(), hash);
        ShareMap share;
        if (CryptoNightStyle::findShare(job.jobId, job.target, blob.data(), hash, share)) {
            shares.push_back(std::move(share));
        } else {
            verified = false;
        }
    }
    return verified;
}

void Miner::cudaWorker(uint32_t nonceStart, std::string& status, nvid_ctx* ctx, HashRateCalculator& meter)
{
    CryptoNight::blockAsyncSignals();
    CudaRuntime& cuda = CudaRuntime::instance();
    if (cuda.setDevice(ctx->device_id) != 0) {
        throw std::runtime_error("WARNING: NVIDIA GPU " + std::to_string(ctx->device_id) + ": cannot be selected");
    }
    if (ctx->cu_module != nullptr) {
        cuda.driver().cuModuleUnload(ctx->cu_module);
        ctx->cu_module = nullptr;
    }
    ctx->algorithm = RandomXAlgorithm;

    const std::unique_ptr<MemoryBlock> scratchpad = newScratchpad();
    const void* dataset = nullptr;
    uint64_t datasetLength = 0;
    {
        std::unique_lock<std::shared_mutex> lock(m_datasetMutex);
        ensureDatasetHolder();
        dataset = m_datasetView.data;
        datasetLength = m_datasetView.length;
    }
    // Without the host dataset (light mode) there is nothing to copy or map to the device.
    if (dataset == nullptr || datasetLength == 0) {
        throw std::runtime_error("No dataset for the graphics device");
    }
    if (CudaBackend::deviceInit(ctx) == 0) {
        throw std::runtime_error("Device init error");
    }
    const uint32_t batch = static_cast<uint32_t>(ctx->blocks * ctx->threads) / 32 * 32;
    if (m_running.load()) {
        setWorkerStatus(status, "running");
    }

    std::unique_ptr<VmHolder> vm;
    std::shared_ptr<const Job> job;
    std::vector<uint8_t> blob;
    std::vector<uint8_t> vmSeed;
    std::vector<uint8_t> deviceSeed;
    bool prepared = false;
    uint32_t nonce = nonceStart;
    while (m_running.load()) {
        std::shared_ptr<const Job> current = pollJob();
        if (!current) {
            continue;
        }
        if (current != job) {
            job = std::move(current);
            blob = job->blob;
            nonce = nonceStart;
            m_shareDifficulty.store(UINT64_MAX / job->target);

            std::unique_lock<std::shared_mutex> lock(m_datasetMutex);
            if (takeUpSeed(job->seedHash, 1) == SeedTurn::Stopped) {
                break;
            }
            readyVm(vm, vmSeed, scratchpad->memory);
            if (CudaBackend::setJobBlob(ctx, blob.data(), blob.size(), RandomXAlgorithm) == 0) {
                throw std::runtime_error("Error when setting job");
            }
            if (!prepared) {
                if (CudaBackend::prepareRandomx(ctx, dataset, datasetLength, m_cudaDatasetHost != 0 ? 1 : 0, batch)
                    == 0) {
                    throw std::runtime_error("Preparing error");
                }
                prepared = true;
                deviceSeed = job->seedHash;
            } else if (deviceSeed != job->seedHash) {
                if (ctx->dataset_host <= 0) {
                    const auto error = cuda.memcpyToDevice(ctx->d_rx_dataset, dataset, datasetLength);
                    if (error != 0) {
                        throw std::runtime_error("[CUDA] Error: " + cuda.errorString(error));
                    }
                }
                deviceSeed = job->seedHash;
            }
        }

        std::vector<ShareMap> shares;
        bool counts = false;
        {
            // No rebuild of the dataset under a batch that may read it, nor under the checks.
            std::shared_lock<std::shared_mutex> lock(m_datasetMutex);
            if (m_datasetSeed != deviceSeed) {
                job.reset();
                continue;
            }
            counts = cudaBatch(ctx, *job, blob, vm->vm(), nonce, shares);
        }
        {
            std::lock_guard<std::mutex> lock(m_resultMutex);
            for (auto& share : shares) {
                m_resultCallback(std::move(share));
            }
        }
        if (counts) {
            meter.add(batch);
        }
        nonce += batch;
        sched_yield();
    }
}

} // namespace RandomX
