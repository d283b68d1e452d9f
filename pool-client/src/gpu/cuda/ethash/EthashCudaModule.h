#pragma once

#include "gpu/cuda/CudaRuntime.h"

// The Ethash module's host side: launches mapped to their kernels, and writes of its constant
// symbols. Built only with the toolkit.
namespace EthashCuda {

int launchKernel(const CudaLaunch& launch);
int copySymbol(EthashSymbol symbol, const void* data, size_t bytes);

} // namespace EthashCuda
