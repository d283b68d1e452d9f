// The first CryptoNight module: scratchpad fill, main loops and fold back. Every kernel works
// on `threads` hashes (blocks x threads of the record); a phase runs as several launches, each
// doing part `partidx` of it.

#include "gpu/cuda/cryptonight/CryptonightKernelBodies.h"
#include "gpu/cuda/cryptonight/CryptonightLanes.h"
#include "gpu/cuda/cryptonight/CryptonightModules.h"
#include "gpu/cuda/CudaAlgorithm.h"

#include <cuda_runtime.h>

namespace {

// The AES tables in shared memory: the T-table lookups of a block are scattered.
__device__ inline void loadAesTable(uint32_t* table)
{
    for (uint32_t i = threadIdx.x; i < 1024; i += blockDim.x) {
        table[i] = d_t_fn.t[i];
    }
    __syncthreads();
}

__device__ inline uint32_t globalThread()
{
    return blockIdx.x * blockDim.x + threadIdx.x;
}

} // namespace

// 8 threads a hash, one 16-byte block of each line each.
template <uint32_t ITERATIONS, uint32_t WORDS>
__global__ void cryptonight_core_gpu_phase1(int threads, int bfactor, int partidx, uint32_t* long_state,
                                            uint32_t* ctx_state, uint32_t* ctx_key1)
{
    __shared__ uint32_t table[1024];
    loadAesTable(table);
    const uint32_t t = globalThread();
    if (t / 8 >= static_cast<uint32_t>(threads)) {
        return;
    }
    CnDevice::phase1Body<WORDS>(table, t / 8, t % 8, partidx, 1u << bfactor, long_state, ctx_state, ctx_key1);
}

// The group of one hash on the device: the thread's own lane. Gathers are warp shuffles among the
// group's lanes, or go through the group's four words of dynamic shared memory on devices below
// compute capability 3 (whose warps run in step, so the slots need no barrier).
template <uint32_t N> struct WarpGroup
{
    using LaneType = CnLanes::Lane<N>;
    LaneType lane;
    uint32_t mask = 0;
    volatile uint32_t* slots = nullptr;

    template <class F> __device__ void each(F f) { f(lane); }

    __device__ void gather(bool rotated)
    {
#if __CUDA_ARCH__ >= 300
#pragma unroll
        for (uint32_t i = 0; i < N; ++i) {
            const uint32_t from = CnLanes::gatherSource(lane.lane, i, N, rotated);
#pragma unroll
            for (uint32_t k = 0; k < LaneType::kWords; ++k) {
                lane.got[i].w[k] = __shfl_sync(mask, lane.put.w[k], from, N);
            }
        }
#else
        CnLanes::putSlot(slots, lane);
        CnLanes::takeSlots(slots, lane, rotated);
#endif
    }
};

// Part `partidx` of the main loop with `Threads` threads launched a hash, of which the first
// `Lanes` share the hash (the others have nothing to do).
template <uint32_t Threads, uint32_t Lanes, uint32_t ITERATIONS, uint32_t WORDS, uint32_t MASK, int BASE>
__device__ void phase2Lanes(uint32_t hashes, int bfactor, uint32_t* long_state, uint32_t* d_ctx_a, uint32_t* d_ctx_b,
                            uint32_t* d_ctx_state, uint32_t startNonce, uint32_t* d_input)
{
    __shared__ uint32_t table[1024];
    loadAesTable(table);
    extern __shared__ uint32_t exchange[];
    const uint32_t t = globalThread();
    const uint32_t sub = t % Threads;
    if (t / Threads >= hashes || sub >= Lanes) {
        return;
    }
    WarpGroup<Lanes> g;
    g.lane.lane = sub;
    g.mask = ((1u << Lanes) - 1) << ((threadIdx.x % 32) & ~(Threads - 1));
    g.slots = exchange + 4 * (threadIdx.x / Threads);
    CnLanes::phase2Part<ITERATIONS, WORDS, MASK, BASE>(g, table, t / Threads, bfactor, long_state, d_ctx_a, d_ctx_b,
                                                       d_ctx_state, startNonce, d_input);
}

ORVANTA_HD constexpr int loopBase(int base)
{
    return base == 2 ? 2 : base == 1 ? 1 : 0;
}

