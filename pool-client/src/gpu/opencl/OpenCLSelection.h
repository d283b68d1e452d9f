#pragma once

#include "gpu/GpuDevices.h"

#include <chrono>
#include <cstdint>

// Which OpenCL devices the program mines on, and how long a program build is polled. The program
// never changes either: it lists the GPUs of AMD platforms and polls once a second. Tests widen the
// selection to every platform and device type, so the processor device of a software platform is
// seen, and shorten the poll; nothing a user can set (option, variable, setting) reaches these.
namespace OpenCLSelection {

OpenCLDeviceFilter deviceFilter();
std::chrono::milliseconds buildPollInterval();
// Device memory a back end may plan with at most (no limit in the program); tests lower it so
// intensities sized by memory stay small on a processor device.
uint64_t usableMemoryCap();

// Test seams.
void widenForTests(bool wide);
void setBuildPollIntervalForTests(std::chrono::milliseconds interval);
void setUsableMemoryCapForTests(uint64_t bytes);

} // namespace OpenCLSelection
