// Queues are made with the OpenCL 2.0 call; the rest of the engine stays at 1.2.
#undef CL_TARGET_OPENCL_VERSION
#define CL_TARGET_OPENCL_VERSION 200

#include "miner/RandomX/rx_opencl/RxOpenCL.h"

#include "gpu/opencl/OpenCLErrors.h"
#include "gpu/opencl/OpenCLListing.h"
#include "gpu/opencl/OpenCLSelection.h"
#include "miner/RandomX/rx_opencl/RxClSetup.h"
#include "miner/RandomX/rx_opencl/RxGcnImages.h"
#include "randomx/configuration.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace RxClSetup;

constexpr size_t DatasetSlots = 32;
constexpr size_t InfoBytes = 1024;

// One device copy of the dataset per device index, kept across starts. A buffer belongs to the
// context it was made in, so a start with another context makes its own; records hold their
// own reference, so replacing a slot never pulls a buffer from under a running worker.
struct DatasetSlot
{
    OpenCLBuffer buffer;
    cl_context context = nullptr;
    uint64_t size = 0;
};

std::mutex g_initMutex;
DatasetSlot g_datasetSlots[DatasetSlots];
std::string g_runKernelSource;

template <typename... Args> void warn(const char* format, const Args&... args)
{
    if (auto logger = spdlog::get("core")) {
        logger->warn(format, args...);
    }
}

std::string errorName(cl_int error)
{
    return openclErrorName(error);
}

template <typename T> bool setArg(RxClContext& record, int slot, cl_uint index, const T& value)
{
    const cl_int error = clSetKernelArg(record.kernels[slot].get(), index, sizeof(T), &value);
    if (error != CL_SUCCESS) {
        warn("clSetKernelArg fail {} {} {}", errorName(error), slot, index);
        return false;
    }
    return true;
}

bool setArg(RxClContext& record, int slot, cl_uint index, const OpenCLBuffer& buffer)
{
    const cl_mem handle = buffer.get();
    return setArg(record, slot, index, handle);
}

bool makeBuffer(cl_context context, OpenCLBuffer& buffer, cl_mem_flags flags, uint64_t size, const char* what)
{
    cl_int error = CL_SUCCESS;
    buffer.reset(clCreateBuffer(context, flags, size, nullptr, &error));
    if (error != CL_SUCCESS) {
        buffer.reset();
        warn("Error {} when calling clCreateBuffer to create {}.", errorName(error), what);
        return false;
    }
    return true;
}

// A text query into a zeroed 1024-byte buffer, as the driver reports it.
cl_int deviceText(cl_device_id device, cl_device_info what, std::string& text)
{
    char buffer[InfoBytes] = {};
    const cl_int error = clGetDeviceInfo(device, what, sizeof(buffer), buffer, nullptr);
    if (error == CL_SUCCESS) {
        text.assign(buffer, strnlen(buffer, sizeof(buffer)));
    }
    return error;
}

// The device's dataset buffer: the slot's when it was made in this context and is large enough.
bool datasetBuffer(cl_context context, RxClContext& record, const RandomX::DatasetView& dataset)
{
    DatasetSlot& slot = g_datasetSlots[record.device_index];
    if (!slot.buffer || slot.context != context || slot.size < dataset.length) {
        OpenCLBuffer fresh;
        if (!makeBuffer(context, fresh, CL_MEM_READ_ONLY, dataset.length, "RandomX dataset")) {
            return false;
        }
        slot.buffer = std::move(fresh);
        slot.context = context;
        slot.size = dataset.length;
    }
    clRetainMemObject(slot.buffer.get());
    record.dataset.reset(slot.buffer.get());
    return true;
}

