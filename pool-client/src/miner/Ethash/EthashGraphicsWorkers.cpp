#include "miner/Ethash/EthashMiner.h"

#include "HashRateCalculator.h"
#include "MemoryRoom.h"
#include "gpu/GpuDevices.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"
#include "gpu/opencl/ethash/EthashClContext.h"
#include "hash/ethash/ethash_cache.h"

#include <iostream>
#include <stdexcept>
#include <thread>

namespace Ethash {

namespace {

std::atomic<size_t> openclWorkSizeForTests{0};
std::mutex openclHitsHookMutex;
Miner::OpenCLHitsHook openclHitsHook;

} // namespace

void Miner::setOpenCLWorkSizeForTests(size_t globalWorkSize)
{
    openclWorkSizeForTests.store(globalWorkSize);
}

void Miner::setOpenCLHitsHookForTests(OpenCLHitsHook hook)
{
    std::lock_guard<std::mutex> lock(openclHitsHookMutex);
    openclHitsHook = std::move(hook);
}

std::vector<uint32_t> Miner::plantedOpenCLHits(uint64_t start)
{
    std::lock_guard<std::mutex> lock(openclHitsHookMutex);
    return openclHitsHook ? openclHitsHook(start) : std::vector<uint32_t>();
}

void Miner::prepareDevices(const std::vector<unsigned long>& gpuIndices)
{
    {
        std::lock_guard<std::mutex> dagLock(m_dagMutex);
        m_gpuDagEpoch = 0;
    }
    m_gpuBuildsDag.store(false);
    if (gpuIndices.empty()) {
        return;
    }
    const GraphicsDevices devices = splitGraphicsIndices(gpuIndices);
    std::vector<std::unique_ptr<EthashClContext>> contexts;
    for (const OpenCLDeviceInfo& device : devices.opencl) {
        contexts.push_back(std::make_unique<EthashClContext>(device.deviceId));
        if (const size_t workSize = openclWorkSizeForTests.load()) {
            contexts.back()->globalWorkSize = workSize;
        }
    }
    m_cudaDevices = devices.cuda;
    m_gpuBuildsDag.store(true);
    std::lock_guard<std::mutex> listLock(m_openclContextsMutex);
    m_openclContexts = std::move(contexts);
}

void Miner::reportGpuFailure(std::string* status, const std::exception& error)
{
    if (m_running.load()) {
        setWorkerStatus(*status, std::string("ERROR: ") + error.what());
    }
}

void Miner::graphicsDagFailed()
{
    {
        std::lock_guard<std::mutex> lock(m_dagMutex);
        m_gpuDagEpoch = -1;
    }
    m_dagReady.notify_all();
}

void Miner::handOverDag(int epoch, const std::function<void(ethash_hash1024* items, size_t bytes)>& copy)
{
    {
        std::lock_guard<std::mutex> lock(m_hostDatasetMutex);
        const bool held =
            (m_hostDataset.full && m_hostDataset.full->epoch_number >= epoch) || m_hostDataset.epoch() > epoch;
        if (held) {
            return;
        }
        std::shared_ptr<ethash_epoch_context_full> full;
        std::shared_ptr<MemoryRoom::Claim> claim = claimFull(epoch, full);
        if (claim && !*claim) {
            // The device keeps its DAG; its hits are checked from the light cache.
            if (m_logger) {
                m_logger->warn("Ethash DAG of epoch {} not copied to host memory: {}", epoch, claim->shortfall());
            }
            m_hostDataset.light = ethash_cached_epoch_context(epoch);
            m_hostDataset.full.reset();
            m_hostDataset.claim.reset();
        } else {
            if (!full) {
                full = ethash_cached_epoch_context_full(epoch);
                placeFull(*claim, *full);
            }
            std::cout << "Copy DAG from GPU to host memory..." << std::endl;
            copy(ethash_context_dataset(full), size_t(full->full_dataset_num_items) * ethash_dataset_item_size);
            ethash_epoch_progress_set(epoch, full->full_dataset_num_items);
            std::cout << "Done." << std::endl;
            m_hostDataset.full = std::move(full);
            m_hostDataset.light.reset();
            m_hostDataset.claim = std::move(claim);
        }
    }
    // Not under m_hostDatasetMutex: waiting processor workers read the host dataset under dagMutex.
    {
        std::lock_guard<std::mutex> lock(m_dagMutex);
        m_gpuDagEpoch = epoch;
    }
    m_dagReady.notify_all();
}

} // namespace Ethash
