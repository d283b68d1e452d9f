#include "OpenCLTestSelection.h"

#include "gpu/opencl/OpenCLSelection.h"
#include "gpu/opencl/cryptonight/CryptoNightOpenCL.h"

#include <cstdint>

namespace {

constexpr size_t PatternedBytes = 1 << 20;
constexpr uint8_t Pattern = 0xA5;

} // namespace

cl_mem OpenCLTestSelection::patternedBuffer(cl_context context, cl_mem_flags flags, size_t size, cl_int* error)
{
    const cl_mem_flags hostFlags = CL_MEM_USE_HOST_PTR | CL_MEM_COPY_HOST_PTR | CL_MEM_ALLOC_HOST_PTR;
    if (size == 0 || size > PatternedBytes || (flags & hostFlags) != 0) {
        return clCreateBuffer(context, flags, size, nullptr, error);
    }
    std::vector<uint8_t> pattern(size, Pattern);
    return clCreateBuffer(context, flags | CL_MEM_COPY_HOST_PTR, size, pattern.data(), error);
}

OpenCLTestSelection::OpenCLTestSelection()
{
    OpenCLSelection::widenForTests(true);
    OpenCLSelection::setBuildPollIntervalForTests(std::chrono::milliseconds(1));
    CryptoNightOpenCL::setBufferCreatorForTests(patternedBuffer);
}

OpenCLTestSelection::~OpenCLTestSelection()
{
    CryptoNightOpenCL::setBufferCreatorForTests(nullptr);
    OpenCLSelection::widenForTests(false);
    OpenCLSelection::setBuildPollIntervalForTests(std::chrono::milliseconds(1000));
    OpenCLSelection::setUsableMemoryCapForTests(UINT64_MAX);
}

std::vector<OpenCLDeviceInfo> OpenCLTestSelection::devices() const
{
    return getOpenCLDevices();
}

long OpenCLTestSelection::processorIndex() const
{
    const auto listed = devices();
    for (size_t i = 0; i < listed.size(); ++i) {
        cl_device_type type = 0;
        clGetDeviceInfo(listed[i].deviceId, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
        if (type & CL_DEVICE_TYPE_CPU) {
            return static_cast<long>(i);
        }
    }
    return -1;
}
