#include "gpu/opencl/equihash/EquihashClContext.h"

EquihashClContext::~EquihashClContext()
{
    release();
}

void EquihashClContext::release()
{
    // Kernels hold the program, and everything holds the context: both go last.
    roundKernels.clear();
    kernel_init_ht.reset();
    kernel_sols.reset();
    kernel_potential_sols.reset();
    program.reset();
    for (OpenCLBuffer& buffer : rowCounters)
        buffer.reset();
    for (OpenCLBuffer& buffer : hashTableForRound)
        buffer.reset();
    bufPotentialSols.reset();
    syncDebugFlags.reset();
    black2bGeneratedHash.reset();
    solutionBuffer.reset();
    queue.reset();
    context.reset();
}
