#pragma once

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/opencl/OpenCLObject.h"
#include "gpu/opencl/equihash/ClKernel.h"

// The OpenCL objects of one Equihash solver on one device.
struct EquihashClContext
{
    static constexpr size_t kRounds = 9;
    static constexpr size_t kRowCounterBytes = 1366 * 4;
    static constexpr size_t kWideTableBytes = 4096ull * (688 + 64) * 32;
    static constexpr size_t kPotentialSolsBytes = 4 + 4096 * 8;
    static constexpr size_t kSolutionBlockBytes = 22548;
    static constexpr size_t kHeaderBufferBytes = 140;
    static constexpr size_t kSyncFlagsBytes = 8;

    // Rounds 0 to 5 keep 32 bytes a slot, rounds 6 and 7 16, round 8 8.
    static constexpr size_t tableBytes(size_t round)
    {
        return round < 6 ? kWideTableBytes : round < 8 ? kWideTableBytes / 2 : kWideTableBytes / 4;
    }

    EquihashClContext() = default;
    ~EquihashClContext();
    EquihashClContext(const EquihashClContext&) = delete;
    EquihashClContext& operator=(const EquihashClContext&) = delete;

    // Releases the round kernels, the program, every buffer, the queue and the context.
    void release();

    OpenCLContext context;
    cl_device_id device = nullptr;
    uint32_t device_thread = 0;
    OpenCLQueue queue;
    std::array<OpenCLBuffer, 2> rowCounters;
    std::array<OpenCLBuffer, kRounds> hashTableForRound;
    OpenCLBuffer bufPotentialSols;
    OpenCLBuffer syncDebugFlags;
    OpenCLBuffer black2bGeneratedHash;
    OpenCLBuffer solutionBuffer;
    OpenCLProgram program;
    std::unique_ptr<ClKernel> kernel_init_ht;
    std::unique_ptr<ClKernel> kernel_sols;
    std::unique_ptr<ClKernel> kernel_potential_sols;
    std::vector<ClKernel> roundKernels;
};
