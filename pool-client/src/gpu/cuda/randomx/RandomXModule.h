#pragma once

#include "gpu/cuda/CudaRuntime.h"

// Launcher of the RandomX module: maps a launch of one of the Rx kernels to its instance and
// returns the runtime's last error after queueing it. Built only with the toolkit.
namespace RandomXModule {

int launch(const CudaLaunch& launch);

} // namespace RandomXModule
