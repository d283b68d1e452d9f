#include "gpu/cuda/CudaRandomX.h"

#include <stdexcept>

// No RandomX device code is built yet: the interface reports it like any other device failure.
namespace CudaRandomX {

void prepare(nvid_ctx*, const void*, uint64_t, uint32_t)
{
    throw std::runtime_error("RandomX is not available on CUDA devices in this build");
}

void hash(nvid_ctx*, uint32_t, uint64_t, uint32_t*, uint32_t*)
{
    throw std::runtime_error("RandomX is not available on CUDA devices in this build");
}

} // namespace CudaRandomX
