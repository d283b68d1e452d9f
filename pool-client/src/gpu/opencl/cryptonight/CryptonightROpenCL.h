#pragma once

#include "gpu/opencl/cryptonight/GpuContext.h"

#include <CL/cl.h>

#include <cstdint>
#include <string>

// CryptonightR programs for OpenCL devices: one program per block height and device, built on
// first use and kept in a process-wide cache. Entries belong to the OpenCL context they were
// built in (a restart makes new contexts) and are dropped with it.
namespace cn_opencl {

// The height's program for the context's device, owned by the cache (the caller retains what it
// keeps); null on failure. `oldKernel`, when not null, is released when a program must be built.
cl_program CryptonightR_get_program(GpuContext* context, int variant, uint64_t height, bool background,
                                    cl_kernel oldKernel);

// Drops every cached program built in `context`; called before the context is released.
void forgetContext(cl_context context);

// The source and options a context's program of `height` is built from, and its cache key.
std::string programSource(uint64_t height);
std::string programOptions(const GpuContext& context);
std::string programKey(const std::string& source, const std::string& options, const std::string& boardName);

// Cached programs right now (tests).
size_t cachedPrograms();

} // namespace cn_opencl
