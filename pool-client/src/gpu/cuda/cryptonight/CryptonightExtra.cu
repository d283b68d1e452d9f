// The second CryptoNight module: the set-up and final kernels of a round, one thread a hash.

#include "gpu/cuda/cryptonight/CryptonightKernelBodies.h"
#include "gpu/cuda/cryptonight/CryptonightModules.h"
#include "gpu/cuda/CudaAlgorithm.h"

#include <cuda_runtime.h>

template <quarz::Algorithm::Id ALGO>
__global__ void cryptonight_extra_gpu_prepare(int threads, uint32_t* d_input, uint32_t len, uint32_t startNonce,
                                              uint32_t* d_ctx_state, uint32_t* d_ctx_state2, uint32_t* d_ctx_a,
                                              uint32_t* d_ctx_b, uint32_t* d_ctx_key1, uint32_t* d_ctx_key2)
{
    const uint32_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= static_cast<uint32_t>(threads)) {
        return;
    }
    CnDevice::prepareBody<static_cast<int>(ALGO)>(t, threads, d_input, len, startNonce, d_ctx_state, d_ctx_state2,
                                                  d_ctx_a, d_ctx_b, d_ctx_key1, d_ctx_key2);
}

namespace {

__device__ inline void recordFound(uint32_t t, uint32_t* d_res_count, uint32_t* d_res_nonce)
{
    const uint32_t slot = atomicAdd(d_res_count, 1);
    if (slot < 10) {
        d_res_nonce[slot] = t;
    }
}

} // namespace

template <quarz::Algorithm::Id ALGO>
__global__ void cryptonight_extra_gpu_final(int threads, uint64_t target, uint32_t* d_res_count,
                                            uint32_t* d_res_nonce, uint32_t* d_ctx_state, uint32_t* d_ctx_key2)
{
    const uint32_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= static_cast<uint32_t>(threads)) {
        return;
    }
    uint8_t hash[32];
    if (CnDevice::finalBody(t, target, d_ctx_state, hash)) {
        recordFound(t, d_res_count, d_res_nonce);
    }
}

template <quarz::Algorithm::Id ALGO>
__global__ void cryptonight_gpu_extra_gpu_final(int threads, uint64_t target, uint32_t* d_res_count,
                                                uint32_t* d_res_nonce, uint32_t* d_ctx_state, uint32_t* d_ctx_key2)
{
    const uint32_t t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t >= static_cast<uint32_t>(threads)) {
        return;
    }
    uint8_t hash[32];
    if (CnDevice::cnGpuFinalBody(d_t_fn.t, t, target, d_ctx_state, d_ctx_key2, hash)) {
        recordFound(t, d_res_count, d_res_nonce);
    }
}

namespace CryptonightModules {

int launchExtra(const CudaLaunch& l)
{
    using Id = quarz::Algorithm::Id;
    const auto& b = l.buffers;
    switch (l.kernel) {
    case CudaKernel::Prepare:
        switch (l.algorithm) {
        case Id::CryptoNight0:
            cryptonight_extra_gpu_prepare<Id::CryptoNight0><<<l.grid, l.block>>>(
                l.threads, b[0], l.inputLength, l.startNonce, b[1], b[2], b[3], b[4], b[5], b[6]);
            break;
        case Id::CryptoNight2:
            cryptonight_extra_gpu_prepare<Id::CryptoNight2><<<l.grid, l.block>>>(
                l.threads, b[0], l.inputLength, l.startNonce, b[1], b[2], b[3], b[4], b[5], b[6]);
            break;
        case Id::CryptonightR:
            cryptonight_extra_gpu_prepare<Id::CryptonightR><<<l.grid, l.block>>>(
                l.threads, b[0], l.inputLength, l.startNonce, b[1], b[2], b[3], b[4], b[5], b[6]);
            break;
        case Id::Heavy:
            cryptonight_extra_gpu_prepare<Id::Heavy><<<l.grid, l.block>>>(
                l.threads, b[0], l.inputLength, l.startNonce, b[1], b[2], b[3], b[4], b[5], b[6]);
            break;
        default:
            return cudaErrorInvalidValue;
        }
        break;
    case CudaKernel::Final:
        if (l.algorithm == Id::Heavy) {
            cryptonight_extra_gpu_final<Id::Heavy><<<l.grid, l.block>>>(l.threads, l.target, b[0], b[1], b[2], b[3]);
        } else {
            cryptonight_extra_gpu_final<Id::CryptoNight0>
                <<<l.grid, l.block>>>(l.threads, l.target, b[0], b[1], b[2], b[3]);
        }
        break;
    case CudaKernel::CnGpuFinal:
        cryptonight_gpu_extra_gpu_final<Id::CnGpu><<<l.grid, l.block>>>(l.threads, l.target, b[0], b[1], b[2], b[3]);
        break;
    default:
        return cudaErrorInvalidValue;
    }
    return cudaGetLastError();
}

} // namespace CryptonightModules
