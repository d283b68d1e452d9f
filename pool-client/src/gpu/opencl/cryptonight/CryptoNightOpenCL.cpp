#include "gpu/opencl/cryptonight/CryptoNightOpenCL.h"

#include "gpu/opencl/OpenCLErrors.h"
#include "gpu/opencl/OpenCLListing.h"
#include "gpu/opencl/OpenCLSelection.h"
#include "gpu/opencl/cryptonight/cryptonight.cl.h"
#include "gpu/opencl/cryptonight/cryptonight_aes.cl.h"
#include "gpu/opencl/cryptonight/cryptonight_blake256.cl.h"
#include "gpu/opencl/cryptonight/cryptonight_fast_int_math_v2.cl.h"
#include "gpu/opencl/cryptonight/cryptonight_groestl256.cl.h"
#include "gpu/opencl/cryptonight/cryptonight_jh.cl.h"
#include "gpu/opencl/cryptonight/cryptonight_layout.cl.h"
#include "gpu/opencl/cryptonight/cryptonight_skein.cl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace CryptoNightOpenCL {

namespace {

constexpr uint64_t ReservedMemory = 64ULL * 1024 * 1024;
constexpr uint64_t StateSize = 200;
constexpr uint64_t PerHashExtra = 224; // state plus branch entries, as the intensity search counts it

std::mutex g_creatorMutex;
BufferCreator g_creator;

cl_mem createBuffer(cl_context context, cl_mem_flags flags, size_t size, cl_int* error)
{
    BufferCreator creator;
    {
        std::lock_guard<std::mutex> lock(g_creatorMutex);
        creator = g_creator;
    }
    return creator ? creator(context, flags, size, error) : clCreateBuffer(context, flags, size, nullptr, error);
}

// A text query into a zeroed buffer of `size` bytes; the text ends at the first NUL.
bool queryDeviceText(cl_device_id device, cl_device_info param, size_t size, std::string& text)
{
    std::vector<char> buffer(size, '\0');
    if (clGetDeviceInfo(device, param, size, buffer.data(), nullptr) != CL_SUCCESS) {
        return false;
    }
    text.assign(buffer.data(), strnlen(buffer.data(), size));
    return true;
}

void queryDeviceOrThrow(cl_device_id device, cl_device_info param, size_t size, void* value, const char* what)
{
    if (clGetDeviceInfo(device, param, size, value, nullptr) != CL_SUCCESS) {
        throw std::runtime_error(std::string("Error ") + what + " in clGetDeviceInfo");
    }
}

} // namespace

uint64_t iterations(int variant)
{
    switch (variant) {
    case 0:
    case 1:
    case 3:
    case 4: return 0x80000;
    case 2: return 0x40000;
    default: return 0;
    }
}

uint64_t mask(int variant)
{
    switch (variant) {
    case 0:
    case 1:
    case 3:
    case 4: return 0x1FFFF0;
    case 2: return 0xFFFF0;
    default: return 0;
    }
}

uint64_t memoryPerHash(int variant)
{
    return variant == 2 ? 1024 * 1024 : 2 * 1024 * 1024;
}

int32_t mainLoopSlot(int variant)
{
    switch (variant) {
    case 1:
    case 2: return MainLoopV1;
    case 3: return MainLoopV2;
    case 4: return MainLoopR;
    default: return MainLoopV0;
    }
}

std::vector<GpuContext> makeGpuContexts(const std::vector<OpenCLDeviceInfo>& devices)
{
    std::vector<GpuContext> contexts;
    contexts.reserve(devices.size());
    for (const OpenCLDeviceInfo& info : devices) {
        GpuContext ctx;
        ctx.deviceIndex = info.deviceIndex;
        ctx.device = info.deviceId;
        if (!queryDeviceText(ctx.device, CL_DEVICE_VENDOR, 256, ctx.vendor)) {
            throw std::runtime_error("Error CL_DEVICE_VENDOR in clGetDeviceInfo");
        }
        queryDeviceOrThrow(ctx.device, CL_DEVICE_PLATFORM, sizeof(ctx.platform), &ctx.platform, "CL_DEVICE_PLATFORM");
        cl_uint units = 0;
        if (clGetDeviceInfo(ctx.device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(units), &units, nullptr) == CL_SUCCESS) {
            ctx.computeUnits = units;
        }
        if (!queryDeviceText(ctx.device, CL_DEVICE_NAME, 256, ctx.name)) {
            throw std::runtime_error("Error CL_DEVICE_NAME in clGetDeviceInfo");
        }
        cl_ulong maxAllocation = 0;
        cl_ulong globalMemory = 0;
        queryDeviceOrThrow(ctx.device, CL_DEVICE_MAX_MEM_ALLOC_SIZE, sizeof(maxAllocation), &maxAllocation,
                           "CL_DEVICE_MAX_MEM_ALLOC_SIZE");
        queryDeviceOrThrow(ctx.device, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof(globalMemory), &globalMemory,
                           "CL_DEVICE_GLOBAL_MEM_SIZE");
        ctx.usableMemory = std::min<uint64_t>({maxAllocation, globalMemory, OpenCLSelection::usableMemoryCap()});
        contexts.push_back(std::move(ctx));
    }
    return contexts;
}

