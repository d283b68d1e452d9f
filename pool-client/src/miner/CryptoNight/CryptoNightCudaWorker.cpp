// The CryptoNight miner's CUDA devices: preparation at start, calibration of the launch size,
// and the worker that runs rounds on the device and re-checks its candidates on the processor.

#include "miner/CryptoNight/CryptoNightMiner.h"

#include "HashRateCalculator.h"
#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/CudaReport.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/cryptonight/CudaCryptonight.h"
#include "hash/ThreadSignals.h"
#include "hash/cryptonight_r.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerCommon.h"

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

namespace CryptoNight {

namespace {

constexpr uint64_t CalibrationTarget = 737869762948382ull; // a share of difficulty 25000
// Free memory calibration leaves to the system: 64 MiB and one state.
constexpr uint64_t CalibrationReserve = 67109064;

using CryptoNightStyle::HashSize;
using CryptoNightStyle::writeNonce;

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string cudaId(int32_t id)
{
    return std::to_string(id);
}

// A calibration runtime failure: the error line under the name "calibrate", then the error.
void checkCalibration(CudaRuntime::Error error, const nvid_ctx& ctx, int line)
{
    CudaReport::check(error, ctx.device_id, "calibrate", line);
}

// The device buffers, module and driver context of a record, released once its worker ended.
void releaseDevice(nvid_ctx& ctx)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    for (void* buffer : {static_cast<void*>(ctx.d_input), static_cast<void*>(ctx.d_found_count),
                         static_cast<void*>(ctx.d_found_nonces), static_cast<void*>(ctx.d_long_state),
                         static_cast<void*>(ctx.d_ctx_a), static_cast<void*>(ctx.d_ctx_b),
                         static_cast<void*>(ctx.d_round_keys_1), static_cast<void*>(ctx.d_round_keys_2),
                         static_cast<void*>(ctx.d_text_blocks), static_cast<void*>(ctx.d_ctx_state)}) {
        if (buffer != nullptr) {
            cuda.free(buffer);
        }
    }
    if (ctx.d_ctx_state2 != nullptr && ctx.d_ctx_state2 != ctx.d_ctx_state) {
        cuda.free(ctx.d_ctx_state2);
    }
    ctx.d_input = ctx.d_found_count = ctx.d_found_nonces = ctx.d_long_state = nullptr;
    ctx.d_ctx_a = ctx.d_ctx_b = ctx.d_round_keys_1 = ctx.d_round_keys_2 = nullptr;
    ctx.d_text_blocks = ctx.d_ctx_state = ctx.d_ctx_state2 = nullptr;
    ctx.ready = false;
    try {
        CudaLibraryLoader& driver = cuda.driver();
        if (ctx.cu_module != nullptr) {
            driver.cuModuleUnload(ctx.cu_module);
            ctx.cu_module = nullptr;
        }
        if (ctx.cu_context != nullptr) {
            driver.cuCtxDestroy_v2(ctx.cu_context);
            ctx.cu_context = nullptr;
        }
    } catch (const std::exception&) {
        // Nothing to release through a driver that is not there.
    }
}

// The processor side of a worker: context, scratchpad and code buffer for the re-check.
struct RecheckContext
{
    RecheckContext(Mem& mem, size_t padSize, int variant)
        : pad(mem.allocate(padSize))
        , codeSize(kCodeBufferSize)
        , code(mem.allocateExecutable(codeSize))
    {
        if (pad.address() == nullptr || code == MAP_FAILED || code == nullptr) {
            throw std::runtime_error("no memory for the processor check");
        }
        std::memset(pad.address(), 0, padSize);
        std::memset(&ctx, 0, sizeof(ctx));
        ctx.scratchpad = static_cast<uint8_t*>(pad.address());
        ctx.generatedCode = code;
        ctx.generatedCodeVariant = variant;
        ctx.generatedCodeHeight = kNoGeneratedHeight;
    }
    ~RecheckContext() { munmap(code, codeSize); }
    RecheckContext(const RecheckContext&) = delete;
    RecheckContext& operator=(const RecheckContext&) = delete;

    MemHandle pad;
    size_t codeSize;
    void* code;
    alignas(16) Context ctx;
};

} // namespace

void Miner::prepareCudaDevices(const std::vector<int>& devices)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    for (int index : devices) {
        nvid_ctx ctx;
        ctx.algorithm = m_cudaAlgorithm;
        ctx.module_height = ~0ull;
        ctx.device_id = index;
        ctx.blocks = -1;
        ctx.threads = -1;
        ctx.bfactor = 6;
        ctx.part_sleep_us = 0;
        ctx.sync_mode = 3;
        ctx.dataset_host = -1;
        const std::string refusal =
            MinerCommon::cudaDeviceRefusal(cuda_get_deviceinfo(&ctx), static_cast<unsigned long>(index));
        if (!refusal.empty()) {
            throw std::runtime_error(refusal);
        }
        // Kept first, so that a failing context creation is still released with the others.
        m_cudaContexts.push_back(ctx);
        nvid_ctx& kept = m_cudaContexts.back();
        CudaLibraryLoader& driver = cuda.driver();
        CudaReport::checkDriver(driver.cuDeviceGet(&kept.cu_device, kept.device_id), kept.device_id, "start", 881);
        CudaReport::checkDriver(driver.cuCtxCreate_v2(&kept.cu_context, 0, kept.cu_device), kept.device_id, "start",
                                882);
    }
}

