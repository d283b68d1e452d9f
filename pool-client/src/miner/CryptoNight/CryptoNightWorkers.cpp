#include "miner/CryptoNight/CryptoNightMiner.h"

#include "HashRateCalculator.h"
#include "gpu/opencl/cryptonight/CryptoNightOpenCL.h"
#include "hash/ThreadSignals.h"
#include "hash/cryptonight_r.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerCommon.h"

#include <sys/mman.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace CryptoNight {

namespace {

using CryptoNightStyle::HashSize;
using CryptoNightStyle::readNonce;
using CryptoNightStyle::writeNonce;

// The executable region of a worker, unmapped when the worker ends.
struct CodeBuffer
{
    CodeBuffer(Mem& mem, size_t size)
        : size(size)
        , address(mem.allocateExecutable(size))
    {
    }
    ~CodeBuffer()
    {
        if (valid()) {
            munmap(address, size);
        }
    }
    CodeBuffer(const CodeBuffer&) = delete;
    CodeBuffer& operator=(const CodeBuffer&) = delete;
    bool valid() const { return address != MAP_FAILED && address != nullptr; }

    size_t size;
    void* address;
};

} // namespace

bool Miner::pickUpJob(std::shared_ptr<const Job>& job, bool& changed)
{
    while (m_running.load()) {
        {
            std::lock_guard<std::mutex> lock(m_jobMutex);
            if (m_job) {
                changed = m_job != job;
                if (changed) {
                    job = m_job;
                }
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Miner::publishDifficulty(const Job& job)
{
    m_shareDifficulty.store(UINT64_MAX / job.target);
}

void Miner::checkShare(const Job& job, const uint8_t* blob, const uint8_t* hash)
{
    ShareMap share;
    if (!CryptoNightStyle::findShare(job.id, job.target, blob, hash, share)) {
        return;
    }
    sendShare(std::move(share));
}

void Miner::cpuWorker(uint32_t startNonce, HashRateCalculator& meter)
{
    blockAsyncSignals();

    const size_t padSize = scratchpadSize(m_variant);
    MemHandle pad = m_mem.allocate(padSize);
    CodeBuffer code(m_mem, kCodeBufferSize);
    if (pad.address() == nullptr || !code.valid()) {
        if (m_logger) {
            m_logger->error("Processor worker cannot get its memory and ends");
        }
        return;
    }
    std::memset(pad.address(), 0, padSize);
    MinerCommon::reportMemory(m_memoryReported, m_logger, {{"scratchpads", pad.address()}});

    alignas(16) Context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.scratchpad = static_cast<uint8_t*>(pad.address());
    ctx.generatedCode = code.address;
    ctx.generatedCodeVariant = m_variant;
    ctx.generatedCodeHeight = kNoGeneratedHeight;

    std::shared_ptr<const Job> job;
    bool changed = false;
    std::vector<uint8_t> blob;
    uint8_t hash[HashSize];
    while (pickUpJob(job, changed)) {
        if (changed) {
            blob = job->blob;
            writeNonce(blob.data(), startNonce);
            publishDifficulty(*job);
        }
        std::memset(hash, 0, sizeof(hash));
        m_hash(blob.data(), blob.size(), hash, &ctx, job->height);
        checkShare(*job, blob.data(), hash);
        writeNonce(blob.data(), readNonce(blob.data()) + 1);
        meter.add(1);
    }
}

void Miner::cpuDoubleWorker(uint32_t startNonce, HashRateCalculator& meter)
{
    blockAsyncSignals();

    const size_t padSize = scratchpadSize(VariantLite);
    MemHandle pad = m_mem.allocate(2 * padSize);
    if (pad.address() == nullptr) {
        if (m_logger) {
            m_logger->error("Processor worker cannot get its memory and ends");
        }
        return;
    }
    std::memset(pad.address(), 0, 2 * padSize);
    MinerCommon::reportMemory(m_memoryReported, m_logger, {{"scratchpads", pad.address()}});

    alignas(16) Context ctx[2];
    std::memset(ctx, 0, sizeof(ctx));
    ctx[0].scratchpad = static_cast<uint8_t*>(pad.address());
    ctx[1].scratchpad = static_cast<uint8_t*>(pad.address()) + padSize;

    std::shared_ptr<const Job> job;
    bool changed = false;
    std::vector<uint8_t> blobs;
    uint8_t hashes[2 * HashSize];
    while (pickUpJob(job, changed)) {
        const size_t size = job->blob.size();
        if (changed) {
            blobs = job->blob;
            blobs.insert(blobs.end(), job->blob.begin(), job->blob.end());
            writeNonce(blobs.data(), startNonce);
            writeNonce(blobs.data() + size, startNonce + 1);
            publishDifficulty(*job);
        }
        std::memset(hashes, 0, sizeof(hashes));
        m_doubleHash(blobs.data(), size, hashes, ctx, job->height);
        checkShare(*job, blobs.data(), hashes);
        checkShare(*job, blobs.data() + size, hashes + HashSize);
        writeNonce(blobs.data(), readNonce(blobs.data()) + 2);
        writeNonce(blobs.data() + size, readNonce(blobs.data() + size) + 2);
        meter.add(1);
    }
}

void Miner::openclWorker(uint32_t startNonce, std::string& status, GpuContext& ctx, HashRateCalculator& meter,
                         size_t index)
{
    blockAsyncSignals();

    setWorkerStatus(status, "calibrating");
    if (CryptoNightOpenCL::selectIntensity(ctx, m_variant, &m_running) != 0) {
        throw std::runtime_error("Can't set local and global worksizes");
    }
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_openclIntensities[index] = ctx.intensity;
        publishRateUnits();
    }
    const CryptoNightOpenCL::BufferStatus buffers = CryptoNightOpenCL::createBuffers(ctx, m_variant, ctx.intensity);
    if (buffers.code != 0) {
        throw std::runtime_error(buffers.message);
    }

    // The re-check runs the miner's hash function, which needs a scratchpad and, for CryptonightR,
    // room for its generated code.
    const size_t padSize = scratchpadSize(m_variant);
    std::unique_ptr<void, void (*)(void*)> pad(std::aligned_alloc(4096, padSize), std::free);
    CodeBuffer code(m_mem, kCodeBufferSize);
    if (!pad || !code.valid()) {
        throw std::runtime_error("Cannot get memory to check the device's results");
    }
    std::memset(pad.get(), 0, padSize);
    alignas(16) Context check;
    std::memset(&check, 0, sizeof(check));
    check.scratchpad = static_cast<uint8_t*>(pad.get());
    check.generatedCode = code.address;
    check.generatedCodeVariant = m_variant;
    check.generatedCodeHeight = kNoGeneratedHeight;

    if (!m_running.load()) {
        return;
    }
    setWorkerStatus(status, "running");

    std::shared_ptr<const Job> job;
    bool changed = false;
    bool uploaded = false; // the device holds the current job; never run a round on an older one
    std::vector<uint8_t> input(CryptoNightOpenCL::InputSize);
    uint32_t results[CryptoNightOpenCL::ResultSize / 4];
    uint8_t hash[HashSize];
    while (pickUpJob(job, changed)) {
        if (changed) {
            uploaded = false;
            const size_t size = job->blob.size();
            if (size <= input.size()) {
                std::fill(input.begin(), input.end(), 0);
                std::copy(job->blob.begin(), job->blob.end(), input.begin());
                ctx.nonce = startNonce;
                publishDifficulty(*job);
                uploaded =
                    CryptoNightOpenCL::XMRSetJob(ctx, input.data(), size, job->target, m_variant, job->height) == 0;
            }
        }
        if (!uploaded) {
            // This job cannot be mined here; look again once the pool had time to send another.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        std::memset(results, 0, sizeof(results));
        if (CryptoNightOpenCL::XMRRunJob(ctx, results, m_variant) != 0) {
            throw std::runtime_error("Job run failed");
        }
        bool bad = false;
        const uint32_t count = results[CryptoNightOpenCL::MaxResults];
        for (uint32_t i = 0; i < count; ++i) {
            writeNonce(input.data(), results[i]);
            std::memset(hash, 0, sizeof(hash));
            m_hash(input.data(), job->blob.size(), hash, &check, job->height);
            ShareMap share;
            if (!CryptoNightStyle::findShare(job->id, job->target, input.data(), hash, share)) {
                bad = true;
                continue;
            }
            sendShare(std::move(share));
        }
        if (!bad) {
            meter.add(1);
        }
    }
}

} // namespace CryptoNight
