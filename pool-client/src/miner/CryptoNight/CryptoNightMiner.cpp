#include "miner/CryptoNight/CryptoNightMiner.h"

#include "HashRateCalculator.h"
#include "UnexpectedVariantException.h"
#include "gpu/GpuDevices.h"
#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/opencl/cryptonight/CryptoNightOpenCL.h"
#include "gpu/opencl/cryptonight/CryptonightROpenCL.h"
#include "hash/CpuFeatures.h"
#include "hash/cryptonight_r.h"
#include "hash/cryptonight_v2_asm.h"
#include "hex.h"
#include "miner/CryptoNightStyleJob.h"
#include "miner/MinerCommon.h"

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace CryptoNight {

namespace {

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
        selection.cudaAlgorithm = quarz::Algorithm::CryptoNight0;
        break;
    case VariantV1:
        selection.hash = aes ? hashV1 : hashV1SoftAes;
        // Variant 1's own device number: the processor re-checks every candidate with hashV1.
        selection.cudaAlgorithm = quarz::Algorithm::CryptoNight1;
        break;
    case VariantLite:
        selection.hash = aes ? hashLite : hashLiteSoftAes;
        selection.cudaAlgorithm = quarz::Algorithm::CryptoNightLite1;
        break;
    case VariantV2:
        selection.hash = intel ? hashV2AsmIntel : amd ? hashV2AsmAmd : aes ? hashV2 : hashV2SoftAes;
        selection.cudaAlgorithm = quarz::Algorithm::CryptoNight2;
        break;
    case VariantR:
        selection.hash = intel ? hashRJitIntel : amd ? hashRJitAmd : aes ? hashR : hashRJitSoftAes;
        selection.cudaAlgorithm = quarz::Algorithm::CryptonightR;
        break;
    default:
        selection.hash = aes ? hashLite : hashLiteSoftAes;
        selection.cudaAlgorithm = quarz::Algorithm::Invalid;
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
    : MinerBase(std::move(callback), std::move(logger))
    , m_variant(static_cast<uint8_t>(variant))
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

    std::vector<uint8_t> blob = CryptoNightStyle::jobBlob(map, jobId, m_logger);
    if (m_variant == VariantV2 && blob[0] > 9 && map.count("height") != 0) {
        throw UnexpectedVariantException(VariantV2, VariantR);
    }

    auto job = std::make_shared<const Job>(
        Job{jobId, std::move(blob), shareTarget(t), leadingDecimal(mapValue(map, "height"))});
    std::lock_guard<std::mutex> lock(m_jobMutex);
    m_job = std::move(job);
}

void Miner::dropJob()
{
    std::lock_guard<std::mutex> jobLock(m_jobMutex);
    m_job.reset();
}

float Miner::cpuRateUnit() const
{
    // The Lite worker counts one per double hash.
    return m_variant == VariantLite ? 2.0f : 1.0f;
}

float Miner::cudaRateUnit(size_t index) const
{
    const nvid_ctx& ctx = m_cudaContexts[index];
    return static_cast<float>(ctx.blocks * ctx.threads);
}

float Miner::openclRateUnit(size_t index) const
{
    return static_cast<float>(m_openclIntensities[index]);
}

void Miner::prepareDevices(const std::vector<unsigned long>& gpuIndices)
{
    const GraphicsDevices devices = splitGraphicsIndices(gpuIndices);
    prepareCudaDevices(devices.cuda);
    if (devices.opencl.empty()) {
        return;
    }
    std::cerr << "Init OpenCL..." << std::endl;
    // A failure drops the records made so far, and with them every OpenCL object of this start.
    std::vector<GpuContext> contexts = CryptoNightOpenCL::makeGpuContexts(devices.opencl);
    if (CryptoNightOpenCL::InitOpenCL(contexts, contexts.size(), m_variant) != 0) {
        throw std::runtime_error("Error while initializing OpenCL");
    }
    m_openclContexts = std::move(contexts);
    m_openclIntensities.assign(m_openclContexts.size(), 0);
}

void Miner::releaseOpenCLDevices()
{
    for (const GpuContext& ctx : m_openclContexts) {
        cn_opencl::forgetContext(ctx.context.get());
    }
    m_openclContexts.clear(); // gives back every OpenCL object of the start
    m_openclIntensities.clear();
}

void Miner::releaseDevices()
{
    releaseCudaDevices();
    releaseOpenCLDevices();
}

void Miner::startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices)
{
    const auto workers = static_cast<uint32_t>(cpuThreads + gpuIndices.size());
    const uint32_t step = workers == 0 ? 0 : UINT32_MAX / workers;
    startCpuWorkers(cpuThreads, [this, step](unsigned long k, HashRateCalculator& meter) {
        const auto nonce = static_cast<uint32_t>(k * step);
        if (m_variant == VariantLite) {
            cpuDoubleWorker(nonce, meter);
        } else {
            cpuWorker(nonce, meter);
        }
    });
    const auto cudaNonce = static_cast<uint32_t>(cpuThreads * step);
    startCudaWorkers(m_cudaContexts.size(),
                     [this, cudaNonce, step](size_t j, std::string& status, HashRateCalculator& meter) {
                         cudaWorker(cudaNonce + static_cast<uint32_t>(j) * step, status, m_cudaContexts[j], meter);
                     });
    const auto openclNonce = cudaNonce + static_cast<uint32_t>(m_cudaContexts.size()) * step;
    startOpenCLWorkers(
        m_openclContexts.size(), [this, openclNonce, step](size_t j, std::string& status, HashRateCalculator& meter) {
            try {
                openclWorker(openclNonce + static_cast<uint32_t>(j) * step, status, m_openclContexts[j], meter, j);
            } catch (const std::exception& e) {
                if (m_running.load()) {
                    setWorkerStatus(status, std::string("ERROR: ") + e.what());
                }
            }
        });
}

std::unique_ptr<IMiner> makeMiner(ResultCallback callback, int variant, std::shared_ptr<spdlog::logger> logger)
{
    return std::make_unique<Miner>(std::move(callback), variant, std::move(logger));
}

} // namespace CryptoNight
