#pragma once

#include "gpu/GpuDevices.h"

#include <chrono>
#include <vector>

// For the life of the object the engine sees every OpenCL platform and device type (so PoCL's
// processor device mines) and polls program builds every millisecond; the program's own
// selection comes back when it ends. The CryptoNight back end's buffers of up to 1 MiB start
// filled with 0xA5 bytes rather than what the device's allocator held, so that a count or slot
// the code fails to clear shows in every run.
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
    // clCreateBuffer, with a buffer of up to 1 MiB filled with 0xA5 bytes.
    static cl_mem patternedBuffer(cl_context context, cl_mem_flags flags, size_t size, cl_int* error);
};
