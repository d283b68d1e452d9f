#include "gpu/opencl/ethash/EthashClContext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "gpu/opencl/OpenCLErrors.h"
#include "gpu/opencl/ethash/ethash_kernels.cl.h"
#include "hash/ethash/ethash_cache.h"

namespace {

const std::string ethashKernelSource(OpenCLSource::ethash_kernels);

const char* const kInitError = "OpenCL init error";
const char* const kSetupError = "OpenCl initialization error";
const char* const kAllocationError = "OpenCl buffer allocation error";
const char* const kDagError = "OpenCl DAG kernel error";

// Writes "<prefix><error name>" and a line end to standard error and throws `text`.
[[noreturn]] void fail(const char* prefix, cl_int status, const char* text)
{
    std::cerr << prefix << openclErrorName(status) << std::endl;
    throw std::runtime_error(text);
}

uint32_t readWord(const uint8_t* bytes, size_t offset)
{
    uint32_t word;
    std::memcpy(&word, bytes + offset, sizeof(word));
    return word;
}

} // namespace

EthashClContext::EthashClContext(cl_device_id device_)
    : device(device_)
{
    cl_int status = CL_SUCCESS;
    context.reset(clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status));
    if (status != CL_SUCCESS) {
        release();
        fail("clCreateContext error: ", status, kInitError);
    }
    computeWorkSize();
}

EthashClContext::~EthashClContext()
{
    release();
}

size_t EthashClContext::globalWorkSizeFor(uint32_t computeUnits, size_t local)
{
    if (computeUnits == 14 || computeUnits == 36)
        return kBaseGlobalWorkSize;
    uint64_t global = uint64_t(computeUnits) * kBaseGlobalWorkSize / 36;
    if (global % local != 0)
        global += local - global % local;
    return static_cast<size_t>(global);
}

std::vector<EthashClContext::DagLaunch> EthashClContext::dagLaunches(uint32_t nodes, size_t local, uint32_t chunkGroups)
{
    const uint32_t chunk = static_cast<uint32_t>(local * chunkGroups);
    std::vector<DagLaunch> launches;
    uint32_t first = 0;
    // Whole chunks while one fits, then the rest rounded up to work-groups; the kernel skips the
    // nodes past the end.
    while (nodes >= chunk && first <= nodes - chunk) {
        launches.push_back({first, chunk});
        first += chunk;
    }
    if (first < nodes) {
        const size_t rest = nodes - first;
        launches.push_back({first, (rest + local - 1) / local * local});
    }
    return launches;
}

std::vector<EthashClContext::SearchHit> EthashClContext::parseResults(const uint8_t* output, uint32_t* countOut)
{
    const uint32_t count = readWord(output, kCountOffset);
    if (countOut)
        *countOut = count;
    std::vector<SearchHit> hits(std::min<size_t>(count, kMaxOutputs));
    for (size_t i = 0; i < hits.size(); ++i) {
        hits[i].gid = readWord(output, 64 * i);
        std::memcpy(hits[i].mix.bytes, output + 64 * i + 4, 32);
    }
    return hits;
}

void EthashClContext::computeWorkSize()
{
    globalWorkSize = kBaseGlobalWorkSize;
    localWorkSize = kWorkGroupSize;
    cl_uint computeUnits = 0;
    const cl_int status =
        clGetDeviceInfo(device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(computeUnits), &computeUnits, nullptr);
    if (status != CL_SUCCESS)
        fail("clGetDeviceInfo (Max compute units) error: ", status, kSetupError);
    globalWorkSize = globalWorkSizeFor(computeUnits, localWorkSize);
}

bool EthashClContext::init(int epoch)
{
    // Held until init returns; the device keeps its own copy of the light cache.
    const std::shared_ptr<ethash_epoch_context> light = ethash_cached_epoch_context(epoch);
    return initWith(*light, static_cast<uint32_t>(light->full_dataset_num_items));
}