bool buildSourceProgram(RxClContext& record, const char* source, const std::string& options)
{
    cl_int error = CL_SUCCESS;
    const char* texts[] = {source};
    OpenCLProgram program(clCreateProgramWithSource(record.context.get(), 1, texts, nullptr, &error));
    if (error != CL_SUCCESS) {
        warn("Error {} when calling clCreateProgramWithSource on the OpenCL miner code", errorName(error));
        return false;
    }
    const cl_program handle = program.get();
    record.source_programs[Algorithm] = std::move(program);

    error = clBuildProgram(handle, 1, &record.device, options.c_str(), nullptr, nullptr);
    if (error != CL_SUCCESS) {
        warn("Error {} when calling clBuildProgram.", errorName(error));
        size_t length = 0;
        error = clGetProgramBuildInfo(handle, record.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &length);
        if (error != CL_SUCCESS) {
            warn("Error {} when calling clGetProgramBuildInfo for length of build log output.", errorName(error));
            return false;
        }
        std::vector<char> log(length + 1, 0);
        error = clGetProgramBuildInfo(handle, record.device, CL_PROGRAM_BUILD_LOG, length, log.data(), nullptr);
        if (error != CL_SUCCESS) {
            warn("Error {} when calling clGetProgramBuildInfo for build log.", errorName(error));
            return false;
        }
        warn("Build log:{}", log.data());
        return false;
    }

    cl_build_status status = CL_BUILD_IN_PROGRESS;
    do {
        error = clGetProgramBuildInfo(handle, record.device, CL_PROGRAM_BUILD_STATUS, sizeof(status), &status, nullptr);
        if (error != CL_SUCCESS) {
            warn("Error {} when calling clGetProgramBuildInfo for status of build.", errorName(error));
            return false;
        }
        std::this_thread::sleep_for(OpenCLSelection::buildPollInterval());
    } while (status == CL_BUILD_IN_PROGRESS);
    return true;
}

const char* const SourceKernels[][2] = {
    {"0", "fillAes1Rx4_scratchpad"},
    {"1", "fillAes4Rx4_entropy"},
    {"2", "hashAes1Rx4"},
    {"3", "blake2b_initial_hash"},
    {"4", "blake2b_hash_registers_32"},
    {"5", "blake2b_hash_registers_64"},
    {"8", "find_shares"},
    {"9", "randomx_jit"},
};

bool createKernel(RxClContext& record, cl_program program, int slot, const char* name)
{
    cl_int error = CL_SUCCESS;
    record.kernels[slot].reset(clCreateKernel(program, name, &error));
    if (error != CL_SUCCESS) {
        record.kernels[slot].reset();
        return false;
    }
    return true;
}

// randomx_run: from the GCN image for the device family, with the flags word of the driver's own
// binary, or from the test's OpenCL C text.
bool loadRunProgram(RxClContext& record, const std::string& options)
{
    const cl_program source = record.source_programs[Algorithm].get();
    size_t binarySize = 0;
    if (clGetProgramInfo(source, CL_PROGRAM_BINARY_SIZES, sizeof(binarySize), &binarySize, nullptr) != CL_SUCCESS) {
        warn("ERROR AMD: gcnAsm clGetProgramInfo(CL_PROGRAM_BINARY_SIZES)");
        return false;
    }
    std::vector<uint8_t> binary(binarySize, 0);
    unsigned char* binaries[] = {binary.data()};
    if (clGetProgramInfo(source, CL_PROGRAM_BINARIES, sizeof(binaries), binaries, nullptr) != CL_SUCCESS) {
        warn("ERROR AMD: gcnAsm clGetProgramInfo(CL_PROGRAM_BINARIES) bin_size = {}",
             static_cast<uint32_t>(binarySize));
        return false;
    }
    const std::vector<uint8_t>& image = RxGcnImages::patchFlags(record.gcn_version, binary);

    cl_int error = CL_SUCCESS;
    if (!g_runKernelSource.empty()) {
        const char* texts[] = {g_runKernelSource.c_str()};
        record.jit_program.reset(clCreateProgramWithSource(record.context.get(), 1, texts, nullptr, &error));
    } else {
        const size_t size = image.size();
        const unsigned char* images[] = {image.data()};
        record.jit_program.reset(
            clCreateProgramWithBinary(record.context.get(), 1, &record.device, &size, images, nullptr, &error));
    }
    if (error != CL_SUCCESS) {
        record.jit_program.reset();
        warn("ERROR AMD: gcnAsm clCreateProgramWithBinary");
        return false;
    }
    if (clBuildProgram(record.jit_program.get(), 1, &record.device, options.c_str(), nullptr, nullptr) != CL_SUCCESS) {
        warn("ERROR AMD: gcnAsm clBuildProgram AsmProgram");
        return false;
    }
    if (!createKernel(record, record.jit_program.get(), 10, "randomx_run")) {
        warn("ERROR AMD: gcnAsm clBuildProgram randomx_run");
        return false;
    }
    return true;
}

