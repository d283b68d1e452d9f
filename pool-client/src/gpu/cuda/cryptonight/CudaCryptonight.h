#pragma once

#include "gpu/cuda/nvid_ctx.h"

#include <cstddef>
#include <cstdint>

// The CryptoNight pipeline of one CUDA device record: device check and launch sizes, buffers,
// job upload, the set-up and final kernels around each round and the core launchers between.
// Runtime failures print the CUDA error line and throw std::runtime_error "[CUDA] Error: ...".

// 0 usable; 1 driver, count, index or properties failed; 2 device cannot be selected;
// 3 first allocation failed; 4 not enough free memory for even the reserve; 5 the build holds no
// code for the device's compute capability (see CudaArchitectures.h).
int cuda_get_deviceinfo(nvid_ctx* ctx);
int cuda_device_count();
int cuda_runtime_version();
int cuda_driver_version();

// Selects and configures the device and allocates the buffers: 1 ready, 0 device not selectable.
int cryptonight_gpu_init(nvid_ctx* ctx);
int cryptonight_extra_cpu_init(nvid_ctx* ctx, int32_t algorithm, size_t scratchpad);
void cryptonight_extra_cpu_set_data(nvid_ctx* ctx, const void* blob, size_t length);
void cryptonight_extra_cpu_prepare(nvid_ctx* ctx, uint32_t startNonce, int32_t algorithm);
// Up to ten nonces of the round whose hash lies below the target, made absolute.
void cryptonight_extra_cpu_final(nvid_ctx* ctx, uint32_t startNonce, uint64_t target, uint32_t* count, uint32_t* nonces,
                                 int32_t algorithm);
// Phases 1 to 3 of one round; the height matters only for CryptonightR.
void cryptonight_gpu_hash(nvid_ctx* ctx, int32_t algorithm, uint64_t height, uint32_t startNonce);

namespace CudaCryptonight {

// The buffers of a calibration record for its current launch size, and their release.
void allocate(nvid_ctx* ctx, size_t scratchpad);
void deallocate(nvid_ctx* ctx);

// Device input bytes; a longer blob is refused.
constexpr size_t kInputSize = 128;
constexpr uint32_t kMaxFound = 10;

} // namespace CudaCryptonight