uint32_t getNumPlatforms()
{
    const size_t count = OpenCLListing::platforms().size();
    if (count == 0) {
        std::cerr << "Error in func getNumPlatforms line 312 No OpenCL platform found.\n";
        return 0;
    }
    return static_cast<uint32_t>(count);
}

std::string cryptonightProgramText()
{
    const std::pair<const char*, const char*> headers[] = {
        {"QUARZ_INCLUDE_KESTREL_AES", OpenCLSource::cryptonight_aes},
        {"QUARZ_INCLUDE_KESTREL_SKEIN", OpenCLSource::cryptonight_skein},
        {"QUARZ_INCLUDE_JH", OpenCLSource::cryptonight_jh},
        {"QUARZ_INCLUDE_BLAKE256", OpenCLSource::cryptonight_blake256},
        {"QUARZ_INCLUDE_GROESTL256", OpenCLSource::cryptonight_groestl256},
        {"QUARZ_INCLUDE_FAST_INT_MATH_V2", OpenCLSource::cryptonight_fast_int_math_v2},
    };
    std::string text = std::string(OpenCLSource::cryptonight_layout) + "\n" + OpenCLSource::cryptonight;
    for (const auto& header : headers) {
        // '$' would start a back-reference in the replacement; doubled, it goes in as it is.
        const std::string replacement = std::regex_replace(std::string(header.second), std::regex("\\$"), "$$$$");
        text = std::regex_replace(text, std::regex(header.first), replacement);
    }
    return text;
}

