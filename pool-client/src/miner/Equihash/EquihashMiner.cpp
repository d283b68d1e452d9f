#include "miner/Equihash/EquihashMiner.h"

#include "HashRateCalculator.h"
#include "gpu/CudaLibraryLoader.h"
#include "gpu/GpuDevices.h"
#include "gpu/cuda/CudaRuntime.h"
#include "hex.h"
#include "miner/MinerCommon.h"

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace Equihash {

namespace Keys {
const std::string JobId = "job_id";
const std::string ExtraNonce = "extra_nonce";
const std::string Version = "version";
const std::string PrevHash = "prev_hash";
const std::string HashMerkle = "hash_merkle";
const std::string HashReserved = "hash_reserved";
const std::string Bits = "bits";
const std::string Time = "time";
const std::string Nonce = "nonce";
const std::string Solution = "solution";
const std::string Target = "target";
const std::string Diff = "diff";
const std::string Subscribe = "mining.subscribe";
const std::string Authorize = "mining.authorize";
const std::string SetTarget = "mining.set_target";
const std::string Notify = "mining.notify";
const std::string Submit = "mining.submit";
} // namespace Keys

namespace {

constexpr int MeterWindowSeconds = 30;

struct HeaderField
{
    const std::string& key;
    size_t offset;
    size_t width;
};

const HeaderField HeaderFields[] = {
    {Keys::Version, 0, 4},     {Keys::PrevHash, 4, 32}, {Keys::HashMerkle, 36, 32},
    {Keys::HashReserved, 68, 32}, {Keys::Time, 100, 4},   {Keys::Bits, 104, 4},
};

// A pool value wider than its field would spill into the next one (or past the header); a
// narrower one would leave part of the field from an earlier job.
std::vector<uint8_t> decodeField(const std::string& key, const std::string& text, size_t width, bool exact)
{
    std::vector<uint8_t> bytes = fromHex(text);
    if (bytes.size() > width || (exact && bytes.size() != width)) {
        throw std::runtime_error("Invalid " + key + " size: " + std::to_string(bytes.size()) + " bytes");
    }
    return bytes;
}

} // namespace

uint64_t targetWord(const std::string& hex64)
{
    const std::vector<uint8_t> bytes = fromHex(hex64);
    uint64_t word = 0;
    for (size_t i = 0; i < 8 && i < bytes.size(); ++i) {
        word = (word << 8) | bytes[i];
    }
    return word;
}

Miner::Miner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger)
    : m_callback(std::move(callback))
    , m_logger(std::move(logger))
    , m_failure(m_running, m_logger)
{
}

Miner::~Miner()
{
    stop();
}

std::shared_ptr<const Job> Miner::currentJob()
{
    std::lock_guard<std::mutex> lock(m_jobMutex);
    return m_job;
}

void Miner::setFailureCallback(FailureCallback callback)
{
    m_failure.setCallback(std::move(callback));
}

void Miner::setTarget(const JobMap& map)
{
    const std::string& text = map.at(Keys::Target);
    if (text.size() != 64) {
        std::cerr << "Invalid target size" << std::endl;
        return;
    }
    const uint64_t target = targetWord(text);
    if (target == 0) {
        // No share could reach it and the difficulty would divide by zero.
        std::cerr << "Invalid target" << std::endl;
        return;
    }
    m_target.store(target);
    m_shareDifficulty.store(UINT64_MAX / target);

    std::lock_guard<std::mutex> lock(m_jobMutex);
    if (m_job) {
        auto job = std::make_shared<Job>(*m_job);
        job->target = target;
        m_job = std::move(job);
    }
}

