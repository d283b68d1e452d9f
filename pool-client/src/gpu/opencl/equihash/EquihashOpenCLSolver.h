#pragma once

#include <CL/cl.h>

#include <array>
#include <cstdint>
#include <string>

#include "gpu/opencl/equihash/EquihashClContext.h"
#include "hash/equihash/EquihashSolver.h"

namespace Equihash {

// The program text the solver builds: the sizes header, then the kernels.
extern const std::string equihashKernelSource;

// Equihash (200,9) on one OpenCL device. The device sees header bytes 0..127 only (as a
// midstate) and takes bytes 128..139 as zero, so the caller keeps its counter below byte 128.
class EquihashOpenCLSolver : public EquihashSolver
{
public:
    static constexpr uint32_t kSlots = 11;
    static constexpr size_t kSolutionBlockSize = EquihashClContext::kSolutionBlockBytes;
    static constexpr size_t kSlotsOffset = 20;

    using CreateBufferFn = cl_mem (*)(cl_context, cl_mem_flags, size_t, void*, cl_int*);

    // Builds the context, queue, buffers, program and kernels; std::runtime_error, with all of
    // them released, when any fails. createBuffer is a seam for tests.
    EquihashOpenCLSolver(cl_device_id device, int32_t deviceThread, CreateBufferFn createBuffer = &clCreateBuffer);

    void prepare(const uint8_t* header) override;
    // Runs the whole chain for the header as it is (the nonce argument is not used).
    uint32_t solve(const uint8_t* header, uint32_t nonce) override;
    // False for a candidate with an index out of range or repeated; else writes the minimal
    // encoding at offset 143 of the block. Each slot is fetched once per solve.
    bool getSolution(uint8_t* block, uint32_t n) override;

    // Test access to the host copy of the solution block, as the device lays it out.
    uint8_t* solutionBlock() { return m_solutions.data(); }
    // The count a solution block reports, capped at the slots it has.
    static uint32_t availableSolutions(const uint8_t* block);
    // A build log fails construction when it mentions "error" or "fatal".
    static bool buildLogFailed(const std::string& log);

private:
    void createBuffers(CreateBufferFn createBuffer);
    void buildProgram();
    void createKernels();
    void setInitArgs(uint32_t round);
    void finish();

    size_t m_solutionBlockSize = kSolutionBlockSize;
    int32_t m_status = CL_SUCCESS;
    EquihashClContext m_cl;
    alignas(4) std::array<uint8_t, kSolutionBlockSize> m_solutions{};
};

} // namespace Equihash
