#include "OpenCLTestSelection.h"

#include "gpu/opencl/OpenCLSelection.h"

OpenCLTestSelection::OpenCLTestSelection()
{
    OpenCLSelection::widenForTests(true);
    OpenCLSelection::setBuildPollIntervalForTests(std::chrono::milliseconds(1));
}

OpenCLTestSelection::~OpenCLTestSelection()
{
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
