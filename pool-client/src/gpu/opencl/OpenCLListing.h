#pragma once

#include <CL/cl.h>

#include <mutex>
#include <string>
#include <vector>

// OpenCL platforms and their devices, listed by one reader at a time whatever thread asks: a
// platform's library may crash when two threads make its first device query at once (the
// window's thread and the hardware report's, at start). Each list is read once per process:
// the loader reads its platforms once, and a platform's devices do not change while it runs.
namespace OpenCLListing {

// Held by every listing; a caller that queries what it listed may hold it too (it is recursive).
std::recursive_mutex& lock();

// Empty when there is no platform or the loader fails.
std::vector<cl_platform_id> platforms();
// The platform's devices of `type`; empty when it has none or the query fails.
std::vector<cl_device_id> devices(cl_platform_id platform, cl_device_type type);
// A text of the platform (CL_PLATFORM_NAME, CL_PLATFORM_VENDOR); false when the query fails.
bool platformText(cl_platform_id platform, cl_platform_info param, std::string& text);

} // namespace OpenCLListing
