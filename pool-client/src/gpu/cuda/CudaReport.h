#pragma once

#include "gpu/cuda/CudaRuntime.h"

#include <string>

// The CUDA error line on the standard error stream, then the error itself:
//   [CUDA] Error gpu <device>: <<function>>:<line> "<text>"   and   "[CUDA] Error: <text>".
namespace CudaReport {

[[noreturn]] void fail(int device, const char* function, int line, const std::string& text);

// Fails with the runtime's text unless `error` is 0.
void check(CudaRuntime::Error error, int device, const char* function, int line);

// The driver's text for a result, "unknown error" when it gives none.
std::string driverErrorText(int result);

// Fails with the driver's text unless `result` is 0.
void checkDriver(int result, int device, const char* function, int line);

} // namespace CudaReport
