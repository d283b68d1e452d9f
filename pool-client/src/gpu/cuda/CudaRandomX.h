#pragma once

#include "gpu/nvid_ctx.h"

#include <cstdint>

// The RandomX side of a CUDA device record, behind the back-end interface.
namespace CudaRandomX {

// Sets the batch size, the scratchpad size and the RandomX buffers of the record.
void prepare(nvid_ctx* ctx, const void* dataset, uint64_t length, uint32_t batch);
// One batch of `rx_batch_size` nonces from the start nonce; up to ten found nonces.
void hash(nvid_ctx* ctx, uint32_t startNonce, uint64_t target, uint32_t* count, uint32_t* nonces);

} // namespace CudaRandomX