// The main loop, 4 threads a hash; base variant 2 splits a line in two halves only, and leaves
// two of the four idle.
template <uint32_t ITERATIONS, uint32_t WORDS, uint32_t MASK, quarz::Algorithm::Id ALGO, int BASE>
__global__ void cryptonight_core_gpu_phase2_quad(int threads, int bfactor, int partidx, uint32_t* long_state,
                                                 uint32_t* d_ctx_a, uint32_t* d_ctx_b, uint32_t* d_ctx_state,
                                                 uint32_t startNonce, uint32_t* d_input)
{
    constexpr int base = loopBase(BASE);
    phase2Lanes<4, base == 2 ? 2 : 4, ITERATIONS, WORDS, MASK, base>(
        static_cast<uint32_t>(threads), bfactor, long_state, d_ctx_a, d_ctx_b, d_ctx_state, startNonce, d_input);
}

// The main loop, 2 threads a hash, each with one half of every line.
template <uint32_t ITERATIONS, uint32_t WORDS, uint32_t MASK, quarz::Algorithm::Id ALGO>
__global__ void cryptonight_core_gpu_phase2_double(int threads, int bfactor, int partidx, uint32_t* long_state,
                                                   uint32_t* d_ctx_a, uint32_t* d_ctx_b, uint32_t* d_ctx_state,
                                                   uint32_t startNonce, uint32_t* d_input)
{
    constexpr int base = loopBase(CudaAlgorithm::baseVariant(ALGO));
    phase2Lanes<2, 2, ITERATIONS, WORDS, MASK, base>(static_cast<uint32_t>(threads), bfactor, long_state, d_ctx_a,
                                                     d_ctx_b, d_ctx_state, startNonce, d_input);
}

// 8 threads a hash; the heavy family folds in twice as many parts.
template <uint32_t ITERATIONS, uint32_t WORDS, quarz::Algorithm::Id ALGO>
__global__ void cryptonight_core_gpu_phase3(int threads, int bfactor, int partidx, const uint32_t* long_state,
                                            uint32_t* d_ctx_state, uint32_t* d_ctx_key2)
{
    __shared__ uint32_t table[1024];
    loadAesTable(table);
    const uint32_t t = globalThread();
    if (t / 8 >= static_cast<uint32_t>(threads)) {
        return;
    }
    const uint32_t parts = (CudaAlgorithm::family(ALGO) == 3 ? 2u : 1u) << bfactor;
    CnDevice::phase3Body<WORDS>(table, t / 8, t % 8, partidx, parts, long_state, d_ctx_state, d_ctx_key2);
}

namespace quarz {
namespace cn_gpu {

// One block of 32 threads a hash; the first eight fill one 16-byte column of every line.
template <uint32_t MEMORY>
__global__ void cn_explode_gpu(const uint32_t* input, uint32_t* output)
{
    __shared__ uint32_t table[1024];
    loadAesTable(table);
    const uint32_t hash = blockIdx.x;
    const uint32_t sub = threadIdx.x;
    if (sub >= 8) {
        return;
    }
    const uint32_t* state = input + CnDevice::kStateWords * hash;
    uint32_t keys[40];
    CnDevice::aesExpandKey(d_sub_byte.s, state, keys);
    uint32_t* pad = output + static_cast<uint64_t>(MEMORY / 4) * hash;
    uint32_t x[4] = {state[16 + 4 * sub], state[17 + 4 * sub], state[18 + 4 * sub], state[19 + 4 * sub]};
    for (uint32_t line = 0; line < MEMORY / 128; ++line) {
        CnDevice::aesTenRounds(table, x, keys);
        for (int i = 0; i < 4; ++i) {
            pad[line * CnDevice::kLineWords + 4 * sub + i] = x[i];
        }
    }
}

// The CN-GPU main loop, launched with 16 threads a hash. It runs the variant-0 loop over CN-GPU's
// sizes, whose 16-byte values split four ways at most: the first four threads share it.
template <uint32_t ITERATIONS, uint32_t MEMORY>
__global__ void cryptonight_core_gpu_phase2_gpu(uint32_t* spad_state, uint32_t* lpad_in, int bfactor, int partidx,
                                                uint32_t* roundVs, uint32_t* roundS)
{
    phase2Lanes<16, 4, ITERATIONS, MEMORY / 4, MEMORY - 16, 0>(gridDim.x * blockDim.x / 16, bfactor, lpad_in, roundVs,
                                                               roundS, spad_state, 0, nullptr);
}

} // namespace cn_gpu
} // namespace quarz

