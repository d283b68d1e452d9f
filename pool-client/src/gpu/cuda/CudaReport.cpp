#include "gpu/cuda/CudaReport.h"

#include "gpu/cuda/CudaLibraryLoader.h"

#include <cstdio>
#include <stdexcept>

namespace CudaReport {

void fail(int device, const char* function, int line, const std::string& text)
{
    std::fprintf(stderr, "[CUDA] Error gpu %d: <%s>:%d \"%s\"\n", device, function, line, text.c_str());
    throw std::runtime_error("[CUDA] Error: " + text);
}

void check(CudaRuntime::Error error, int device, const char* function, int line)
{
    if (error != 0) {
        fail(device, function, line, CudaRuntime::instance().errorString(error));
    }
}

std::string driverErrorText(int result)
{
    const char* text = nullptr;
    CudaRuntime::instance().driver().cuGetErrorString(result, &text);
    return text != nullptr ? text : "unknown error";
}

void checkDriver(int result, int device, const char* function, int line)
{
    if (result != 0) {
        fail(device, function, line, driverErrorText(result));
    }
}

} // namespace CudaReport
