// The first CryptoNight module: scratchpad fill, main loops and fold back.

#include "gpu/cuda/CryptonightModules.h"

#include <cuda_runtime.h>

namespace CryptonightModules {

int launchCore(const CudaLaunch&)
{
    return cudaErrorNotSupported;
}

} // namespace CryptonightModules