namespace {

using Id = quarz::Algorithm::Id;

template <int32_t N>
cudaError_t launchNumber(const CudaLaunch& l)
{
    constexpr uint32_t iterations = CudaAlgorithm::iterations(N);
    constexpr uint32_t words = CudaAlgorithm::words(N);
    constexpr uint32_t mask = CudaAlgorithm::mask(N);
    constexpr Id algorithm = static_cast<Id>(N);
    constexpr int base = CudaAlgorithm::baseVariant(N);
    const auto& b = l.buffers;
    switch (l.kernel) {
    case CudaKernel::Phase1:
        cryptonight_core_gpu_phase1<iterations, words>
            <<<l.grid, l.block, l.sharedBytes>>>(l.threads, l.split, l.part, b[0], b[1], b[2]);
        break;
    case CudaKernel::Phase2Quad:
        cryptonight_core_gpu_phase2_quad<iterations, words, mask, algorithm, base>
            <<<l.grid, l.block, l.sharedBytes>>>(l.threads, l.split, l.part, b[0], b[1], b[2], b[3], l.startNonce, b[4]);
        break;
    case CudaKernel::Phase2Double:
        cryptonight_core_gpu_phase2_double<iterations, words, mask, algorithm>
            <<<l.grid, l.block, l.sharedBytes>>>(l.threads, l.split, l.part, b[0], b[1], b[2], b[3], l.startNonce, b[4]);
        break;
    case CudaKernel::Phase3:
        cryptonight_core_gpu_phase3<iterations, words, algorithm>
            <<<l.grid, l.block, l.sharedBytes>>>(l.threads, l.split, l.part, b[0], b[1], b[2]);
        break;
    default:
        return cudaErrorInvalidValue;
    }
    return cudaGetLastError();
}

cudaError_t launchCnGpu(const CudaLaunch& l)
{
    const auto& b = l.buffers;
    switch (l.kernel) {
    case CudaKernel::CnGpuExplode:
        quarz::cn_gpu::cn_explode_gpu<2097152><<<l.grid, l.block, l.sharedBytes>>>(b[0], b[1]);
        break;
    case CudaKernel::CnGpuPhase2:
        quarz::cn_gpu::cryptonight_core_gpu_phase2_gpu<49152, 2097152>
            <<<l.grid, l.block, l.sharedBytes>>>(b[0], b[1], l.split, l.part, b[2], b[3]);
        break;
    case CudaKernel::CnGpuPhase3:
        cryptonight_core_gpu_phase3<49152, 524288, quarz::Algorithm::Heavy>
            <<<l.grid, l.block, l.sharedBytes>>>(l.threads, l.split, l.part, b[0], b[1], b[2]);
        break;
    default:
        return cudaErrorInvalidValue;
    }
    return cudaGetLastError();
}

} // namespace

namespace CryptonightModules {

int launchCore(const CudaLaunch& l)
{
    switch (l.algorithm) {
    case 0:
        return launchNumber<0>(l);
    case 1:
        return launchNumber<1>(l);
    case 2:
        return launchNumber<2>(l);
    case 3:
        return launchNumber<3>(l);
    case 4:
        return launchNumber<4>(l);
    case 5:
        return launchNumber<5>(l);
    case 6:
        return launchNumber<6>(l);
    case 7:
        return launchNumber<7>(l);
    case 8:
        return launchNumber<8>(l);
    case 9:
        return launchNumber<9>(l);
    case 10:
        return launchNumber<10>(l);
    case 11:
        return launchCnGpu(l);
    case 12:
        return launchNumber<12>(l);
    case 13:
        return launchNumber<13>(l);
    case 14:
        return launchNumber<14>(l);
    case 15:
        return launchNumber<15>(l);
    case 16:
        return launchNumber<16>(l);
    case 17:
        return launchNumber<17>(l);
    default:
        return cudaErrorInvalidValue;
    }
}

} // namespace CryptonightModules
