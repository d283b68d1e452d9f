#pragma once

#include <CL/cl.h>

#include "gpu/opencl/OpenCLObject.h"

#include <cstdint>
#include <string>

// One OpenCL kernel with its one-dimensional launch sizes; owns the kernel handle.
class ClKernel
{
public:
    // Creates the kernel by name; std::runtime_error "OpenCL setup error" when it cannot.
    ClKernel(cl_program program, std::string name, uint64_t globalSize, uint64_t localSize);
    ClKernel(ClKernel&& other) noexcept = default;
    ClKernel(const ClKernel&) = delete;
    ClKernel& operator=(const ClKernel&) = delete;
    ClKernel& operator=(ClKernel&&) = delete;

    // Sets the next argument; std::runtime_error "OpenCL computation error" when refused.
    template <class T> void setArg(const T& value) { setArg(sizeof(T), &value); }
    void setArg(const OpenCLBuffer& buffer)
    {
        const cl_mem handle = buffer.get();
        setArg(sizeof(handle), &handle);
    }
    void setArg(size_t size, const void* value);
    // The next setArg sets argument 0 again.
    void restartArgs() { m_nextArg = 0; }

    void run(cl_command_queue queue);
    void release();

    const std::string& name() const { return m_name; }

private:
    OpenCLKernel m_kernel;
    std::string m_name;
    uint64_t m_globalSize;
    uint64_t m_localSize;
    uint32_t m_nextArg = 0;
    int32_t m_status = CL_SUCCESS;
};
