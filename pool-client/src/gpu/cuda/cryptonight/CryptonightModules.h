#pragma once

#include "gpu/cuda/CudaRuntime.h"

// Launchers of the two CryptoNight modules, each mapping a launch to its template instance and
// returning the runtime's last error after queueing it. Built only with the toolkit.
namespace CryptonightModules {

int launchCore(const CudaLaunch& launch);
int launchExtra(const CudaLaunch& launch);

} // namespace CryptonightModules
