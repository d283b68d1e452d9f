#include "gpu/opencl/cryptonight/CryptoNightOpenCL.h"

#include "gpu/opencl/OpenCLErrors.h"
#include "gpu/opencl/cryptonight/CryptonightROpenCL.h"

#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace CryptoNightOpenCL {

namespace {

std::mutex g_hookMutex;
RoundResultsHook g_roundResultsHook;

void finishOrThrow(const GpuContext& ctx)
{
    const cl_int error = clFinish(ctx.queue.get());
    if (error != CL_SUCCESS) {
        throw std::runtime_error("Error " + openclErrorName(error) + " in clFinish");
    }
}

bool bindBuffer(GpuContext& ctx, int32_t slot, uint32_t index, const OpenCLBuffer& buffer)
{
    const cl_mem handle = buffer.get();
    return setKernelArg(ctx, slot, index, &handle, sizeof(handle));
}

size_t roundUp(uint64_t value, uint64_t multiple)
{
    return static_cast<size_t>((value + multiple - 1) / multiple * multiple);
}

} // namespace

int32_t XMRSetJob(GpuContext& ctx, uint8_t* blob, size_t length, uint64_t target, int variant, uint64_t height)
{
    if (length > MaxBlobSize) {
        return 1;
    }
    blob[length] = 0x01;
    std::memset(blob + length + 1, 0, InputSize - length - 1);

    const cl_int error =
        clEnqueueWriteBuffer(ctx.queue.get(), ctx.inputBuffer.get(), CL_TRUE, 0, InputSize, blob, 0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        printOpenCLError("XMRSetJob", 453,
                         " " + openclErrorName(error) + " when calling clEnqueueWriteBuffer to fill input buffer. ");
        return 2;
    }
    clFinish(ctx.queue.get());

    const cl_ulong intensity = ctx.intensity;
    bool explodeBound = bindBuffer(ctx, Explode, 0, ctx.inputBuffer) && bindBuffer(ctx, Explode, 1, ctx.scratchpads)
        && bindBuffer(ctx, Explode, 2, ctx.hashStates);
    explodeBound = explodeBound && setKernelArg(ctx, Explode, 3, &intensity, sizeof(intensity));

    // CryptonightR kernels come from the height's program; without one slot 9 stays as it was
    // (empty at first, and binding it then fails below).
    const int32_t slot = mainLoopSlot(variant);
    if (slot == MainLoopR) {
        const cl_program program = cn_opencl::CryptonightR_get_program(&ctx, variant, height, false, nullptr);
        if (program != nullptr && program != ctx.cnrProgram.get()) {
            cl_int error = CL_SUCCESS;
            OpenCLKernel kernel(clCreateKernel(program, "cn1_cryptonight_r", &error));
            if (error != CL_SUCCESS) {
                return 2;
            }
            // The cache owns the program; the record keeps a reference of its own.
            clRetainProgram(program);
            ctx.cnrProgram.reset(program);
            ctx.kernels[MainLoopR] = std::move(kernel);
        }
    }
    const cl_uint variantArg = static_cast<cl_uint>(variant);
    if (!bindBuffer(ctx, slot, 0, ctx.scratchpads) || !bindBuffer(ctx, slot, 1, ctx.hashStates)
        || !setKernelArg(ctx, slot, 2, &intensity, sizeof(intensity))
        || !setKernelArg(ctx, slot, 3, &variantArg, sizeof(variantArg)) || !bindBuffer(ctx, slot, 4, ctx.inputBuffer)) {
        return 2;
    }
    if (!explodeBound) {
        return 2;
    }

    if (!bindBuffer(ctx, Implode, 0, ctx.scratchpads) || !bindBuffer(ctx, Implode, 1, ctx.hashStates)) {
        return 2;
    }
    for (uint32_t b = 0; b < 4; ++b) {
        if (!bindBuffer(ctx, Implode, 2 + b, ctx.branchBuffers[b])) {
            return 2;
        }
    }
    if (!setKernelArg(ctx, Implode, 6, &intensity, sizeof(intensity))) {
        return 2;
    }
    const cl_ulong targetArg = target;
    for (int32_t b = 0; b < 4; ++b) {
        const int32_t final = FinalBlake + b;
        if (!bindBuffer(ctx, final, 0, ctx.hashStates) || !bindBuffer(ctx, final, 1, ctx.branchBuffers[b])
            || !bindBuffer(ctx, final, 2, ctx.outputBuffer)
            || !setKernelArg(ctx, final, 3, &targetArg, sizeof(targetArg))) {
            return 2;
        }
    }
    return 0;
}

