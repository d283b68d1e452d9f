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
}

std::vector<OpenCLDeviceInfo> OpenCLTestSelection::devices() const
{
    return getOpenCLDevices();
}