void Miner::setJobTemplate(const JobMap& map)
{
    std::lock_guard<std::mutex> lock(m_jobMutex);
    auto job = m_job ? std::make_shared<Job>(*m_job) : std::make_shared<Job>();
    for (const auto& entry : map) {
        if (entry.first == Keys::JobId) {
            job->jobId = entry.second;
        } else if (entry.first == Keys::ExtraNonce) {
            const std::vector<uint8_t> bytes = decodeField(entry.first, entry.second, MaxExtraNonceSize, false);
            std::memcpy(job->header.data() + NonceFieldOffset, bytes.data(), bytes.size());
            job->extraNonceSize = static_cast<uint32_t>(bytes.size());
            job->minerNonceSize = static_cast<uint32_t>(NonceFieldSize - bytes.size());
        } else {
            for (const auto& field : HeaderFields) {
                if (entry.first == field.key) {
                    const std::vector<uint8_t> bytes = decodeField(entry.first, entry.second, field.width, true);
                    std::memcpy(job->header.data() + field.offset, bytes.data(), bytes.size());
                }
            }
        }
    }
    std::memset(job->header.data() + NonceFieldOffset + job->extraNonceSize, 0, job->minerNonceSize);
    job->target = m_target.load();
    m_job = std::move(job);
}

bool Miner::isRunning()
{
    return m_running.load();
}

uint64_t Miner::difficulty()
{
    return m_shareDifficulty.load();
}

float Miner::hashrate()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return MinerCommon::totalRate(m_cpuMeters);
}

std::vector<float> Miner::hashrates()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    std::vector<float> rates;
    if (!m_running) {
        return rates;
    }
    for (const auto& meters : {&m_cudaMeters, &m_openclMeters}) {
        for (const auto& meter : *meters) {
            rates.push_back(meter->rate());
        }
    }
    return rates;
}

std::string Miner::status()
{
    const std::string failed = m_failure.status();
    if (!failed.empty()) {
        return failed;
    }
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return MinerCommon::runStatus(m_running, m_cpuTasks);
}

std::vector<std::string> Miner::workerStatuses()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return MinerCommon::workerStatuses(m_running, m_gpuStatuses);
}

void Miner::start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_running) {
        throw std::runtime_error("Already running");
    }
    // Every check comes before the lists change, so a refused start leaves them empty.
    const size_t cudaCount = CudaLibraryLoader::instance().loaded ? getCudaDevices().size() : 0;
    int driverVersion = 0;
    const bool driverKnown = CudaRuntime::instance().driverGetVersion(&driverVersion) == 0;
    if (cudaCount > 0) {
        if (!driverKnown) {
            throw std::runtime_error("Unable to query CUDA driver version! Is an nVidia driver installed?");
        }
        if (driverVersion < 9010) {
            throw std::runtime_error("Driver does not support CUDA 9.1 API! Update your nVidia driver!");
        }
    }
    std::vector<int> cudaDevices;
    std::vector<unsigned long> openclPositions;
    for (unsigned long id : gpuIndices) {
        if (id < cudaCount) {
            cudaDevices.push_back(static_cast<int>(id));
        }
    }
    const std::vector<OpenCLDeviceInfo> opencl = getOpenCLDevices();
    std::vector<cl_device_id> openclDevices;
    for (unsigned long id : gpuIndices) {
        if (id < cudaCount) {
            continue;
        }
        const unsigned long k = id - cudaCount;
        if (k >= opencl.size()) {
            throw std::runtime_error("Wrong gpuIndex for OpenCL: " + std::to_string(k));
        }
        openclDevices.push_back(opencl[k].deviceId);
    }
    m_failure.clear();

    for (size_t i = 0; i < cudaDevices.size() + openclDevices.size(); ++i) {
        m_gpuStatuses.push_back("starting");
    }
    for (size_t i = 0; i < cudaDevices.size(); ++i) {
        m_cudaMeters.push_back(std::make_unique<HashRateCalculator>(MeterWindowSeconds));
    }
    for (size_t i = 0; i < openclDevices.size(); ++i) {
        m_openclMeters.push_back(std::make_unique<HashRateCalculator>(MeterWindowSeconds));
    }
    for (unsigned long t = 0; t < cpuThreads; ++t) {
        m_cpuMeters.push_back(std::make_unique<HashRateCalculator>(MeterWindowSeconds));
    }
    const auto slots = static_cast<uint32_t>(cpuThreads + MaxGpuInstances * gpuIndices.size());
    const uint32_t nonceStep = slots == 0 ? 0 : UINT32_MAX / slots;
    m_running.store(true);
    try {
        uint32_t nonceStart = 0;
        for (unsigned long t = 0; t < cpuThreads; ++t, nonceStart += nonceStep) {
            HashRateCalculator& meter = *m_cpuMeters[t];
            std::packaged_task<void()> task([this, nonceStart, &meter] {
                m_failure.run([&] { cpuWorker(nonceStart, meter); });
            });
            m_cpuTasks.push_back(task.get_future());
            m_nonceStarts.push_back(nonceStart);
            std::thread(std::move(task)).detach();
        }
        for (size_t i = 0; i < cudaDevices.size(); ++i, nonceStart += nonceStep * MaxGpuInstances) {
            std::string& status = m_gpuStatuses[i];
            HashRateCalculator& meter = *m_cudaMeters[i];
            const int device = cudaDevices[i];
            m_cudaTasks.push_back(startGpuTask(
                [this, device, nonceStart, &status, &meter] { cudaWorker(device, nonceStart, status, meter); }));
        }
        for (size_t j = 0; j < openclDevices.size(); ++j, nonceStart += nonceStep * MaxGpuInstances) {
            std::string& status = m_gpuStatuses[cudaDevices.size() + j];
            m_calibrationTasks.push_back(startGpuTask([this, nonceStart, nonceStep, &status, openclDevices, j] {
                calibrateOpenclDevice(nonceStart, nonceStep, status, openclDevices, j);
            }));
        }
    } catch (...) {
        // A thread the system refused: end the ones already running before reporting it.
        m_running.store(false);
        stopTasks(lock);
        throw;
    }
}

