#pragma once

#include "gpu/GpuDevices.h"
#include "gpu/opencl/cryptonight/GpuContext.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// CryptoNight on OpenCL devices. Variant index: 0 variant 0, 1 variant 1, 2 Lite, 3 variant 2,
// 4 CryptonightR. Errors go to the standard error stream as "Error in func <operation> line <n> ...".
namespace CryptoNightOpenCL {

// Kernel slots.
enum Slot : int32_t {
    Explode = 0,
    MainLoopV0 = 1,
    Implode = 2,
    FinalBlake = 3, // Groestl, JH and Skein follow
    MainLoopV1 = 7,
    MainLoopV2 = 8,
    MainLoopR = 9,
};

constexpr size_t InputSize = 88;
constexpr size_t MaxBlobSize = 84;
constexpr size_t ResultSize = 1024; // 255 nonces, then their count at byte 1020
constexpr uint32_t MaxResults = 255;

struct BufferStatus
{
    int32_t code = 0;
    std::string message;
};

uint64_t iterations(int variant);
uint64_t mask(int variant);
uint64_t memoryPerHash(int variant);
int32_t mainLoopSlot(int variant);

// One record per device, in list order; `deviceIndex` is the device's position among the
// devices of its own platform. Throws std::runtime_error when a device query fails.
std::vector<GpuContext> makeGpuContexts(const std::vector<OpenCLDeviceInfo>& devices);

uint32_t getNumPlatforms();

// 0; 1 for a device index its platform does not have; 2 without platforms or on a failed
// count; else the first failed build's result.
int64_t InitOpenCL(std::vector<GpuContext>& contexts, size_t count, int variant);

// The program text with every include marker replaced by its header.
std::string cryptonightProgramText();

int32_t buildCryptonightProgram(GpuContext& ctx, const std::string& text, int variant);

BufferStatus createBuffers(GpuContext& ctx, int variant, uint64_t intensity);
void releaseBuffers(GpuContext& ctx);

// Probes buffer sets for the largest intensity that fits; 0 with `intensity` set, or 2.
int32_t selectIntensity(GpuContext& ctx, int variant, const std::atomic<bool>* running);

bool setKernelArg(GpuContext& ctx, int32_t slot, uint32_t index, const void* value, size_t size);

// Pads `blob` (a buffer of at least 88 bytes) in place behind `length` bytes and uploads it:
// 0; 1 for a blob over 84 bytes; 2 on an OpenCL failure.
int32_t XMRSetJob(GpuContext& ctx, uint8_t* blob, size_t length, uint64_t target, int variant, uint64_t height);

// One round of `intensity` nonces from ctx.nonce; `results` holds 256 words (count in the last).
// 0 or 2; throws when waiting for the queue fails.
int32_t XMRRunJob(GpuContext& ctx, uint32_t* results, int variant);

// Test seam: the buffer creation every createBuffers call uses (the platform's when empty).
using BufferCreator = std::function<cl_mem(cl_context, cl_mem_flags, size_t, cl_int*)>;
void setBufferCreatorForTests(BufferCreator creator);

// Test seam: sees and may change what every XMRRunJob read back (count at MaxResults), so that a
// test can plant the wrong answers a faulty device would give. Empty: the results as read.
using RoundResultsHook = std::function<void(uint32_t* results)>;
void setRoundResultsHookForTests(RoundResultsHook hook);

} // namespace CryptoNightOpenCL
