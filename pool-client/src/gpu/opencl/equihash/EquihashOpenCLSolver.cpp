#include "gpu/opencl/equihash/EquihashOpenCLSolver.h"

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "gpu/opencl/equihash/equihash_kernels.cl.h"
#include "gpu/opencl/equihash/equihash_params.cl.h"
#include "hash/equihash/equihash_candidates.h"

namespace Equihash {

const std::string equihashKernelSource =
    std::string("\n\n") + OpenCLSource::equihash_params + "\n\n" + OpenCLSource::equihash_kernels + "\n\n";

namespace {

constexpr uint64_t kLocalSize = 256;
constexpr uint64_t kInitGlobalSize = 1536;
constexpr uint64_t kRoundGlobalSize = 1048576;
constexpr size_t kMidstateBytes = 64;

[[noreturn]] void fail(const char* what, cl_int status, const char* raised)
{
    std::cerr << what << " :" << status << std::endl;
    throw std::runtime_error(raised);
}

uint32_t readWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

} // namespace

EquihashOpenCLSolver::EquihashOpenCLSolver(cl_device_id device, int32_t deviceThread, CreateBufferFn createBuffer)
{
    m_cl.device = device;
    m_cl.device_thread = static_cast<uint32_t>(deviceThread);
    try {
        cl_int status = CL_SUCCESS;
        cl_context context = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &status);
        if (status != CL_SUCCESS) {
            std::cerr << "clContext";
            fail("", status, "clCreateContext error");
        }
        m_cl.context.reset(context);
        cl_command_queue queue = clCreateCommandQueue(context, device, 0, &status);
        if (status != CL_SUCCESS)
            fail("", status, "clCreateCommandQueue error");
        m_cl.queue.reset(queue);
        createBuffers(createBuffer);
        buildProgram();
        createKernels();
    } catch (...) {
        m_cl.release();
        throw;
    }
}

void EquihashOpenCLSolver::createBuffers(CreateBufferFn createBuffer)
{
    struct Plan
    {
        OpenCLBuffer* buffer;
        cl_mem_flags flags;
        size_t size;
        const char* failure;
    };
    const cl_mem_flags rw = CL_MEM_READ_WRITE;
    std::vector<Plan> plan = {
        {&m_cl.bufPotentialSols, rw, EquihashClContext::kPotentialSolsBytes, "clCreateBuffer (bufPotentialSols) error"},
        {&m_cl.syncDebugFlags, rw, EquihashClContext::kSyncFlagsBytes, "clCreateBuffer (syncDebugFlags) error"},
        {&m_cl.black2bGeneratedHash, CL_MEM_READ_ONLY, EquihashClContext::kHeaderBufferBytes,
         "clCreateBuffer (black2bGeneratedHash) error"},
        {&m_cl.solutionBuffer, rw, kSolutionBlockSize, "clCreateBuffer (solutionBuffer) error"},
    };
    for (OpenCLBuffer& counters : m_cl.rowCounters)
        plan.push_back({&counters, rw, EquihashClContext::kRowCounterBytes, "clCreateBuffer (rowCounters) error"});
    for (size_t round = 0; round < EquihashClContext::kRounds; ++round)
        plan.push_back({&m_cl.hashTableForRound[round], rw, EquihashClContext::tableBytes(round),
                        "clCreateBuffer (hashTableForRound) error"});
    for (const Plan& step : plan) {
        cl_int status = CL_SUCCESS;
        cl_mem buffer = createBuffer(m_cl.context.get(), step.flags, step.size, nullptr, &status);
        if (status == CL_SUCCESS)
            step.buffer->reset(buffer);
        if (status != CL_SUCCESS || buffer == nullptr) {
            m_status = status;
            m_cl.release();
            fail(step.failure, status, "OpenCL buffer creation error");
        }
    }
}