bool EthashClContext::initWith(const ethash_epoch_context& light, uint32_t datasetItems)
{
    cl_int status = CL_SUCCESS;
    queue.reset(clCreateCommandQueue(context.get(), device, 0, &status));
    if (status != CL_SUCCESS)
        fail("clCreateCommandQueueWithProperties error: ", status, kInitError);
    dagItems = datasetItems;

    const char* source = ethashKernelSource.c_str();
    const size_t sourceSize = ethashKernelSource.size();
    program.reset(clCreateProgramWithSource(context.get(), 1, &source, &sourceSize, &status));
    if (status != CL_SUCCESS)
        fail("clCreateProgramWithSource error: ", status, kSetupError);

    char options[64];
    std::snprintf(options, sizeof(options), "-DWORKSIZE=%zu -DMAX_OUTPUTS=%zu", localWorkSize, kMaxOutputs);
    status = clBuildProgram(program.get(), 1, &device, options, nullptr, nullptr);
    if (status != CL_SUCCESS) {
        std::cerr << "clBuildProgram error: " << openclErrorName(status) << std::endl;
        size_t size = 0;
        status = clGetProgramBuildInfo(program.get(), device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        if (status != CL_SUCCESS)
            fail("clGetProgramBuildInfo (size) error: ", status, kSetupError);
        std::string log(size, '\0');
        status = clGetProgramBuildInfo(program.get(), device, CL_PROGRAM_BUILD_LOG, size, &log[0], nullptr);
        if (status != CL_SUCCESS)
            fail("clGetProgramBuildInfo (data) error: ", status, kSetupError);
        std::cerr << log << std::endl;
        throw std::runtime_error(kSetupError);
    }

    size_t logSize = 0;
    status = clGetProgramBuildInfo(program.get(), device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &logSize);
    if (status != CL_SUCCESS)
        fail("clGetProgramBuildInfo (build log size) error: ", status, kSetupError);
    std::string log(logSize, '\0');
    status = clGetProgramBuildInfo(program.get(), device, CL_PROGRAM_BUILD_LOG, logSize, &log[0], nullptr);
    if (status != CL_SUCCESS)
        fail("clGetProgramBuildInfo (build log) error: ", status, kSetupError);
    if (!log.empty())
        log.pop_back();
    if (log.size() > 1)
        std::cerr << "OpenCL build log: " << log << std::endl;

    cl_ulong globalMemory = 0;
    status = clGetDeviceInfo(device, CL_DEVICE_GLOBAL_MEM_SIZE, sizeof(globalMemory), &globalMemory, nullptr);
    if (status != CL_SUCCESS)
        fail("clGetDeviceInfo (Global memory size) error: ", status, kSetupError);
    const uint64_t dagBytes = uint64_t(dagItems) * ethash_dataset_item_size;
    if (globalMemory < dagBytes)
        throw std::runtime_error("Device has insufficient GPU memory for generating DAG");

    const uint32_t lightItems = static_cast<uint32_t>(light.light_cache_num_items);
    lightBuffer.reset(clCreateBuffer(context.get(), CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR,
                                     size_t(lightItems) * ethash_light_cache_item_size,
                                     const_cast<ethash_hash512*>(light.light_cache), &status));
    if (status != CL_SUCCESS)
        throw std::runtime_error("clCreateBuffer (lightBuffer) error: " + std::to_string(status));
    dagBuffer.reset(clCreateBuffer(context.get(), CL_MEM_READ_WRITE, dagBytes, nullptr, &status));
    if (status != CL_SUCCESS)
        fail("clCreateBuffer (dagBuffer) error: ", status, kAllocationError);

    searchKernel.reset(clCreateKernel(program.get(), "search", &status));
    if (status != CL_SUCCESS)
        fail("clCreateKernel (search) error: ", status, kSetupError);
    dagKernel.reset(clCreateKernel(program.get(), "GenerateDAG", &status));
    if (status != CL_SUCCESS)
        fail("clCreateKernel (GenerateDAG) error: ", status, kSetupError);

    headerBuffer.reset(clCreateBuffer(context.get(), CL_MEM_READ_ONLY, kHeaderBytes, nullptr, &status));
    if (status != CL_SUCCESS)
        fail("clCreateBuffer (CLbuffer0) error: ", status, kAllocationError);
    cl_mem header = headerBuffer.get();
    cl_mem dag = dagBuffer.get();
    status = clSetKernelArg(searchKernel.get(), 1, sizeof(cl_mem), &header);
    status |= clSetKernelArg(searchKernel.get(), 2, sizeof(cl_mem), &dag);
    status |= clSetKernelArg(searchKernel.get(), 3, sizeof(dagItems), &dagItems);
    if (status != CL_SUCCESS)
        fail("clSetKernelArg (GenerateDAG) error: ", status, kDagError);

    // The kernel also reads the abort word and counts atomically here, so not write-only.
    outputBuffer.reset(clCreateBuffer(context.get(), CL_MEM_READ_WRITE, kOutputBytes, nullptr, &status));
    if (status != CL_SUCCESS)
        fail("clCreateBuffer (outputBuffer) error: ", status, kAllocationError);

    generateDag(lightItems);
    return true;
}

void EthashClContext::generateDag(uint32_t lightItems)
{
    const uint32_t nodes = dagItems * 2;
    const uint32_t zero = 0;
    cl_mem lightMem = lightBuffer.get();
    cl_mem dagMem = dagBuffer.get();
    cl_int status = clSetKernelArg(dagKernel.get(), 0, sizeof(zero), &zero);
    status |= clSetKernelArg(dagKernel.get(), 1, sizeof(cl_mem), &lightMem);
    status |= clSetKernelArg(dagKernel.get(), 2, sizeof(cl_mem), &dagMem);
    status |= clSetKernelArg(dagKernel.get(), 3, sizeof(lightItems), &lightItems);
    // The node count bounds the writes of the last, rounded-up launch.
    status |= clSetKernelArg(dagKernel.get(), 4, sizeof(nodes), &nodes);

    for (const DagLaunch& launch : dagLaunches(nodes, localWorkSize, dagChunkGroups)) {
        status |= clSetKernelArg(dagKernel.get(), 0, sizeof(launch.first), &launch.first);
        if (status != CL_SUCCESS)
            fail("clSetKernelArg (GenerateDAG) error: ", status, kDagError);
        status = clEnqueueNDRangeKernel(queue.get(), dagKernel.get(), 1, nullptr, &launch.globalSize, &localWorkSize, 0,
                                        nullptr, nullptr);
        if (status != CL_SUCCESS)
            fail("clEnqueueNDRangeKernel (dagKernel) error: ", status, kDagError);
        status = clFinish(queue.get());
        if (status != CL_SUCCESS)
            fail("clFinish (GenerateDAG) error: ", status, kDagError);
    }
}

void EthashClContext::setJob(const ethash_hash256& header, uint64_t target)
{
    cl_int status = clEnqueueWriteBuffer(queue.get(), headerBuffer.get(), CL_TRUE, 0, kHeaderBytes, header.bytes, 0,
                                         nullptr, nullptr);
    cl_mem output = outputBuffer.get();
    status |= clSetKernelArg(searchKernel.get(), 0, sizeof(cl_mem), &output);
    status |= clSetKernelArg(searchKernel.get(), 5, sizeof(target), &target);
    if (status != CL_SUCCESS)
        throw std::runtime_error("OpenCL job error: " + openclErrorName(status));
}

void EthashClContext::clearOutput()
{
    const uint8_t zeros[kOutputBytes] = {};
    const cl_int status =
        clEnqueueWriteBuffer(queue.get(), outputBuffer.get(), CL_TRUE, 0, kOutputBytes, zeros, 0, nullptr, nullptr);
    if (status != CL_SUCCESS)
        throw std::runtime_error("OpenCL result error: " + openclErrorName(status));
}

void EthashClContext::runSearch(uint64_t startNonce)
{
    cl_int status = clSetKernelArg(searchKernel.get(), 4, sizeof(startNonce), &startNonce);
    if (status == CL_SUCCESS)
        status = clEnqueueNDRangeKernel(queue.get(), searchKernel.get(), 1, nullptr, &globalWorkSize, &localWorkSize, 0,
                                        nullptr, nullptr);
    if (status == CL_SUCCESS)
        status = clFinish(queue.get());
    if (status != CL_SUCCESS)
        throw std::runtime_error("OpenCL search error: " + openclErrorName(status));
}

void EthashClContext::readOutput(uint8_t* output)
{
    const cl_int status =
        clEnqueueReadBuffer(queue.get(), outputBuffer.get(), CL_TRUE, 0, kOutputBytes, output, 0, nullptr, nullptr);
    if (status != CL_SUCCESS)
        throw std::runtime_error("OpenCL result error: " + openclErrorName(status));
}

void EthashClContext::raiseAbort()
{
    // The source of a write that is not waited for must outlive it.
    static const uint32_t one = 1;
    std::lock_guard<std::mutex> lock(abortMutex);
    if (!abortQueue || !outputBuffer)
        return;
    ++abortsRaised;
    if (clEnqueueWriteBuffer(abortQueue.get(), outputBuffer.get(), CL_FALSE, kAbortOffset, sizeof(one), &one, 0,
                             nullptr, nullptr)
        == CL_SUCCESS)
        clFlush(abortQueue.get());
}

void EthashClContext::openAbortQueue()
{
    cl_int status = CL_SUCCESS;
    std::lock_guard<std::mutex> lock(abortMutex);
    abortQueue.reset(clCreateCommandQueue(context.get(), device, 0, &status));
    if (status != CL_SUCCESS)
        abortQueue.reset();
}

void EthashClContext::dropAbortQueue()
{
    std::lock_guard<std::mutex> lock(abortMutex);
    abortQueue.reset();
}

void EthashClContext::release()
{
    // First, so that an abort raised meanwhile finds no queue instead of a buffer going away.
    dropAbortQueue();
    dagKernel.reset();
    searchKernel.reset();
    program.reset();
    dagBuffer.reset();
    lightBuffer.reset();
    outputBuffer.reset();
    headerBuffer.reset();
    queue.reset();
    context.reset();
}
