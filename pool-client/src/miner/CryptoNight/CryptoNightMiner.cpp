#include "miner/CryptoNight/CryptoNightMiner.h"

#include "HashRateCalculator.h"
#include "hex.h"
#include "UnexpectedVariantException.h"
#include "hash/CpuFeatures.h"
#include "hash/cryptonight_r.h"
#include "hash/cryptonight_v2_asm.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerCommon.h"
#include "gpu/GpuDevices.h"
#include "gpu/opencl/CryptoNightOpenCL.h"
#include "gpu/opencl/CryptonightROpenCL.h"

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace CryptoNight {

namespace {

constexpr int MeterWindowSeconds = 30;

using CryptoNightStyle::leadingDecimal;
using CryptoNightStyle::mapValue;

} // namespace

ProcessorDescription ProcessorDescription::detect()
{
    // The hardware-AES forms are built for AES with SSE4.1; a processor (or a virtual machine)
    // that offers AES alone takes the software forms.
    const CpuFeatures& cpu = CpuFeatures::host();
    ProcessorDescription processor;
    processor.hardwareAes = cpu.hasHardwareAes();
    if (processor.hardwareAes) {
        processor.vendor = cpu.vendor() == CpuFeatures::Vendor::Intel ? Intel
            : cpu.vendor() == CpuFeatures::Vendor::Amd                ? Amd
                                                                      : Other;
    }
    return processor;
}

HashSelection selectHash(int variant, const ProcessorDescription& processor)
{
    const bool aes = processor.hardwareAes;
    const bool intel = aes && processor.vendor == ProcessorDescription::Intel;
    const bool amd = aes && processor.vendor == ProcessorDescription::Amd;
    HashSelection selection;
    selection.doubleHash = aes ? hashLiteDouble : hashLiteDoubleSoftAes;
    switch (variant) {
    case VariantV0:
        selection.hash = aes ? hashV0 : hashV0SoftAes;
        selection.cudaAlgorithm = 0;
        break;
    case VariantV1:
        selection.hash = aes ? hashV1 : hashV1SoftAes;
        // Variant 1's own device number: the processor re-checks every candidate with hashV1.
        selection.cudaAlgorithm = 1;
        break;
    case VariantLite:
        selection.hash = aes ? hashLite : hashLiteSoftAes;
        selection.cudaAlgorithm = 13;
        break;
    case VariantV2:
        selection.hash = intel ? hashV2AsmIntel : amd ? hashV2AsmAmd : aes ? hashV2 : hashV2SoftAes;
        selection.cudaAlgorithm = 2;
        break;
    case VariantR:
        selection.hash = intel ? hashRJitIntel : amd ? hashRJitAmd : aes ? hashR : hashRJitSoftAes;
        selection.cudaAlgorithm = 3;
        break;
    default:
        selection.hash = aes ? hashLite : hashLiteSoftAes;
        selection.cudaAlgorithm = -1;
        break;
    }
    return selection;
}

size_t scratchpadSize(int variant)
{
    return variant == VariantLite ? 1024 * 1024 : 2 * 1024 * 1024;
}

uint64_t shareTarget(uint32_t t)
{
    return UINT64_MAX / (UINT32_MAX / t);
}

Miner::Miner(ResultCallback callback, int variant, std::shared_ptr<spdlog::logger> logger)
    : m_callback(std::move(callback))
    , m_variant(static_cast<uint8_t>(variant))
    , m_logger(std::move(logger))
    , m_failure(m_running, m_logger)
{
    const ProcessorDescription processor = ProcessorDescription::detect();
    m_hardwareAes = processor.hardwareAes;
    m_vendor = processor.vendor;
    const HashSelection selection = selectHash(m_variant, processor);
    m_hash = selection.hash;
    m_doubleHash = selection.doubleHash;
    m_cudaAlgorithm = selection.cudaAlgorithm;
}

Miner::~Miner()
{
    stop();
}

void Miner::setJobTemplate(const JobMap& map)
{
    const std::string jobId = mapValue(map, "job_id");
    const uint32_t t = CryptoNightStyle::jobPoolTarget(map, jobId, m_logger);

    std::vector<uint8_t> blob;
    try {
        blob = fromHex(mapValue(map, "blob"));
    } catch (const std::runtime_error& e) {
        MinerCommon::refuseJob(m_logger, jobId, e.what());
    }
    if (blob.size() < MinBlobSize || blob.size() > MaxBlobSize) {
        MinerCommon::refuseJob(m_logger, jobId, "blob of " + std::to_string(blob.size()) + " bytes");
    }
    if (m_variant == VariantV2 && blob[0] > 9 && map.count("height") != 0) {
        throw UnexpectedVariantException(VariantV2, VariantR);
    }

    auto job = std::make_shared<const Job>(Job{jobId, std::move(blob), shareTarget(t), leadingDecimal(mapValue(map, "height"))});
    std::lock_guard<std::mutex> lock(m_jobMutex);
    m_job = std::move(job);
}

void Miner::setFailureCallback(FailureCallback callback)
{
    m_failure.setCallback(std::move(callback));
}

void Miner::setTarget(const JobMap&)
{
    throw std::runtime_error("Not implemented");
}

bool Miner::isRunning()
{
    return m_running.load();
}

uint64_t Miner::difficulty()
{
    return m_difficulty.load();
}

float Miner::hashrate()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (!m_running) {
        return 0;
    }
    // The Lite worker counts one per double hash.
    return MinerCommon::totalRate(m_cpuMeters, m_variant == VariantLite ? 2 : 1);
}

