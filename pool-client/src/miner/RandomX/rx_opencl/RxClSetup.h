#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace randomx {
struct Configuration;
}

// The host-side arithmetic and texts of the RandomX OpenCL set-up, free of any device.
namespace RxClSetup {

// Per-hash bytes of the device buffers.
constexpr uint64_t ScratchpadStride = 2097216; // 2 MiB and 64 spare bytes
constexpr uint64_t HashBytes = 64;
constexpr uint64_t EntropyBytes = 2688;
constexpr uint64_t EntropyStride = 2176; // the device code's stride: configuration and 256 instructions
constexpr uint64_t RegisterBytes = 256;
constexpr uint64_t IntermediateProgramBytes = 5120;
constexpr uint64_t IntermediateProgramStride = 4096; // the translator's work area per hash
constexpr uint64_t ProgramBytes = 10048;
constexpr uint64_t RoundingBytes = 4;
constexpr size_t BlobBytes = 128;
constexpr size_t ResultBytes = 1024;
constexpr uint32_t MaxResults = 255;
constexpr int32_t Algorithm = 1;
constexpr uint32_t GeneratorVersion = 104; // selects the current AesGenerator4R keys
constexpr uint32_t GroupARegisterOffset = 192;

// The kernel source: the parameter header, the AES source with its template, the Blake2b source
// with its template, the share test and the JIT, each template put in place of its include line.
std::string assembleKernelSource(const std::string& constants, const std::string& aes, const std::string& aesTemplate,
                                 const std::string& blake2b, const std::string& blake2bTemplate,
                                 const std::string& shares, const std::string& jit);
// The same from the texts carried in the program.
std::string kernelSource();

// 14 for GFX9 devices (gfx900, gfx906 by exact name, any case), 12 for every other name.
uint32_t gcnVersion(const std::string& deviceName);

// workers_per_hash within max work-group / 8, then 2, 4, 8 or 16 (anything else becomes 8).
uint64_t workersPerHash(uint64_t requested, size_t maxWorkGroupSize);

// Leading integer of the driver version / 100; throws std::invalid_argument or
// std::out_of_range ("stoi") like std::stoi when the text does not start with a number.
int driverMajor(const std::string& driverVersion);

// " -DALGO=1 -DOPENCL_DRIVER_MAJOR=m -DIS_WINDOWS_OS=0 -DWORKERS_PER_HASH=w -DGCN_VERSION=g"
std::string buildOptions(int driverMajorVersion, uint64_t workersPerHash, uint32_t gcnVersion);

// Five-bit log2 fields: L1 in bits 0-4, L2 5-9, L3 10-14, program iterations 15-19.
uint32_t packedSizes(const randomx::Configuration& config);
uint32_t log2Floor(uint32_t value);

// The batch a worker runs: compute units x workers per hash, in whole work-groups of 64 (at least
// one), never above the intensity the buffers were made for.
uint64_t workerIntensity(uint64_t configured, uint32_t computeUnits, uint64_t workersPerHash);

// Zeroes bytes length..127 of the 128-byte blob buffer.
void padBlob(uint8_t* blob, uint64_t length);

// The count word of a result block, clamped to the 255 nonce slots; returns the clamped count.
uint32_t clampResultCount(uint8_t* results);

} // namespace RxClSetup
