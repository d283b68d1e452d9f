#include "miner/EquihashMiner.h"

#include "HashRateCalculator.h"
#include "hash/ThreadSignals.h"
#include "hash/equihash/EquihashCpuSolver.h"
#include "hex.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace Equihash {

namespace {

constexpr size_t CounterOffset = kNonceOffset; // processor solver: header bytes 136..139
const uint8_t SolutionPrefix[3] = {0xfd, 0x40, 0x05};

} // namespace

bool makeShare(const Job& job, const uint8_t* block, ShareMap& share)
{
    uint8_t first[SHA256_DIGEST_LENGTH];
    uint8_t hash[SHA256_DIGEST_LENGTH];
    SHA256(block, kBlockSize, first);
    SHA256(first, sizeof(first), hash);
    uint64_t v;
    std::memcpy(&v, hash + 24, sizeof(v));
    if (v >= job.target) {
        return false;
    }
    const size_t nonceOffset = NonceFieldOffset + job.extraNonceSize;
    share[Keys::JobId] = job.jobId;
    share[Keys::Time] = toHex(block + 100, 4);
    share[Keys::Nonce] = toHex(block + nonceOffset, HeaderSize - nonceOffset);
    share[Keys::Solution] = toHex(block + kSolutionPrefixOffset, kBlockSize - kSolutionPrefixOffset);
    // A hash word of zero (2^-64 per solution) reaches every difficulty.
    share[Keys::Diff] = std::to_string(v == 0 ? UINT64_MAX : UINT64_MAX / v);
    return true;
}

void Miner::cpuWorker(uint32_t nonceStart, HashRateCalculator& meter)
{
    CryptoNight::blockAsyncSignals();
    try {
        EquihashCpuSolver solver;
        mine(solver, nonceStart, meter);
    } catch (const std::exception&) {
        // A processor worker that cannot get its work area or solver just ends.
    }
}

void Miner::mine(EquihashSolver& solver, uint32_t nonceStart, HashRateCalculator& meter)
{
    std::vector<uint8_t> block(kBlockSize);
    std::memcpy(block.data() + kSolutionPrefixOffset, SolutionPrefix, sizeof(SolutionPrefix));
    std::shared_ptr<const Job> job;
    uint32_t counter = nonceStart;
    while (m_running.load()) {
        std::shared_ptr<const Job> current;
        {
            std::lock_guard<std::mutex> lock(m_jobMutex);
            current = m_job;
        }
        if (!current || current->target == UINT64_MAX) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (current != job) {
            // A new target alone keeps the header: going back to the start nonce would find and
            // send the same shares again, which the pool refuses as duplicates.
            const bool sameWork = job && job->jobId == current->jobId && job->header == current->header;
            job = std::move(current);
            if (!sameWork) {
                std::memcpy(block.data(), job->header.data(), HeaderSize);
                solver.prepare(block.data());
                counter = nonceStart;
            }
        }
        std::memcpy(block.data() + CounterOffset, &counter, sizeof(counter));
        const uint32_t count = solver.solve(block.data(), counter);
        for (uint32_t i = 0; i < count; ++i) {
            if (!solver.getSolution(block.data(), i)) {
                continue;
            }
            ShareMap share;
            if (makeShare(*job, block.data(), share)) {
                std::lock_guard<std::mutex> lock(m_resultMutex);
                m_callback(std::move(share));
            }
            meter.add(1);
        }
        ++counter;
    }
}

} // namespace Equihash
