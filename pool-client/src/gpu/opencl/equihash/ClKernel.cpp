#include "gpu/opencl/equihash/ClKernel.h"

#include <iostream>
#include <stdexcept>
#include <utility>

ClKernel::ClKernel(cl_program program, std::string name, uint64_t globalSize, uint64_t localSize)
    : m_name(std::move(name))
    , m_globalSize(globalSize)
    , m_localSize(localSize)
{
    cl_int status = CL_SUCCESS;
    cl_kernel kernel = clCreateKernel(program, m_name.c_str(), &status);
    m_status = status;
    if (status == CL_SUCCESS)
        m_kernel.reset(kernel);
    else {
        std::cout << "ClKernel constructor error " << m_name << ": " << status << std::endl;
        throw std::runtime_error("OpenCL setup error");
    }
}

void ClKernel::setArg(size_t size, const void* value)
{
    m_status = clSetKernelArg(m_kernel.get(), m_nextArg, size, value);
    if (m_status != CL_SUCCESS) {
        std::cout << "clSetKernelArg[" << m_nextArg << "] of " << m_name << " error: " << m_status << std::endl;
        throw std::runtime_error("OpenCL computation error");
    }
    ++m_nextArg;
}

void ClKernel::run(cl_command_queue queue)
{
    const size_t global = m_globalSize;
    const size_t local = m_localSize;
    m_status = clEnqueueNDRangeKernel(queue, m_kernel.get(), 1, nullptr, &global, &local, 0, nullptr, nullptr);
    if (m_status != CL_SUCCESS) {
        std::cout << "clEnqueueNDRangeKernel error " << m_name << ": " << m_status << std::endl;
        throw std::runtime_error("OpenCL computation error");
    }
}

void ClKernel::release()
{
    m_kernel.reset();
}
