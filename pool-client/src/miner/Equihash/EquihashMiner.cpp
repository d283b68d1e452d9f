#include "miner/Equihash/EquihashMiner.h"

#include "HashRateCalculator.h"
#include "gpu/GpuDevices.h"
#include "gpu/cuda/CudaLibraryLoader.h"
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

struct HeaderField
{
    const std::string& key;
    size_t offset;
    size_t width;
};

const HeaderField HeaderFields[] = {
    {Keys::Version, 0, 4},        {Keys::PrevHash, 4, 32}, {Keys::HashMerkle, 36, 32},
    {Keys::HashReserved, 68, 32}, {Keys::Time, 100, 4},    {Keys::Bits, 104, 4},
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
    : MinerBase(std::move(callback), std::move(logger))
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

void Miner::prepareDevices(const std::vector<unsigned long>& gpuIndices)
{
    // Every check comes before the lists change, so a refused start leaves them empty.
    // The driver is checked whenever the machine has a CUDA device, chosen or not.
    if (cudaDeviceCount() > 0) {
        int driverVersion = 0;
        if (CudaRuntime::instance().driverGetVersion(&driverVersion) != 0) {
            throw std::runtime_error("Unable to query CUDA driver version! Is an nVidia driver installed?");
        }
        if (driverVersion < 9010) {
            throw std::runtime_error("Driver does not support CUDA 9.1 API! Update your nVidia driver!");
        }
    }
    const GraphicsDevices devices = splitGraphicsIndices(gpuIndices);
    m_cudaDevices = devices.cuda;
    m_openclDevices.clear();
    for (const OpenCLDeviceInfo& device : devices.opencl) {
        m_openclDevices.push_back(device.deviceId);
    }
}

Miner::NonceSplit Miner::splitNonces(unsigned long cpuThreads, size_t cudaDevices, size_t openclDevices)
{
    NonceSplit split;
    const auto slots = static_cast<uint32_t>(cpuThreads + MaxGpuInstances * (cudaDevices + openclDevices));
    split.step = slots == 0 ? 0 : UINT32_MAX / slots;
    uint32_t next = 0;
    for (unsigned long t = 0; t < cpuThreads; ++t, next += split.step) {
        split.cpu.push_back(next);
    }
    const uint32_t deviceStep = split.step * MaxGpuInstances;
    for (size_t i = 0; i < cudaDevices; ++i, next += deviceStep) {
        split.cuda.push_back(next);
    }
    for (size_t j = 0; j < openclDevices; ++j, next += deviceStep) {
        split.opencl.push_back(next);
    }
    return split;
}

void Miner::startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>&)
{
    const NonceSplit split = splitNonces(cpuThreads, m_cudaDevices.size(), m_openclDevices.size());
    m_nonceStarts = split.cpu;
    startCpuWorkers(cpuThreads,
                    [this, split](unsigned long t, HashRateCalculator& meter) { cpuWorker(split.cpu[t], meter); });
    startCudaWorkers(m_cudaDevices.size(), [this, split](size_t i, std::string& status, HashRateCalculator& meter) {
        cudaWorker(m_cudaDevices[i], split.cuda[i], status, meter);
    });
    // The OpenCL tasks calibrate first; they start the device's workers on the same status and meter.
    startOpenCLWorkers(m_openclDevices.size(),
                       [this, split, devices = m_openclDevices](size_t j, std::string& status, HashRateCalculator&) {
                           calibrateOpenclDevice(split.opencl[j], split.step, status, devices, j);
                       });
}

void Miner::releaseDevices()
{
    m_nonceStarts.clear();
    m_cudaDevices.clear();
    m_openclDevices.clear();
}

void Miner::dropJob()
{
    std::lock_guard<std::mutex> jobLock(m_jobMutex);
    m_job.reset();
}

} // namespace Equihash

std::unique_ptr<IMiner> createEquihashMiner(ResultCallback callback, std::shared_ptr<spdlog::logger> logger)
{
    return std::make_unique<Equihash::Miner>(std::move(callback), std::move(logger));
}
