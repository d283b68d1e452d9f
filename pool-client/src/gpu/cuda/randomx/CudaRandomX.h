#pragma once

#include "gpu/cuda/nvid_ctx.h"

#include <cstdint>

// The RandomX side of a CUDA device record, behind the back-end interface.
namespace CudaRandomX {

constexpr uint32_t kHashBytes = 64;
constexpr uint32_t kEntropyBytes = 2688;
constexpr uint32_t kVmStateBytes = 2560;
constexpr uint32_t kPrograms = 8;
constexpr uint32_t kIterations = 2048;
constexpr uint32_t kFoundWords = 10;

// Scratchpad bytes a hash of the algorithm number takes in `d_long_state`.
uint64_t scratchpadPerHash(int32_t algorithm);

// Sets the batch size, the scratchpad size and the RandomX buffers of the record.
void prepare(nvid_ctx* ctx, const void* dataset, uint64_t length, uint32_t batch);
// One batch of `rx_batch_size` nonces from the start nonce; up to ten found nonces.
void hash(nvid_ctx* ctx, uint32_t startNonce, uint64_t target, uint32_t* count, uint32_t* nonces);

// Turns the device's result block (count, then batch positions) into at most nine nonces in place.
void foundNonces(uint32_t startNonce, uint32_t* count, uint32_t* block);

} // namespace CudaRandomX
