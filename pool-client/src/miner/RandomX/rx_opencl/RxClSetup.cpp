#include "miner/RandomX/rx_opencl/RxClSetup.h"

#include "gpu/opencl/randomx/randomx_aes.cl.h"
#include "gpu/opencl/randomx/randomx_blake2b.cl.h"
#include "gpu/opencl/randomx/randomx_blake2b_double_block.cl.h"
#include "gpu/opencl/randomx/randomx_constants.cl.h"
#include "gpu/opencl/randomx/randomx_fillAes1Rx4.cl.h"
#include "gpu/opencl/randomx/randomx_find_shares.cl.h"
#include "gpu/opencl/randomx/randomx_jit.cl.h"
#include "randomx/configuration.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace RxClSetup {

namespace {

// Every occurrence, the replacement taken literally.
std::string replaceAll(const std::string& text, const std::string& line, const std::string& replacement)
{
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, from)) {
        out.append(text, from, at - from);
        out += replacement;
        from = at + line.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace

std::string assembleKernelSource(const std::string& constants, const std::string& aes, const std::string& aesTemplate,
                                 const std::string& blake2b, const std::string& blake2bTemplate,
                                 const std::string& shares, const std::string& jit)
{
    return constants + replaceAll(aes, "#include \"fillAes1Rx4.cl\"", aesTemplate)
        + replaceAll(blake2b, "#include \"blake2b_double_block.cl\"", blake2bTemplate) + shares + jit;
}

std::string kernelSource()
{
    return assembleKernelSource(OpenCLSource::randomx_constants, OpenCLSource::randomx_aes,
                                OpenCLSource::randomx_fillAes1Rx4, OpenCLSource::randomx_blake2b,
                                OpenCLSource::randomx_blake2b_double_block, OpenCLSource::randomx_find_shares,
                                OpenCLSource::randomx_jit);
}

uint32_t gcnVersion(const std::string& deviceName)
{
    std::string upper = deviceName;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return (upper == "GFX900" || upper == "GFX906") ? 14 : 12;
}

uint64_t workersPerHash(uint64_t requested, size_t maxWorkGroupSize)
{
    uint64_t workers = requested;
    const uint64_t limit = maxWorkGroupSize / 8;
    if (workers > limit) {
        workers = limit;
    }
    if (workers > 16 || (workers != 2 && workers != 4 && workers != 8 && workers != 16)) {
        workers = 8;
    }
    return workers;
}

int driverMajor(const std::string& driverVersion)
{
    return std::stoi(driverVersion) / 100;
}

std::string buildOptions(int driverMajorVersion, uint64_t workersPerHash, uint32_t gcnVersion)
{
    std::string options;
    options += " -DALGO=" + std::to_string(Algorithm);
    options += " -DOPENCL_DRIVER_MAJOR=" + std::to_string(driverMajorVersion);
    options += " -DIS_WINDOWS_OS=0";
    options += " -DWORKERS_PER_HASH=" + std::to_string(workersPerHash);
    options += " -DGCN_VERSION=" + std::to_string(gcnVersion);
    return options;
}

uint32_t log2Floor(uint32_t value)
{
    uint32_t bits = 0;
    while (value > 1) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

uint32_t packedSizes(const randomx::Configuration& config)
{
    return log2Floor(config.ScratchpadL1) | (log2Floor(config.ScratchpadL2) << 5)
        | (log2Floor(config.ScratchpadL3) << 10) | (log2Floor(config.ProgramIterations) << 15);
}

uint64_t workerIntensity(uint64_t configured, uint32_t computeUnits, uint64_t workersPerHash)
{
    // Launches of one work item per hash must be whole work-groups on drivers that ask for them.
    const uint64_t wanted = std::max<uint64_t>(uint64_t(computeUnits) * workersPerHash / 64 * 64, 64);
    return std::min(configured, wanted);
}

void padBlob(uint8_t* blob, uint64_t length)
{
    if (length < BlobBytes) {
        std::memset(blob + length, 0, BlobBytes - length);
    }
}

uint32_t clampResultCount(uint8_t* results)
{
    uint32_t count;
    std::memcpy(&count, results + MaxResults * 4, sizeof(count));
    if (count > MaxResults) {
        count = MaxResults;
        std::memcpy(results + MaxResults * 4, &count, sizeof(count));
    }
    return count;
}

} // namespace RxClSetup
