#include "gpu/opencl/equihash/EquihashClContext.h"

namespace {

void releaseBuffer(cl_mem& buffer)
{
    if (buffer) {
        clReleaseMemObject(buffer);
        buffer = nullptr;
    }
}

} // namespace

EquihashClContext::~EquihashClContext()
{
    release();
}

void EquihashClContext::release()
{
    roundKernels.clear();
    // Kernels hold the program; the single ones go before it too.
    kernel_init_ht.reset();
    kernel_sols.reset();
    kernel_potential_sols.reset();
    if (program) {
        clReleaseProgram(program);
        program = nullptr;
    }
    for (cl_mem& buffer : rowCounters)
        releaseBuffer(buffer);
    for (cl_mem& buffer : hashTableForRound)
        releaseBuffer(buffer);
    releaseBuffer(bufPotentialSols);
    releaseBuffer(syncDebugFlags);
    releaseBuffer(black2bGeneratedHash);
    releaseBuffer(solutionBuffer);
    if (queue) {
        clReleaseCommandQueue(queue);
        queue = nullptr;
    }
    if (context) {
        clReleaseContext(context);
        context = nullptr;
    }
}