bool bindArguments(RxClContext& record)
{
    const auto batch = static_cast<uint32_t>(record.intensity);
    const uint32_t version = GeneratorVersion;
    const uint32_t groupA = GroupARegisterOffset;
    const uint32_t registerStride = static_cast<uint32_t>(RegisterBytes);
    const uint32_t packed = packedSizes(randomx::configRandomX);
    return setArg(record, 0, 0, record.hashes) && setArg(record, 0, 1, record.scratchpads)
        && setArg(record, 0, 2, batch) && setArg(record, 0, 3, version) && setArg(record, 1, 0, record.hashes)
        && setArg(record, 1, 1, record.entropy) && setArg(record, 1, 2, batch) && setArg(record, 1, 3, version)
        && setArg(record, 2, 0, record.scratchpads) && setArg(record, 2, 1, record.registers)
        && setArg(record, 2, 2, groupA) && setArg(record, 2, 3, registerStride) && setArg(record, 2, 4, batch)
        && setArg(record, 3, 0, record.hashes) && setArg(record, 3, 1, record.input_buffer)
        && setArg(record, 4, 0, record.hashes) && setArg(record, 4, 1, record.registers)
        && setArg(record, 4, 2, registerStride) && setArg(record, 5, 0, record.hashes)
        && setArg(record, 5, 1, record.registers) && setArg(record, 5, 2, registerStride)
        && setArg(record, 8, 0, record.hashes) && setArg(record, 8, 3, record.output_buffer)
        && setArg(record, 9, 0, record.entropy) && setArg(record, 9, 1, record.registers)
        && setArg(record, 9, 2, record.intermediate_programs) && setArg(record, 9, 3, record.programs)
        && setArg(record, 9, 4, batch) && setArg(record, 9, 5, record.rounding) && setArg(record, 10, 0, record.dataset)
        && setArg(record, 10, 1, record.scratchpads) && setArg(record, 10, 2, record.registers)
        && setArg(record, 10, 3, record.rounding) && setArg(record, 10, 4, record.programs)
        && setArg(record, 10, 5, batch) && setArg(record, 10, 6, packed);
}

bool launch(RxClContext& record, int slot, size_t global)
{
    const size_t local = 64;
    const cl_int error = clEnqueueNDRangeKernel(record.queue.get(), record.kernels[slot].get(), 1, nullptr, &global,
                                                &local, 0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        warn("Error {} when calling clEnqueueNDRangeKernel for kernel {}.", errorName(error), slot);
        return false;
    }
    return true;
}

} // namespace

