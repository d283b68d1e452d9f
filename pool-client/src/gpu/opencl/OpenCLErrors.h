#pragma once

#include <cstdint>
#include <string>

// The symbolic name of an OpenCL error code as the platform headers spell it ("CL_SUCCESS",
// "CL_INVALID_VALUE", ...); "UNKNOWN_ERROR" for codes no OpenCL 2.0 header assigns. Every OpenCL
// back end names its errors with this.
std::string openclErrorName(int32_t code);

// Writes "Error in func <operation> line <line><rest>" and a line end to the standard error stream.
void printOpenCLError(const char* operation, int line, const std::string& rest);