std::vector<float> Miner::hashrates()
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    std::vector<float> rates;
    if (!m_running) {
        return rates;
    }
    for (size_t i = 0; i < m_cudaMeters.size(); ++i) {
        const nvid_ctx& ctx = m_cudaContexts[i];
        rates.push_back(m_cudaMeters[i]->rate() * static_cast<float>(ctx.blocks * ctx.threads));
    }
    for (size_t i = 0; i < m_openclMeters.size(); ++i) {
        rates.push_back(m_openclMeters[i]->rate() * static_cast<float>(m_openclIntensities[i]));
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

void Miner::prepareGraphicsDevices(const std::vector<unsigned long>& gpuIndices)
{
    if (gpuIndices.empty()) {
        return;
    }
    const size_t cudaCount = prepareCudaDevices(gpuIndices);
    std::vector<unsigned long> openclIndices;
    for (unsigned long index : gpuIndices) {
        if (index >= cudaCount) {
            openclIndices.push_back(index);
        }
    }
    if (openclIndices.empty()) {
        return;
    }
    const size_t openclCount = getOpenCLDevices().size();
    for (unsigned long index : openclIndices) {
        const unsigned long k = index - cudaCount;
        if (k >= openclCount) {
            throw std::runtime_error("Wrong gpuIndex for OpenCL: " + std::to_string(k));
        }
    }
    std::vector<OpenCLDeviceInfo> selected;
    const std::vector<OpenCLDeviceInfo> devices = getOpenCLDevices();
    for (unsigned long index : openclIndices) {
        selected.push_back(devices[index - cudaCount]);
    }
    std::cerr << "Init OpenCL..." << std::endl;
    // A failure drops the records made so far, and with them every OpenCL object of this start.
    std::vector<GpuContext> contexts = CryptoNightOpenCL::makeGpuContexts(selected);
    if (CryptoNightOpenCL::InitOpenCL(contexts, contexts.size(), m_variant) != 0) {
        throw std::runtime_error("Error while initializing OpenCL");
    }
    m_openclContexts = std::move(contexts);
    for (size_t j = 0; j < m_openclContexts.size(); ++j) {
        m_gpuStatuses.emplace_back("starting");
        m_openclMeters.push_back(std::make_unique<HashRateCalculator>(MeterWindowSeconds));
        m_openclIntensities.push_back(0);
    }
}

void Miner::releaseOpenCLDevices()
{
    for (const GpuContext& ctx : m_openclContexts) {
        cn_opencl::forgetContext(ctx.context.get());
    }
    m_openclContexts.clear(); // gives back every OpenCL object of the start
    m_openclIntensities.clear();
    m_openclMeters.clear();
}

void Miner::startOpenCLWorkers(uint32_t firstNonce, uint32_t step)
{
    const size_t cudaStatuses = m_cudaContexts.size();
    uint32_t nonce = firstNonce;
    for (size_t j = 0; j < m_openclContexts.size(); ++j, nonce += step) {
        std::string& status = m_gpuStatuses[cudaStatuses + j];
        GpuContext& ctx = m_openclContexts[j];
        HashRateCalculator& meter = *m_openclMeters[j];
        std::packaged_task<void()> task([this, nonce, &status, &ctx, &meter, j] {
            // Counted off however the body ends, or stop would wait for it forever.
            struct Ended
            {
                Miner* miner;
                ~Ended()
                {
                    std::lock_guard<std::mutex> lock(miner->m_stateMutex);
                    if (--miner->m_liveGpuWorkers == 0) {
                        miner->m_gpuWorkersEnded.notify_one();
                    }
                }
            } ended{this};
            try {
                openclWorker(nonce, status, ctx, meter, j);
            } catch (const std::exception& e) {
                if (m_running.load()) {
                    setStatus(status, std::string("ERROR: ") + e.what());
                }
            }
        });
        m_openclTasks.push_back(task.get_future());
        ++m_liveGpuWorkers;
        try {
            std::thread(std::move(task)).detach();
        } catch (...) {
            --m_liveGpuWorkers;
            throw;
        }
    }
}

void Miner::start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices)
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (m_running) {
        throw std::runtime_error("Already running");
    }
    try {
        prepareGraphicsDevices(gpuIndices);
    } catch (...) {
        // The devices prepared before the failing one are let go; nothing runs.
        releaseCudaDevices();
        releaseOpenCLDevices();
        m_gpuStatuses.clear();
        throw;
    }
    m_failure.clear();

    const auto workers = static_cast<uint32_t>(cpuThreads + gpuIndices.size());
    const uint32_t step = workers == 0 ? 0 : UINT32_MAX / workers;
    for (unsigned long k = 0; k < cpuThreads; ++k) {
        m_cpuMeters.push_back(std::make_unique<HashRateCalculator>(MeterWindowSeconds));
    }
    m_running.store(true);
    try {
        uint32_t nonce = 0;
        for (unsigned long k = 0; k < cpuThreads; ++k, nonce += step) {
            HashRateCalculator& meter = *m_cpuMeters[k];
            std::packaged_task<void()> task([this, nonce, &meter] {
                m_failure.run([&] {
                    if (m_variant == VariantLite) {
                        cpuDoubleWorker(nonce, meter);
                    } else {
                        cpuWorker(nonce, meter);
                    }
                });
            });
            m_cpuTasks.push_back(task.get_future());
            std::thread(std::move(task)).detach();
        }
        startCudaWorkers(nonce, step);
        startOpenCLWorkers(nonce + static_cast<uint32_t>(m_cudaContexts.size()) * step, step);
    } catch (...) {
        // A thread the system refused: end the ones already running before reporting it.
        m_running.store(false);
        m_gpuWorkersEnded.wait(lock, [this] { return m_liveGpuWorkers <= 0; });
        MinerCommon::finishTasks(m_cpuTasks);
        m_cpuMeters.clear();
        MinerCommon::finishTasks(m_cudaTasks);
        MinerCommon::finishTasks(m_openclTasks);
        releaseCudaDevices();
        releaseOpenCLDevices();
        m_gpuStatuses.clear();
        throw;
    }
}

void Miner::stop()
{
    std::unique_lock<std::mutex> lock(m_stateMutex);
    if (!m_running) {
        return;
    }
    std::cerr << "Stopping miner..." << std::endl;
    m_running.store(false);
    m_gpuWorkersEnded.wait(lock, [this] { return m_liveGpuWorkers <= 0; });

    MinerCommon::finishTasks(m_cpuTasks);
    m_cpuMeters.clear();
    MinerCommon::finishTasks(m_cudaTasks);
    releaseCudaDevices();
    MinerCommon::finishTasks(m_openclTasks);
    releaseOpenCLDevices();
    m_gpuStatuses.clear();

    {
        std::lock_guard<std::mutex> jobLock(m_jobMutex);
        m_job.reset();
    }
    m_difficulty.store(UINT64_MAX);
}

std::unique_ptr<IMiner> makeMiner(ResultCallback callback, int variant, std::shared_ptr<spdlog::logger> logger)
{
    return std::make_unique<Miner>(std::move(callback), variant, std::move(logger));
}

} // namespace CryptoNight