void Miner::releaseCudaDevices()
{
    for (nvid_ctx& ctx : m_cudaContexts) {
        releaseDevice(ctx);
    }
    m_cudaContexts.clear();
}

void Miner::cudaWorker(uint32_t startNonce, std::string& status, nvid_ctx& ctx, HashRateCalculator& meter)
{
    blockAsyncSignals();
    try {
        cudaRounds(startNonce, status, ctx, meter);
    } catch (const std::exception& e) {
        if (m_running.load()) {
            setWorkerStatus(status, std::string("ERROR: ") + e.what());
        }
    }
    releaseDevice(ctx);
}

void Miner::cudaRounds(uint32_t startNonce, std::string& status, nvid_ctx& ctx, HashRateCalculator& meter)
{
    CudaRuntime& cuda = CudaRuntime::instance();
    // The worker's own device; it is reset only if nothing of this process touched it before.
    if (cuda.setDevice(ctx.device_id) == 0) {
        cuda.resetDeviceOnce(ctx.device_id);
        cuda.deviceSynchronize();
    }

    calibrate(ctx, status);
    if (ctx.cu_module != nullptr) {
        cuda.driver().cuModuleUnload(ctx.cu_module);
        ctx.cu_module = nullptr;
    }
    // The first real round builds the module for the job's height, whatever height that is.
    ctx.module_height = ~0ull;
    if (!m_running.load()) {
        return;
    }

    RecheckContext recheck(m_mem, scratchpadSize(m_variant), m_variant);
    setWorkerStatus(status, "running");

    const uint32_t hashesPerRound = static_cast<uint32_t>(ctx.blocks * ctx.threads);
    std::shared_ptr<const Job> job;
    bool changed = false;
    std::vector<uint8_t> blob;
    uint32_t nonce = startNonce;
    uint32_t found[CudaCryptonight::kMaxFound];
    uint8_t hash[HashSize];
    while (pickUpJob(job, changed)) {
        if (changed) {
            blob = job->blob;
            nonce = startNonce;
            publishDifficulty(*job);
        }
        cryptonight_extra_cpu_set_data(&ctx, job->blob.data(), job->blob.size());
        cryptonight_extra_cpu_prepare(&ctx, nonce, m_cudaAlgorithm);
        cryptonight_gpu_hash(&ctx, m_cudaAlgorithm, job->height, nonce);
        uint32_t count = 0;
        cryptonight_extra_cpu_final(&ctx, nonce, job->target, &count, found, m_cudaAlgorithm);

        bool bad = false;
        std::vector<ShareMap> shares;
        for (uint32_t i = 0; i < count; ++i) {
            writeNonce(blob.data(), found[i]);
            std::memset(hash, 0, sizeof(hash));
            m_hash(blob.data(), blob.size(), hash, &recheck.ctx, job->height);
            ShareMap share;
            if (CryptoNightStyle::findShare(job->id, job->target, blob.data(), hash, share)) {
                shares.push_back(std::move(share));
            } else {
                bad = true;
            }
        }
        {
            std::lock_guard<std::mutex> lock(m_resultMutex);
            for (auto& share : shares) {
                m_resultCallback(std::move(share));
            }
        }
        if (!bad) {
            meter.add(1);
        }
        nonce += hashesPerRound;
    }
}

void Miner::calibrate(nvid_ctx& ctx, std::string& status)
{
    if (!m_running.load()) {
        return;
    }
    setWorkerStatus(status, "calibrating");
    CudaRuntime& cuda = CudaRuntime::instance();

    CudaDeviceProperties properties;
    checkCalibration(cuda.getDeviceProperties(&properties, ctx.device_id), ctx, 1);
    const uint64_t cap = CudaAlgorithm::memoryCap(properties.major, properties.multiProcessorCount);

    if (cuda.setDevice(ctx.device_id) != 0) {
        throw std::runtime_error("WARNING: NVIDIA GPU " + cudaId(ctx.device_id) + ": cannot be selected");
    }
    void* probe = nullptr;
    if (cuda.malloc(&probe, 256) != 0) {
        throw std::runtime_error("WARNING: NVIDIA GPU " + cudaId(ctx.device_id) + ": context cannot be created");
    }
    size_t freeBytes = 0;
    size_t totalBytes = 0;
    checkCalibration(cuda.memGetInfo(&freeBytes, &totalBytes), ctx, 2);
    checkCalibration(cuda.free(probe), ctx, 3);
    checkCalibration(cuda.resetDeviceOnce(ctx.device_id), ctx, 4);

    // Less free memory than the reserve holds no hash at all.
    if (freeBytes <= CalibrationReserve) {
        throw std::runtime_error("not enough memory for cuda id: " + cudaId(ctx.device_id));
    }
    const size_t scratchpad = scratchpadSize(m_variant);
    const uint64_t perHash = scratchpad + 17064;
    const uint64_t fits = std::min<uint64_t>(freeBytes - CalibrationReserve, cap) / perHash;

    const int32_t sms = properties.multiProcessorCount;
    const int32_t blocks = 5 * sms;
    setLaunchSize(ctx, blocks,
                  static_cast<int32_t>(std::min<uint64_t>(fits / static_cast<uint64_t>(std::max(blocks, 1)), 64)));
    try {
        if (cryptonight_gpu_init(&ctx) == 0) {
            throw std::runtime_error("cryptonight_gpu_init failed for cuda id: " + cudaId(ctx.device_id));
        }
        CudaCryptonight::deallocate(&ctx);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("calibrate failed to init gpu: ") + e.what());
    }

    if (measureLaunchSizes(ctx, status, scratchpad, fits, sms)) {
        if (cryptonight_gpu_init(&ctx) == 0) {
            throw std::runtime_error("cryptonight_gpu_init failed for cuda id: " + cudaId(ctx.device_id));
        }
    }
}