size_t InitOpenCLGpu(cl_context context, RxClContext& record, const char* source, const RandomX::DatasetView& dataset)
{
    size_t maxWorkGroup = 0;
    cl_int error =
        clGetDeviceInfo(record.device, CL_DEVICE_MAX_WORK_GROUP_SIZE, sizeof(maxWorkGroup), &maxWorkGroup, nullptr);
    if (error != CL_SUCCESS) {
        warn("Error {} when querying a device's max worksize using clGetDeviceInfo.", errorName(error));
        return 2;
    }
    if (record.workers_per_hash > maxWorkGroup / 8) {
        record.workers_per_hash = maxWorkGroup / 8;
    }

    const cl_queue_properties properties[] = {0};
    record.queue.reset(clCreateCommandQueueWithProperties(context, record.device, properties, &error));
    if (error != CL_SUCCESS) {
        record.queue.reset();
        warn("Error {} when calling clCreateCommandQueueWithProperties.", errorName(error));
        return 2;
    }

    cl_uint computeUnits = 0;
    error = clGetDeviceInfo(record.device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(computeUnits), &computeUnits, nullptr);
    if (error != CL_SUCCESS) {
        warn("WARNING: {} when calling clGetDeviceInfo to get CL_DEVICE_MAX_COMPUTE_UNITS for device {}.",
             errorName(error), record.device_index);
        return 2;
    }
    record.compute_units = computeUnits;

    const uint64_t n = record.intensity;
    if (!makeBuffer(context, record.input_buffer, CL_MEM_READ_ONLY, BlobBytes, "input buffer")
        || !datasetBuffer(context, record, dataset)
        || !makeBuffer(context, record.scratchpads, CL_MEM_READ_WRITE, ScratchpadStride * n, "RandomX scratchpads")
        || !makeBuffer(context, record.hashes, CL_MEM_READ_WRITE, HashBytes * n, "RandomX hashes buffer")
        || !makeBuffer(context, record.entropy, CL_MEM_READ_WRITE, EntropyBytes * n, "RandomX entropy buffer")
        || !makeBuffer(context, record.registers, CL_MEM_READ_WRITE, RegisterBytes * n, "RandomX JIT registers buffer")
        || !makeBuffer(context, record.intermediate_programs, CL_MEM_READ_WRITE, IntermediateProgramBytes * n,
                       "RandomX JIT intermediate programs buffer")
        || !makeBuffer(context, record.programs, CL_MEM_READ_WRITE, ProgramBytes * n, "RandomX JIT programs buffer")
        || !makeBuffer(context, record.rounding, CL_MEM_READ_WRITE, RoundingBytes * n, "RandomX rounding buffer")
        || !makeBuffer(context, record.output_buffer, CL_MEM_READ_WRITE, ResultBytes, "output buffer")) {
        return 2;
    }

    std::string vendor;
    std::string driverVersion;
    if ((error = deviceText(record.device, CL_DEVICE_VENDOR, vendor)) != CL_SUCCESS) {
        warn("WARNING: {} when calling clGetDeviceInfo to get the device vendor name for device {}.", errorName(error),
             record.device_index);
        return 2;
    }
    if ((error = deviceText(record.device, CL_DEVICE_NAME, record.device_name)) != CL_SUCCESS) {
        warn("WARNING: {} when calling clGetDeviceInfo to get CL_DEVICE_NAME for device {}.", errorName(error),
             record.device_index);
        return 2;
    }
    if ((error = deviceText(record.device, CL_DRIVER_VERSION, driverVersion)) != CL_SUCCESS) {
        warn("WARNING: {} when calling clGetDeviceInfo to get CL_DRIVER_VERSION for device {}.", errorName(error),
             record.device_index);
        return 2;
    }

    record.gcn_version = gcnVersion(record.device_name);
    record.workers_per_hash = workersPerHash(record.workers_per_hash, SIZE_MAX);
    const std::string options = buildOptions(driverMajor(driverVersion), record.workers_per_hash, record.gcn_version);

    if (!buildSourceProgram(record, source, options)) {
        return 2;
    }
    const cl_program program = record.source_programs[Algorithm].get();
    for (const auto& kernel : SourceKernels) {
        if (!createKernel(record, program, std::atoi(kernel[0]), kernel[1])) {
            warn("ERROR AMD: clCreateKernel {}", kernel[1]);
            return 2;
        }
    }
    if (!loadRunProgram(record, options) || !bindArguments(record)) {
        return 2;
    }
    record.start_nonce = 0;
    return 0;
}

