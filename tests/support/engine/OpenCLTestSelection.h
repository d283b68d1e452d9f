#pragma once

#include "gpu/GpuDevices.h"

#include <chrono>
#include <vector>

// For the life of the object the engine sees every OpenCL platform and device type (so PoCL's
// processor device mines) and polls program builds every millisecond; the program's own
// selection comes back when it ends.
class OpenCLTestSelection
{
public:
    OpenCLTestSelection();
    ~OpenCLTestSelection();
    OpenCLTestSelection(const OpenCLTestSelection&) = delete;
    OpenCLTestSelection& operator=(const OpenCLTestSelection&) = delete;

    // The devices the engine now lists; tests expect at least PoCL's.
    std::vector<OpenCLDeviceInfo> devices() const;
    // The graphics index of the processor's device (PoCL) with no CUDA device; -1 without one.
    long processorIndex() const;
};