void Miner::setLaunchSize(nvid_ctx& ctx, int32_t blocks, int32_t threads)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    ctx.blocks = blocks;
    ctx.threads = threads;
    publishRateUnits();
}

bool Miner::measureLaunchSizes(nvid_ctx& ctx, std::string& status, size_t scratchpad, uint64_t fits, int32_t smCount)
{
    constexpr int32_t factors[4] = {2, 3, 4, 5};
    constexpr int32_t threadCounts[7] = {6, 8, 12, 16, 24, 32, 48};
    constexpr int configurations = 28;

    double scores[configurations];
    int skipped = 0;
    for (int i = 0; i < configurations; ++i) {
        const uint64_t hashes = static_cast<uint64_t>(factors[i % 4] * smCount) * threadCounts[i / 4];
        scores[i] = hashes > fits ? -1 : 0;
        skipped += hashes > fits ? 1 : 0;
    }

    // A test blob of nineteen words that differs per configuration.
    uint32_t blob[19];
    int measured = 0;
    for (int i = 0; i < configurations; ++i) {
        if (!m_running.load()) {
            break;
        }
        const int32_t factor = factors[i % 4];
        const int32_t threads = threadCounts[i / 4];
        if (static_cast<uint64_t>(factor * smCount) * threads > fits) {
            continue;
        }
        setLaunchSize(ctx, factor * smCount, threads);
        setWorkerStatus(status, "calibrating " + std::to_string(measured * 100 / (configurations - skipped)) + "%");
        ++measured;

        CudaCryptonight::allocate(&ctx, scratchpad);
        for (uint32_t k = 0; k < 10; ++k) {
            blob[2 * k] = static_cast<uint32_t>(factor) + k;
            if (k < 9) {
                blob[2 * k + 1] = static_cast<uint32_t>(threads) + k;
            }
        }
        const uint32_t hashes = static_cast<uint32_t>(ctx.blocks * ctx.threads);
        try {
            cryptonight_extra_cpu_set_data(&ctx, blob, sizeof(blob));
            const auto window = std::chrono::duration_cast<std::chrono::seconds>(m_calibrationPeriod).count();
            const std::function<int64_t()> now = m_calibrationClock ? m_calibrationClock : steadyNanoseconds;
            HashRateCalculator meter(std::max<int64_t>(window, 1), now);
            const int64_t began = now();
            const int64_t period = std::chrono::nanoseconds(m_calibrationPeriod).count();
            uint32_t nonce = 0;
            uint32_t count = 0;
            uint32_t found[CudaCryptonight::kMaxFound];
            do {
                cryptonight_extra_cpu_prepare(&ctx, nonce, m_cudaAlgorithm);
                cryptonight_gpu_hash(&ctx, m_cudaAlgorithm, 0, nonce);
                cryptonight_extra_cpu_final(&ctx, nonce, CalibrationTarget, &count, found, m_cudaAlgorithm);
                meter.add(1);
                nonce += hashes;
            } while (m_running.load() && now() - began <= period);
            scores[i] = static_cast<double>(meter.rate()) * hashes;
        } catch (const std::exception&) {
            scores[i] = -1;
        }
        CudaCryptonight::deallocate(&ctx);
        if (!m_running.load()) {
            return false;
        }
    }
    if (!m_running.load()) {
        return false;
    }

    // The first configuration counts as at least 0; ties keep the earlier one.
    int winner = 0;
    double best = std::max(scores[0], 0.0);
    for (int i = 1; i < configurations; ++i) {
        if (scores[i] > best) {
            best = scores[i];
            winner = i;
        }
    }
    setLaunchSize(ctx, factors[winner % 4] * smCount, threadCounts[winner / 4]);
    return true;
}

} // namespace CryptoNight
