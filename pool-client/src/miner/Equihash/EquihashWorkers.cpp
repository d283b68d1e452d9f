#include "miner/Equihash/EquihashMiner.h"

#include "HashRateCalculator.h"
#include "gpu/cuda/CudaArchitectures.h"
#include "gpu/cuda/CudaRuntime.h"
#include "gpu/cuda/equihash/EqCudaContext.h"
#include "gpu/opencl/equihash/EquihashOpenCLSolver.h"
#include "hash/ThreadSignals.h"
#include "hash/equihash/EquihashCpuSolver.h"
#include "hex.h"
#include "miner/MinerCommon.h"

#include <openssl/sha.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace Equihash {

namespace {

constexpr size_t CounterOffset = kNonceOffset; // processor solver: header bytes 136..139
const uint8_t SolutionPrefix[3] = {0xfd, 0x40, 0x05};
constexpr int64_t CalibrationWindowSeconds = 10;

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
    EquihashCpuSolver solver;
    mine(solver, nonceStart, meter);
}

namespace {

std::atomic<int64_t> calibrationPeriodMs{10000};

// The CUDA solver behind the solver interface: its solutions come as indices, which this side
// encodes.
class CudaSolver : public EquihashSolver
{
public:
    explicit CudaSolver(std::unique_ptr<IEqCudaContext> context)
        : m_context(std::move(context))
    {
    }
    void prepare(const uint8_t* /*header*/) override { }
    uint32_t solve(const uint8_t* header, uint32_t /*nonce*/) override
    {
        m_solutions.clear();
        m_context->solve(reinterpret_cast<const char*>(header), HeaderSize, m_solutions);
        return static_cast<uint32_t>(m_solutions.size());
    }
    bool getSolution(uint8_t* block, uint32_t n) override
    {
        if (n >= m_solutions.size()) {
            return false;
        }
        const EqCudaSolution& solution = m_solutions[n];
        encodeIndices(solution.indices.data(), solution.indices.size(), solution.collision_bits + 1,
                      block + kSolutionOffset);
        return true;
    }

private:
    std::unique_ptr<IEqCudaContext> m_context;
    std::vector<EqCudaSolution> m_solutions;
};

} // namespace

void Miner::setCalibrationPeriodForTests(std::chrono::milliseconds period)
{
    calibrationPeriodMs.store(period.count());
}

uint32_t Miner::bestInstanceCount(const std::vector<std::pair<uint32_t, double>>& rates)
{
    uint32_t best = MinGpuInstances;
    double bestRate = -1.0;
    for (const auto& [count, rate] : rates) {
        if (count == best) {
            bestRate = rate;
        }
    }
    for (const auto& [count, rate] : rates) {
        if (rate > bestRate) {
            best = count;
            bestRate = rate;
        }
    }
    return best;
}

bool Miner::keepMining(const WorkerKind& kind) const
{
    return m_running.load() && (!kind.calibrating || kind.calibrating->load());
}

void Miner::reportFailure(const WorkerKind& kind, const std::exception& e)
{
    if (kind.status && keepMining(kind)) {
        setWorkerStatus(*kind.status, std::string("ERROR: ") + e.what());
    }
}

void Miner::cudaWorker(int deviceIndex, uint32_t nonceStart, std::string& status, HashRateCalculator& meter)
{
    CryptoNight::blockAsyncSignals();
    const WorkerKind kind{true, nullptr, &status};
    try {
        CudaDeviceProperties props;
        if (CudaRuntime::instance().getDeviceProperties(&props, deviceIndex) != 0) {
            throw std::runtime_error("cudaGetDeviceProperties(&props, index) != cudaSuccess");
        }
        // The form is chosen among those the build holds machine code for.
        if (!CudaArchitectures::buildCovers(props.major, props.minor)) {
            throw std::runtime_error(MinerCommon::cudaArchitectureRefusal(static_cast<unsigned long>(deviceIndex)));
        }
        CudaSolver solver(createEqCudaContext(deviceIndex, props.major, props.minor));
        if (m_running.load()) {
            setWorkerStatus(status, "running");
        }
        mine(solver, nonceStart, meter, kind);
    } catch (const std::exception& e) {
        reportFailure(kind, e);
    }
}

void Miner::openclWorker(uint32_t nonceStart, std::string& status, cl_device_id device, HashRateCalculator& meter,
                         uint32_t instance)
{
    CryptoNight::blockAsyncSignals();
    const WorkerKind kind{true, nullptr, &status};
    try {
        EquihashOpenCLSolver solver(device, static_cast<int32_t>(instance));
        if (m_running.load()) {
            setWorkerStatus(status, "running");
        }
        mine(solver, nonceStart, meter, kind);
    } catch (const std::exception& e) {
        reportFailure(kind, e);
    }
}

void Miner::calibratingWorker(uint32_t nonceStart, std::string& status, cl_device_id device, HashRateCalculator& meter,
                              uint32_t instance, const std::atomic<bool>& calibrating)
{
    CryptoNight::blockAsyncSignals();
    const WorkerKind kind{true, &calibrating, &status};
    if (!keepMining(kind)) {
        return;
    }
    try {
        EquihashOpenCLSolver solver(device, static_cast<int32_t>(instance));
        mine(solver, nonceStart, meter, kind);
    } catch (const std::exception& e) {
        reportFailure(kind, e);
    }
}

