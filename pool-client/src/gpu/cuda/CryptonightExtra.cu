// The second CryptoNight module: the set-up and final kernels of a round.

#include "gpu/cuda/CryptonightModules.h"

#include <cuda_runtime.h>

namespace CryptonightModules {

int launchExtra(const CudaLaunch&)
{
    return cudaErrorNotSupported;
}

} // namespace CryptonightModules
