#pragma once

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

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

    cl_context context = nullptr;
    cl_device_id device = nullptr;
    uint32_t device_thread = 0;
    cl_command_queue queue = nullptr;
    std::array<cl_mem, 2> rowCounters{};
    std::array<cl_mem, kRounds> hashTableForRound{};
    cl_mem bufPotentialSols = nullptr;
    cl_mem syncDebugFlags = nullptr;
    cl_mem black2bGeneratedHash = nullptr;
    cl_mem solutionBuffer = nullptr;
    cl_program program = nullptr;
    std::unique_ptr<ClKernel> kernel_init_ht;
    std::unique_ptr<ClKernel> kernel_sols;
    std::unique_ptr<ClKernel> kernel_potential_sols;
    std::vector<ClKernel> roundKernels;
};