void Miner::calibrateOpenclDevice(uint32_t nonceStart, uint32_t nonceStep, std::string& status,
                                  std::vector<cl_device_id> devices, size_t position)
{
    // Each device keeps its own flag: one device finishing must not end another's measurement.
    std::atomic<bool> calibrating{true};
    HashRateCalculator meter(static_cast<int>(CalibrationWindowSeconds));
    std::vector<std::pair<uint32_t, double>> rates;
    std::vector<std::future<void>> instances;
    const uint32_t half = nonceStep / 2;
    auto addInstance = [&](uint32_t instance) {
        const uint32_t start = nonceStart + half + instance * nonceStep;
        std::packaged_task<void()> task(
            [this, start, &status, device = devices[position], &meter, instance, &calibrating] {
                calibratingWorker(start, status, device, meter, instance, calibrating);
            });
        instances.push_back(task.get_future());
        std::thread(std::move(task)).detach();
    };
    try {
        for (uint32_t i = 0; i + 1 < MinGpuInstances && m_running.load(); ++i) {
            addInstance(i);
        }
        for (uint32_t n = MinGpuInstances; n <= MaxGpuInstances && m_running.load(); ++n) {
            const uint32_t percent = (n - MinGpuInstances) * 100 / (MaxGpuInstances + 1 - MinGpuInstances);
            setWorkerStatus(status, "calibrating " + std::to_string(percent) + "%");
            const auto t0 = std::chrono::steady_clock::now();
            addInstance(n);
            const auto period = std::chrono::milliseconds(calibrationPeriodMs.load());
            while (m_running.load() && std::chrono::steady_clock::now() - t0 < period) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            rates.emplace_back(n, meter.rate());
        }
    } catch (const std::exception& e) {
        std::cerr << "OpenCL calibration error: " << e.what() << std::endl;
    }
    calibrating.store(false);
    MinerCommon::finishTasks(instances);
    addOpenclWorkers(position, bestInstanceCount(rates), nonceStart, devices, nonceStep);
}

void Miner::addOpenclWorkers(size_t position, uint32_t count, uint32_t nonceStart,
                             const std::vector<cl_device_id>& devices, uint32_t nonceStep)
{
    std::lock_guard<std::mutex> startLock(m_openclStartMutex);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t start = nonceStart + k * nonceStep;
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_nonceStarts.push_back(start);
        addOpenCLInstance(
            position,
            [this, start, device = devices[position], k](size_t, std::string& status, HashRateCalculator& meter) {
                openclWorker(start, status, device, meter, k);
            });
    }
}

void Miner::mine(EquihashSolver& solver, uint32_t nonceStart, HashRateCalculator& meter)
{
    mine(solver, nonceStart, meter, WorkerKind());
}

void Miner::mine(EquihashSolver& solver, uint32_t nonceStart, HashRateCalculator& meter, const WorkerKind& kind)
{
    std::vector<uint8_t> block(kBlockSize);
    std::memcpy(block.data() + kSolutionPrefixOffset, SolutionPrefix, sizeof(SolutionPrefix));
    std::shared_ptr<const Job> job;
    uint32_t counter = nonceStart;
    size_t counterOffset = CounterOffset;
    bool refused = false;
    while (keepMining(kind)) {
        std::shared_ptr<const Job> current;
        {
            std::lock_guard<std::mutex> lock(m_jobMutex);
            current = m_job;
        }
        // The graphics solvers never see header bytes 128..139: a counter behind a longer extra
        // nonce would not change what they hash.
        const bool unusable = current && kind.graphics && current->extraNonceSize > MaxGraphicsExtraNonceSize;
        // Without a job id there is no job yet (the subscription's extra nonce alone makes a
        // template), and without a target nothing to test solutions against.
        if (!current || current->jobId.empty() || current->target == UINT64_MAX || unusable) {
            if (unusable && kind.status && current != job) {
                job = current;
                refused = true;
                reportFailure(kind,
                              std::runtime_error("Extra nonce of " + std::to_string(current->extraNonceSize)
                                                 + " bytes leaves the graphics solver no room for its counter"));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (current != job) {
            // A new target alone keeps the header: going back to the start nonce would find and
            // send the same shares again, which the pool refuses as duplicates.
            const bool sameWork = job && job->jobId == current->jobId && job->header == current->header
                && job->extraNonceSize <= (kind.graphics ? MaxGraphicsExtraNonceSize : MaxExtraNonceSize);
            job = std::move(current);
            if (!sameWork) {
                std::memcpy(block.data(), job->header.data(), HeaderSize);
                solver.prepare(block.data());
                counter = nonceStart;
                counterOffset = kind.graphics ? NonceFieldOffset + job->extraNonceSize : CounterOffset;
                if (refused && !kind.calibrating) {
                    setWorkerStatus(*kind.status, "running");
                }
                refused = false;
            }
        }
        std::memcpy(block.data() + counterOffset, &counter, sizeof(counter));
        const uint32_t count = solver.solve(block.data(), counter);
        for (uint32_t i = 0; i < count; ++i) {
            if (!solver.getSolution(block.data(), i)) {
                continue;
            }
            ShareMap share;
            if (makeShare(*job, block.data(), share)) {
                sendShare(std::move(share));
            }
            meter.add(1);
        }
        ++counter;
    }
}

} // namespace Equihash