int32_t XMRRunJob(GpuContext& ctx, uint32_t* results, int variant)
{
    const cl_command_queue queue = ctx.queue.get();
    const uint64_t intensity = ctx.intensity;
    const size_t rounded = roundUp(intensity, ctx.workSize);
    const size_t workSize = static_cast<size_t>(ctx.workSize);
    const cl_uint zero = 0;

    for (int b = 0; b < 4; ++b) {
        const cl_int error = clEnqueueWriteBuffer(queue, ctx.branchBuffers[b].get(), CL_FALSE, 4 * intensity,
                                                  sizeof(zero), &zero, 0, nullptr, nullptr);
        if (error != CL_SUCCESS) {
            printOpenCLError("XMRRunJob", 556,
                             " " + openclErrorName(error)
                                 + " when calling clEnqueueWriteBuffer to zero branch buffer counter "
                                 + std::to_string(b));
            return 2;
        }
    }
    cl_int error = clEnqueueWriteBuffer(queue, ctx.outputBuffer.get(), CL_FALSE, 4 * MaxResults, sizeof(zero), &zero, 0,
                                        nullptr, nullptr);
    if (error != CL_SUCCESS) {
        printOpenCLError("XMRRunJob", 562,
                         " " + openclErrorName(error) + " when calling clEnqueueWriteBuffer to fetch results ");
        return 2;
    }
    finishOrThrow(ctx);

    const size_t offset2[2] = {ctx.nonce, 1};
    const size_t global2[2] = {rounded, 8};
    const size_t local2[2] = {workSize, 8};
    error = clEnqueueNDRangeKernel(queue, ctx.kernels[Explode].get(), 2, offset2, global2, local2, 0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        printOpenCLError("XMRRunJob", 587,
                         " " + openclErrorName(error) + " when calling clEnqueueNDRangeKernel for kernel 0");
        return 2;
    }
    finishOrThrow(ctx);

    const int32_t slot = mainLoopSlot(variant);
    const size_t offset1 = ctx.nonce;
    error = clEnqueueNDRangeKernel(queue, ctx.kernels[static_cast<size_t>(slot)].get(), 1, &offset1, &rounded,
                                   &workSize, 0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        printOpenCLError("XMRRunJob", 601,
                         " " + openclErrorName(error) + " when calling clEnqueueNDRangeKernel for kernel "
                             + std::to_string(slot));
        return 2;
    }
    finishOrThrow(ctx);

    error = clEnqueueNDRangeKernel(queue, ctx.kernels[Implode].get(), 2, offset2, global2, local2, 0, nullptr, nullptr);
    if (error != CL_SUCCESS) {
        printOpenCLError("XMRRunJob", 612,
                         " " + openclErrorName(error) + " when calling clEnqueueNDRangeKernel for kernel 2");
        return 2;
    }
    finishOrThrow(ctx);

    cl_ulong counts[4] = {};
    for (int b = 0; b < 4; ++b) {
        if (clEnqueueReadBuffer(queue, ctx.branchBuffers[b].get(), CL_FALSE, 4 * intensity, 4, &counts[b], 0, nullptr,
                                nullptr)
            != CL_SUCCESS) {
            return 2;
        }
    }
    finishOrThrow(ctx);

    for (int b = 0; b < 4; ++b) {
        if (counts[b] == 0) {
            continue;
        }
        const int32_t final = FinalBlake + b;
        error = clSetKernelArg(ctx.kernels[static_cast<size_t>(final)].get(), 4, sizeof(cl_ulong), &counts[b]);
        if (error != CL_SUCCESS) {
            printOpenCLError("XMRRunJob", 646,
                             " Error " + openclErrorName(error) + " when calling clSetKernelArg for kernel "
                                 + std::to_string(final) + ", argument 4.");
            return 2;
        }
        const size_t global = roundUp(counts[b], ctx.workSize);
        error = clEnqueueNDRangeKernel(queue, ctx.kernels[static_cast<size_t>(final)].get(), 1, &offset1, &global,
                                       &workSize, 0, nullptr, nullptr);
        if (error != CL_SUCCESS) {
            printOpenCLError("XMRRunJob", 658,
                             " " + openclErrorName(error) + " when calling clEnqueueNDRangeKernel for kernel "
                                 + std::to_string(final));
            return 2;
        }
        finishOrThrow(ctx);
    }

    if (clEnqueueReadBuffer(queue, ctx.outputBuffer.get(), CL_TRUE, 0, ResultSize, results, 0, nullptr, nullptr)
        != CL_SUCCESS) {
        return 2;
    }
    finishOrThrow(ctx);
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        if (g_roundResultsHook) {
            g_roundResultsHook(results);
        }
    }
    if (results[MaxResults] > MaxResults) {
        results[MaxResults] = MaxResults;
    }
    ctx.nonce += static_cast<uint32_t>(rounded);
    return 0;
}

void setRoundResultsHookForTests(RoundResultsHook hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_roundResultsHook = std::move(hook);
}

} // namespace CryptoNightOpenCL