std::future<void> Miner::startGpuTask(std::function<void()> body)
{
    // The caller holds m_stateMutex.
    ++m_runningGpuTasks;
    std::packaged_task<void()> task([this, body = std::move(body)] {
        // Counted off however the body ends, or stop would wait for it forever.
        struct Ended {
            Miner* miner;
            ~Ended() { miner->gpuTaskEnded(); }
        } ended{this};
        body();
    });
    std::future<void> future = task.get_future();
    try {
        std::thread(std::move(task)).detach();
    } catch (...) {
        --m_runningGpuTasks;
        throw;
    }
    return future;
}

void Miner::gpuTaskEnded()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (--m_runningGpuTasks == 0) {
        m_tasksEnded.notify_all();
    }
}

void Miner::stopTasks(std::unique_lock<std::mutex>& lock)
{
    m_tasksEnded.wait(lock, [this] { return m_runningGpuTasks <= 0; });
    MinerCommon::finishTasks(m_cpuTasks);
    m_cpuMeters.clear();
    m_nonceStarts.clear();
    MinerCommon::finishTasks(m_cudaTasks);
    m_cudaMeters.clear();
    // Calibration tasks have ended with the count, so no OpenCL worker is added any more.
    MinerCommon::finishTasks(m_calibrationTasks);
    MinerCommon::finishTasks(m_openclTasks);
    m_openclMeters.clear();
    m_gpuStatuses.clear();
}

void Miner::stop()
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (!m_running) {
        return;
    }
    std::cerr << "Stopping miner..." << std::endl;
    m_running.store(false);
    stopTasks(lock);
    {
        std::lock_guard<std::mutex> jobLock(m_jobMutex);
        m_job.reset();
    }
    m_shareDifficulty.store(UINT64_MAX);
}

} // namespace Equihash

std::unique_ptr<IMiner> createEquihashMiner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger)
{
    return std::make_unique<Equihash::Miner>(std::move(callback), std::move(logger));
}