int64_t InitOpenCL(std::vector<GpuContext>& contexts, size_t count, int variant)
{
    if (getNumPlatforms() == 0) {
        return 2;
    }
    count = std::min(count, contexts.size());
    const cl_device_type type = OpenCLSelection::deviceFilter().deviceType;
    for (size_t i = 0; i < count; ++i) {
        const GpuContext& ctx = contexts[i];
        const size_t devices = OpenCLListing::devices(ctx.platform, type).size();
        if (devices == 0) {
            printOpenCLError("InitOpenCL", 385, " No OpenCL device of the platform could be listed.");
            return 2;
        }
        if (devices <= ctx.deviceIndex) {
            printOpenCLError("InitOpenCL", 390,
                             " Selected OpenCL device index " + std::to_string(ctx.deviceIndex) + " doesn't exist.");
            return 1;
        }
    }
    const std::string text = cryptonightProgramText();
    for (size_t i = 0; i < count; ++i) {
        const int32_t result = buildCryptonightProgram(contexts[i], text, variant);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

int32_t buildCryptonightProgram(GpuContext& ctx, const std::string& text, int variant)
{
    cl_int error = CL_SUCCESS;
    ctx.context.reset(clCreateContext(nullptr, 1, &ctx.device, nullptr, nullptr, &error));
    if (error != CL_SUCCESS) {
        return 2;
    }
    size_t maxWorkGroup = 0;
    if (clGetDeviceInfo(ctx.device, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(maxWorkGroup), &maxWorkGroup, nullptr)
        != CL_SUCCESS) {
        return 2;
    }
    if (!queryDeviceText(ctx.device, CL_DEVICE_NAME, 128, ctx.boardName)) {
        return 2;
    }
    cl_uint units = 0;
    if (clGetDeviceInfo(ctx.device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(units), &units, nullptr) == CL_SUCCESS) {
        ctx.computeUnits = units;
    }
    ctx.queue.reset(clCreateCommandQueue(ctx.context.get(), ctx.device, 0, &error));
    if (error != CL_SUCCESS) {
        return 2;
    }

    char options[512] = {};
    std::snprintf(options, sizeof(options),
                  "-DITERATIONS=%u -DMASK=%u -DWORKSIZE=%zu -DSTRIDED_INDEX=%d -DMEM_CHUNK_EXPONENT=%d "
                  "-DCOMP_MODE=%d -DMEMORY=%zu",
                  static_cast<unsigned>(iterations(variant)), static_cast<unsigned>(mask(variant)),
                  static_cast<size_t>(ctx.workSize), ctx.stridedIndex, 1 << ctx.memChunk, ctx.compMode,
                  static_cast<size_t>(memoryPerHash(variant)));

    const char* source = text.c_str();
    const size_t length = text.size();
    ctx.program.reset(clCreateProgramWithSource(ctx.context.get(), 1, &source, &length, &error));
    if (error != CL_SUCCESS) {
        return 2;
    }
    if (clBuildProgram(ctx.program.get(), 1, &ctx.device, options, nullptr, nullptr) != CL_SUCCESS) {
        size_t logSize = 0;
        if (clGetProgramBuildInfo(ctx.program.get(), ctx.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize)
            == CL_SUCCESS) {
            std::vector<char> log(logSize + 1, '\0');
            if (clGetProgramBuildInfo(ctx.program.get(), ctx.device, CL_PROGRAM_BUILD_LOG, logSize, log.data(), nullptr)
                == CL_SUCCESS) {
                std::cerr << "Build log:\n" << log.data() << std::endl;
            }
        }
        return 2;
    }
    cl_build_status status = CL_BUILD_IN_PROGRESS;
    do {
        if (clGetProgramBuildInfo(ctx.program.get(), ctx.device, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status,
                                  nullptr)
            != CL_SUCCESS) {
            return 2;
        }
        std::this_thread::sleep_for(OpenCLSelection::buildPollInterval());
    } while (status == CL_BUILD_IN_PROGRESS);

    const char* names[] = {"cn0", "cn1", "cn2", "Blake", "Groestl", "JH", "Skein", "cn1_monero", "cn1_v2_monero"};
    for (size_t slot = 0; slot < std::size(names); ++slot) {
        ctx.kernels[slot].reset(clCreateKernel(ctx.program.get(), names[slot], &error));
        if (error != CL_SUCCESS) {
            return 2;
        }
    }
    ctx.nonce = 0;
    return 0;
}

BufferStatus createBuffers(GpuContext& ctx, int variant, uint64_t intensity)
{
    const std::string suffix = " when calling clCreateBuffer to create ";
    auto create = [&](OpenCLBuffer& buffer, cl_mem_flags flags, uint64_t size, int line,
                      const std::string& what) -> BufferStatus {
        cl_int error = CL_SUCCESS;
        buffer.reset(createBuffer(ctx.context.get(), flags, static_cast<size_t>(size), &error));
        if (error != CL_SUCCESS || !buffer) {
            if (error == CL_SUCCESS) {
                error = CL_MEM_OBJECT_ALLOCATION_FAILURE;
            }
            releaseBuffers(ctx);
            return {error,
                    "Error in func createBuffers line " + std::to_string(line) + " " + openclErrorName(error) + suffix
                        + what};
        }
        return {};
    };

    BufferStatus status =
        create(ctx.scratchpads, CL_MEM_READ_WRITE, intensity * memoryPerHash(variant), 85, "scratchpads buffer");
    if (status.code == 0) {
        status = create(ctx.hashStates, CL_MEM_READ_WRITE, intensity * StateSize, 92, "hash states buffer");
    }
    for (int b = 0; b < 4 && status.code == 0; ++b) {
        status = create(ctx.branchBuffers[b], CL_MEM_READ_WRITE, intensity * 4 + 8, 101,
                        "extra buffer " + std::to_string(b));
    }
    if (status.code == 0) {
        status = create(ctx.inputBuffer, CL_MEM_READ_ONLY, InputSize, 109, "input buffer");
    }
    if (status.code == 0) {
        status = create(ctx.outputBuffer, CL_MEM_READ_WRITE, ResultSize, 117, "output buffer");
    }
    return status;
}

void releaseBuffers(GpuContext& ctx)
{
    ctx.outputBuffer.reset();
    ctx.inputBuffer.reset();
    for (int b = 3; b >= 0; --b) {
        ctx.branchBuffers[b].reset();
    }
    ctx.hashStates.reset();
    ctx.scratchpads.reset();
}

int32_t selectIntensity(GpuContext& ctx, int variant, const std::atomic<bool>* running)
{
    if (ctx.boardName.find("Baffin") != std::string::npos) {
        ctx.intensity = 672;
        return 0;
    }
    const uint64_t avail = ctx.usableMemory - ReservedMemory;
    uint64_t limit = 0;
    uint64_t cap = 1000;
    if (variant >= 0 && variant <= 4) {
        limit = avail / (memoryPerHash(variant) + PerHashExtra);
        cap = variant == 2 ? 2000 : 1000;
    } else {
        limit = avail / (2 * 1024 * 1024 + PerHashExtra);
    }
    const uint64_t max = std::min(limit, cap);
    uint64_t probe = max;
    uint64_t step = max;
    uint64_t best = max;
    bool found = false;
    std::string reason;
    while (step > ctx.workSize) {
        if (running != nullptr && !running->load()) {
            return 2;
        }
        const BufferStatus status = createBuffers(ctx, variant, probe);
        reason = status.message;
        step /= 2;
        if (status.code != 0) {
            probe -= step;
        } else {
            best = probe;
            if (probe + step < max) {
                probe += step;
            }
            found = true;
        }
        releaseBuffers(ctx);
    }
    if (!found) {
        std::cerr << "Impossible to set the intensity because of " << reason << std::endl;
        return 2;
    }
    ctx.intensity = best / ctx.workSize * ctx.workSize;
    return 0;
}

bool setKernelArg(GpuContext& ctx, int32_t slot, uint32_t index, const void* value, size_t size)
{
    const cl_int error = clSetKernelArg(ctx.kernels[static_cast<size_t>(slot)].get(), index, size, value);
    if (error != CL_SUCCESS) {
        printOpenCLError("setKernelArg", 39,
                         " " + openclErrorName(error) + " " + std::to_string(slot) + " " + std::to_string(index));
        return false;
    }
    return true;
}

void setBufferCreatorForTests(BufferCreator creator)
{
    std::lock_guard<std::mutex> lock(g_creatorMutex);
    g_creator = std::move(creator);
}

} // namespace CryptoNightOpenCL