size_t InitOpenCL(RxClContext* records, size_t count, uint64_t platform_index, const RandomX::DatasetView& dataset)
{
    std::lock_guard<std::mutex> lock(g_initMutex);

    const std::vector<cl_platform_id> platforms = OpenCLListing::platforms();
    if (platforms.empty()) {
        warn("No OpenCL platform could be listed.");
        return 2;
    }
    if (platform_index >= platforms.size()) {
        warn("Selected OpenCL platform index {} doesn't exist.", platform_index);
        return 1;
    }
    const cl_platform_id platform = platforms[platform_index];

    std::string vendor;
    OpenCLListing::platformText(platform, CL_PLATFORM_VENDOR, vendor);
    if (vendor.find("Advanced Micro Devices") == std::string::npos) {
        warn("WARNING: using non AMD device: {}", vendor);
    }

    const cl_device_type type = OpenCLSelection::deviceFilter().deviceType;
    const std::vector<cl_device_id> devices = OpenCLListing::devices(platform, type);
    if (devices.empty()) {
        warn("No OpenCL device of the platform could be listed.");
        return 2;
    }
    for (size_t i = 0; i < count; ++i) {
        // The dataset slots end at 32 devices.
        if (records[i].device_index >= devices.size() || records[i].device_index >= DatasetSlots) {
            warn("Selected OpenCL device index {}u doesn't exist.\n", records[i].device_index);
            return 1;
        }
    }
    std::vector<cl_device_id> contextDevices;
    for (size_t i = 0; i < count; ++i) {
        records[i].device = devices[records[i].device_index];
        contextDevices.push_back(records[i].device);
    }

    cl_int error = CL_SUCCESS;
    OpenCLContext context(
        clCreateContext(nullptr, static_cast<cl_uint>(count), contextDevices.data(), nullptr, nullptr, &error));
    if (error != CL_SUCCESS || !context) {
        context.reset();
        warn("Error {} when calling clCreateContext.", errorName(error != CL_SUCCESS ? error : CL_INVALID_VALUE));
        return 2;
    }

    const std::string source = kernelSource();
    for (size_t i = 0; i < count; ++i) {
        clRetainContext(context.get());
        records[i].context.reset(context.get());
        const size_t result = InitOpenCLGpu(context.get(), records[i], source.c_str(), dataset);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

size_t RXSetJob(RxClContext& record, uint8_t* blob, uint64_t length, uint64_t target, const uint8_t* seed,
                const RandomX::DatasetView& dataset)
{
    if (std::memcmp(seed, record.seed_hash.data(), record.seed_hash.size()) != 0) {
        const cl_int error = clEnqueueWriteBuffer(record.queue.get(), record.dataset.get(), CL_TRUE, 0, dataset.length,
                                                  dataset.data, 0, nullptr, nullptr);
        if (error != CL_SUCCESS) {
            warn("Error {} when calling clEnqueueWriteBuffer to fill RandomX dataset.", errorName(error));
            return 2;
        }
        // Only a dataset that arrived may skip the next upload.
        std::memcpy(record.seed_hash.data(), seed, record.seed_hash.size());
    }

    padBlob(blob, length);
    const cl_int error = clEnqueueWriteBuffer(record.queue.get(), record.input_buffer.get(), CL_TRUE, 0, BlobBytes,
                                              blob, 0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        warn("Error {} when calling clEnqueueWriteBuffer to fill input buffer.", errorName(error));
        return 2;
    }
    const auto blobLength = static_cast<uint32_t>(length);
    const cl_ulong deviceTarget = target;
    if (!setArg(record, 3, 2, blobLength) || !setArg(record, 8, 1, deviceTarget)) {
        return 2;
    }
    return 0;
}

size_t RXRunJob(RxClContext& record, uint8_t* results)
{
    // Lives as long as the queue may still read it.
    static const uint32_t zero = 0;
    const uint32_t batch = static_cast<uint32_t>(record.intensity);

    if (!setArg(record, 3, 3, record.start_nonce) || !setArg(record, 8, 2, record.start_nonce)) {
        return 2;
    }
    cl_int error = clEnqueueWriteBuffer(record.queue.get(), record.output_buffer.get(), CL_FALSE, MaxResults * 4,
                                        sizeof(zero), &zero, 0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        warn("Error {} when calling clEnqueueWriteBuffer to fetch results.", errorName(error));
        return 2;
    }
    if (!launch(record, 3, batch) || !launch(record, 0, batch * 4)) {
        return 2;
    }
    const uint32_t programCount = randomx::currentConfig.ProgramCount;
    for (uint32_t p = 0; p < programCount; ++p) {
        if (!launch(record, 1, batch * 4) || !setArg(record, 9, 6, p) || !launch(record, 9, batch * 32)) {
            return 2;
        }
        error = clFinish(record.queue.get());
        if (error != CL_SUCCESS) {
            warn("Error {} when calling clFinish.", errorName(error));
            return 2;
        }
        if (!launch(record, 10, batch * 64)) {
            return 2;
        }
        if (p + 1 == programCount) {
            if (!launch(record, 2, batch * 4) || !launch(record, 4, batch)) {
                return 2;
            }
        } else if (!launch(record, 5, batch)) {
            return 2;
        }
    }
    if (!launch(record, 8, batch)) {
        return 2;
    }
    // A block that never arrived is no batch: the worker must not count or read it.
    error = clEnqueueReadBuffer(record.queue.get(), record.output_buffer.get(), CL_TRUE, 0, ResultBytes, results, 0,
                                nullptr, nullptr);
    clFinish(record.queue.get());
    if (error != CL_SUCCESS) {
        warn("Error {} when calling clEnqueueReadBuffer to fetch results.", errorName(error));
        return 2;
    }
    clampResultCount(results);
    record.start_nonce += batch;
    return 0;
}

namespace RxOpenCL {

void setRunKernelSourceForTests(const std::string& source)
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    g_runKernelSource = source;
}

std::vector<uint8_t> gcnImage(uint32_t gcnVersion)
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    return RxGcnImages::image(gcnVersion);
}

} // namespace RxOpenCL