void EquihashOpenCLSolver::buildProgram()
{
    const char* text = equihashKernelSource.c_str();
    const size_t length = equihashKernelSource.size();
    cl_int status = CL_SUCCESS;
    cl_program program = clCreateProgramWithSource(m_cl.context.get(), 1, &text, &length, &status);
    if (status != CL_SUCCESS)
        fail("clCreateProgramWithSource error", status, "OpenCL setup error");
    m_cl.program.reset(program);
    status = clBuildProgram(program, 1, &m_cl.device, "-I.", nullptr, nullptr);
    if (status != CL_SUCCESS) {
        size_t size = 0;
        clGetProgramBuildInfo(program, m_cl.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
        std::string log(size, '\0');
        clGetProgramBuildInfo(program, m_cl.device, CL_PROGRAM_BUILD_LOG, size, &log[0], nullptr);
        std::cerr << "clBuildProgram error: " << status << std::endl << log << std::endl;
        throw std::runtime_error("OpenCL setup error");
    }
}

void EquihashOpenCLSolver::createKernels()
{
    EquihashClContext& cl = m_cl;
    cl.kernel_init_ht = std::make_unique<ClKernel>(cl.program.get(), "kernel_init_ht", kInitGlobalSize, kLocalSize);
    for (size_t round = 0; round < EquihashClContext::kRounds; ++round) {
        cl.roundKernels.emplace_back(cl.program.get(), "kernel_round" + std::to_string(round), kRoundGlobalSize,
                                     kLocalSize);
        ClKernel& kernel = cl.roundKernels.back();
        kernel.setArg(cl.device_thread);
        if (round == 0) {
            kernel.setArg(cl.black2bGeneratedHash);
            kernel.setArg(cl.hashTableForRound[0]);
            kernel.setArg(cl.rowCounters[0]);
        } else {
            kernel.setArg(cl.hashTableForRound[round - 1]);
            kernel.setArg(cl.hashTableForRound[round]);
            kernel.setArg(cl.rowCounters[(round - 1) % 2]);
            kernel.setArg(cl.rowCounters[round % 2]);
        }
    }
    cl.kernel_potential_sols =
        std::make_unique<ClKernel>(cl.program.get(), "kernel_potential_sols", kRoundGlobalSize, kLocalSize);
    cl.kernel_potential_sols->setArg(cl.device_thread);
    cl.kernel_potential_sols->setArg(cl.hashTableForRound[8]);
    cl.kernel_potential_sols->setArg(cl.bufPotentialSols);
    cl.kernel_potential_sols->setArg(cl.rowCounters[0]);

    cl.kernel_sols = std::make_unique<ClKernel>(cl.program.get(), "kernel_sols", kRoundGlobalSize, kLocalSize);
    cl.kernel_sols->setArg(cl.hashTableForRound[0]);
    cl.kernel_sols->setArg(cl.hashTableForRound[1]);
    cl.kernel_sols->setArg(cl.solutionBuffer);
    cl.kernel_sols->setArg(cl.rowCounters[0]);
    cl.kernel_sols->setArg(cl.rowCounters[1]);
    for (size_t round = 2; round < EquihashClContext::kRounds; ++round)
        cl.kernel_sols->setArg(cl.hashTableForRound[round]);
    cl.kernel_sols->setArg(cl.bufPotentialSols);

    size_t size = 0;
    cl_int status = clGetProgramBuildInfo(cl.program.get(), cl.device, CL_PROGRAM_BUILD_LOG, 0, nullptr, &size);
    if (status != CL_SUCCESS)
        fail("clGetProgramBuildInfo (size) error", status, "OpenCL setup error");
    std::string log(size, '\0');
    status = clGetProgramBuildInfo(cl.program.get(), cl.device, CL_PROGRAM_BUILD_LOG, size, &log[0], nullptr);
    if (status != CL_SUCCESS)
        fail("clGetProgramBuildInfo (data) error", status, "OpenCL setup error");
    if (buildLogFailed(log)) {
        std::cerr << "OpenCL kernel compile error. " << log << std::endl;
        throw std::runtime_error("OpenCL setup error");
    }
}

bool EquihashOpenCLSolver::buildLogFailed(const std::string& log)
{
    return log.find("error") != std::string::npos || log.find("fatal") != std::string::npos;
}

void EquihashOpenCLSolver::prepare(const uint8_t* /*header*/)
{
}

void EquihashOpenCLSolver::setInitArgs(uint32_t round)
{
    ClKernel& init = *m_cl.kernel_init_ht;
    init.setArg(m_cl.device_thread);
    init.setArg(round);
    init.setArg(m_cl.rowCounters[round % 2]);
    init.setArg(m_cl.solutionBuffer);
    init.setArg(m_cl.bufPotentialSols);
    init.restartArgs();
}

void EquihashOpenCLSolver::finish()
{
    m_status = clFinish(m_cl.queue.get());
    if (m_status != CL_SUCCESS)
        fail("error in clFinish call", m_status, "OpenCL clFinish error");
}

uint32_t EquihashOpenCLSolver::solve(const uint8_t* header, uint32_t /*nonce*/)
{
    uint64_t midstate[8];
    headerMidstate(header, kHeaderSize, midstate);
    m_status = clEnqueueWriteBuffer(m_cl.queue.get(), m_cl.black2bGeneratedHash.get(), CL_TRUE, 0, kMidstateBytes,
                                    midstate, 0, nullptr, nullptr);
    if (m_status != CL_SUCCESS)
        fail("write to black2bGeneratedHash buffer error", m_status, "OpenCL calculation error");
    finish();
    for (uint32_t round = 0; round < EquihashClContext::kRounds; ++round) {
        setInitArgs(round);
        m_cl.kernel_init_ht->run(m_cl.queue.get());
        m_cl.roundKernels[round].run(m_cl.queue.get());
    }
    setInitArgs(EquihashClContext::kRounds);
    m_cl.kernel_init_ht->run(m_cl.queue.get());
    m_cl.kernel_potential_sols->run(m_cl.queue.get());
    m_cl.kernel_sols->run(m_cl.queue.get());
    finish();
    m_status = clEnqueueReadBuffer(m_cl.queue.get(), m_cl.solutionBuffer.get(), CL_TRUE, 0, m_solutionBlockSize,
                                   m_solutions.data(), 0, nullptr, nullptr);
    if (m_status != CL_SUCCESS)
        fail("clEnqueueNDRangeKernel[5] error", m_status, "OpenCL computation error");
    return availableSolutions(m_solutions.data());
}

uint32_t EquihashOpenCLSolver::availableSolutions(const uint8_t* block)
{
    const uint32_t count = readWord(block);
    return count < kSlots ? count : kSlots;
}

bool EquihashOpenCLSolver::getSolution(uint8_t* block, uint32_t n)
{
    if (n >= kSlots)
        return false;
    auto* indices = reinterpret_cast<uint32_t*>(m_solutions.data() + kSlotsOffset) + size_t(n) * kSolutionIndices;
    if (!validIndices(indices))
        return false;
    canonicalOrder(indices);
    encodeSolution(indices, block + kSolutionOffset);
    return true;
}

} // namespace Equihash
