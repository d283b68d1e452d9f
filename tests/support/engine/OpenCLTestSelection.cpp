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
