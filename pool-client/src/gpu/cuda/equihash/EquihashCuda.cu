// Equihash (200,9) on CUDA devices: Wagner's algorithm in nine collision rounds over bucketed
// tables, one block per bucket.

#include "gpu/cuda/equihash/EqCudaContext.h"

#include <cuda_runtime.h>

using namespace EqCuda;

__constant__ uint64_t blake_iv[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

namespace {

constexpr uint32_t kNoSlot = 0xffffffffu;

template <uint32_t RB, uint32_t SM>
__device__ uint32_t* refs(equi<RB, SM>* eq, uint32_t r)
{
    return reinterpret_cast<uint32_t*>(eq->work) + size_t(r) * equi<RB, SM>::kTableSlots;
}

// Table r's hash words: the two areas alternate.
template <uint32_t RB, uint32_t SM>
__device__ uint32_t* hashes(equi<RB, SM>* eq, uint32_t r)
{
    return reinterpret_cast<uint32_t*>(eq->work + equi<RB, SM>::kRefsBytes + (r & 1) * equi<RB, SM>::kHashAreaBytes);
}

template <uint32_t RB, uint32_t SM>
__device__ uint32_t* counters(equi<RB, SM>* eq, uint32_t r)
{
    return eq->counters + size_t(r) * equi<RB, SM>::kBuckets;
}

template <uint32_t RB, uint32_t SM>
__device__ void loadHash(equi<RB, SM>* eq, uint32_t r, uint32_t bucket, uint32_t slot, uint32_t* w)
{
    const uint32_t* src = hashes(eq, r) + (size_t(bucket) * SM + slot) * kMaxHashWords;
    for (uint32_t i = 0; i <= kMaxHashWords; ++i)
        w[i] = i < hashWords(r) ? src[i] : 0;
}

template <uint32_t RB, uint32_t SM>
__device__ void storeEntry(equi<RB, SM>* eq, uint32_t r, uint32_t bucket, uint32_t ref, const uint32_t* x,
                           uint32_t shift)
{
    const uint32_t slot = atomicAdd(counters(eq, r) + bucket, 1u);
    if (slot >= SM)
        return;
    refs(eq, r)[size_t(bucket) * SM + slot] = ref;
    uint32_t* dst = hashes(eq, r) + (size_t(bucket) * SM + slot) * kMaxHashWords;
    for (uint32_t i = 0; i < hashWords(r); ++i)
        dst[i] = shiftedWord(x, i, shift);
}

} // namespace

// One BLAKE2b per thread: hashes 2g and 2g + 1 into the buckets of table 0. `first` offsets g.
template <uint32_t RB, uint32_t SM, typename PACKER>
__global__ void digit_first(equi<RB, SM>* eq, uint32_t first)
{
    const uint32_t g = blockIdx.x * blockDim.x + threadIdx.x + first;
    if (g >= kInputs / 2)
        return;
    uint32_t digest[14];
    blakeDigest(eq->blake_h, blake_iv, g, digest);
    for (uint32_t which = 0; which < 2; ++which) {
        uint32_t w[kMaxHashWords + 1];
        firstTableWords(digest, which, w);
        storeEntry(eq, 0, hashBits(w, 0, equi<RB, SM>::kBucketBits), 2 * g + which, w, 0);
    }
}

// Collision round R from table R-1 to table R, a block per bucket. Entries of a bucket are
// chained by their bin (the digit's last RB bits) in shared memory (1 << SSM links), the pairs
// listed (at most MAXPAIRS) and then combined by all threads.
template <uint32_t RB, uint32_t SM, int SSM, typename PACKER, uint32_t MAXPAIRS, uint32_t R>
__device__ void collisionRound(equi<RB, SM>* eq)
{
    static_assert((1u << SSM) >= SM, "a link per slot");
    constexpr uint32_t kBins = 1u << RB;
    constexpr uint32_t kBucketBits = equi<RB, SM>::kBucketBits;
    __shared__ uint32_t heads[kBins];
    __shared__ uint16_t next[1u << SSM];
    __shared__ uint32_t pairs[MAXPAIRS];
    __shared__ uint32_t pairCount;
    const uint32_t shift = tableStart(R) - tableStart(R - 1);
    for (uint32_t bucket = blockIdx.x; bucket < equi<RB, SM>::kBuckets; bucket += gridDim.x) {
        for (uint32_t i = threadIdx.x; i < kBins; i += blockDim.x)
            heads[i] = kNoSlot;
        if (threadIdx.x == 0)
            pairCount = 0;
        __syncthreads();
        const uint32_t count = min(counters(eq, R - 1)[bucket], SM);
        uint32_t a[kMaxHashWords + 1], b[kMaxHashWords + 1], x[kMaxHashWords + 1];
        for (uint32_t s = threadIdx.x; s < count; s += blockDim.x) {
            loadHash(eq, R - 1, bucket, s, a);
            const uint32_t bin = hashBits(a, digitBit(R - 1) + kBucketBits, RB);
            next[s] = static_cast<uint16_t>(atomicExch(heads + bin, s));
        }
        __syncthreads();
        for (uint32_t s = threadIdx.x; s < count; s += blockDim.x) {
            for (uint32_t t = next[s]; t != 0xffffu; t = next[t]) {
                const uint32_t p = atomicAdd(&pairCount, 1u);
                if (p < MAXPAIRS)
                    pairs[p] = (s << 16) | t;
            }
        }
        __syncthreads();
        const uint32_t found = min(pairCount, MAXPAIRS);
        for (uint32_t p = threadIdx.x; p < found; p += blockDim.x) {
            const uint32_t s = pairs[p] >> 16, t = pairs[p] & 0xffff;
            loadHash(eq, R - 1, bucket, s, a);
            loadHash(eq, R - 1, bucket, t, b);
            uint32_t to;
            if (!collide<kBucketBits>(R, a, b, x, to))
                continue;
            storeEntry(eq, R, to, bucket * PACKER::template pairs<SM>() + PACKER::template pack<SM>(s, t), x, shift);
        }
        __syncthreads();
    }
}

template <uint32_t RB, uint32_t SM, int SSM, typename PACKER, uint32_t MAXPAIRS, uint32_t THREADS>
__global__ void __launch_bounds__(THREADS) digit_1(equi<RB, SM>* eq)
{
    collisionRound<RB, SM, SSM, PACKER, MAXPAIRS, 1>(eq);
}

#define EQ_MIDDLE_DIGIT(N) \
    template <uint32_t RB, uint32_t SM, int SSM, typename PACKER, uint32_t MAXPAIRS, uint32_t THREADS> \
    __global__ void __launch_bounds__(THREADS) digit_##N(equi<RB, SM>* eq) \
    { \
        collisionRound<RB, SM, SSM, PACKER, MAXPAIRS, N>(eq); \
    }
EQ_MIDDLE_DIGIT(2)
EQ_MIDDLE_DIGIT(3)
EQ_MIDDLE_DIGIT(4)
EQ_MIDDLE_DIGIT(5)

#define EQ_LATE_DIGIT(N) \
    template <uint32_t RB, uint32_t SM, int SSM, typename PACKER, uint32_t MAXPAIRS> \
    __global__ void digit_##N(equi<RB, SM>* eq) \
    { \
        collisionRound<RB, SM, SSM, PACKER, MAXPAIRS, N>(eq); \
    }
EQ_LATE_DIGIT(6)
EQ_LATE_DIGIT(7)
EQ_LATE_DIGIT(8)

// The last digit with the duplicate check: table 8 entries of one bucket equal in all their kept
// bits are candidates (at most PERBUCKET from a bucket, MAXCANDS a block); each is expanded
// through the references to its 2^LOG indices, FANOUT children a node, INDICES_PER_THREAD a
// thread, and kept only when no index repeats.
template <uint32_t RB, uint32_t SM, int LOG, uint32_t FANOUT, typename PACKER, uint32_t MAXCANDS,
          uint32_t PERBUCKET, uint32_t INDICES_PER_THREAD>
__global__ void digit_last_wdc(equi<RB, SM>* eq)
{
    static_assert(FANOUT == 2 && (1u << LOG) == kSolutionIndices, "binary trees of 512 leaves");
    // Launched with 128 threads: each expands at most this many nodes of a level.
    constexpr uint32_t kNodesPerThread = INDICES_PER_THREAD / FANOUT;
    static_assert(128 * INDICES_PER_THREAD == kSolutionIndices, "a block of 128 threads covers a solution");
    constexpr uint32_t kBins = 1u << RB;
    constexpr uint32_t kBucketBits = equi<RB, SM>::kBucketBits;
    constexpr uint32_t kLast = kRounds - 1;
    __shared__ uint32_t heads[kBins];
    __shared__ uint16_t next[SM];
    __shared__ uint32_t candidates[MAXCANDS];
    __shared__ uint32_t candidateCount;
    __shared__ uint32_t tree[kSolutionIndices];
    __shared__ uint32_t sorted[kSolutionIndices];
    __shared__ uint32_t repeated;
    __shared__ uint32_t target;
    for (uint32_t bucket = blockIdx.x; bucket < equi<RB, SM>::kBuckets; bucket += gridDim.x) {
        for (uint32_t i = threadIdx.x; i < kBins; i += blockDim.x)
            heads[i] = kNoSlot;
        if (threadIdx.x == 0)
            candidateCount = 0;
        __syncthreads();
        const uint32_t count = min(counters(eq, kLast)[bucket], SM);
        uint32_t a[kMaxHashWords + 1], b[kMaxHashWords + 1];
        for (uint32_t s = threadIdx.x; s < count; s += blockDim.x) {
            loadHash(eq, kLast, bucket, s, a);
            next[s] = static_cast<uint16_t>(atomicExch(heads + hashBits(a, digitBit(kLast) + kBucketBits, RB), s));
        }
        __syncthreads();
        for (uint32_t s = threadIdx.x; s < count; s += blockDim.x) {
            loadHash(eq, kLast, bucket, s, a);
            for (uint32_t t = next[s]; t != 0xffffu; t = next[t]) {
                loadHash(eq, kLast, bucket, t, b);
                bool equal = true;
                for (uint32_t i = 0; i < hashWords(kLast); ++i)
                    equal = equal && a[i] == b[i];
                if (!equal)
                    continue;
                const uint32_t c = atomicAdd(&candidateCount, 1u);
                if (c < MAXCANDS && c < PERBUCKET)
                    candidates[c] = (s << 16) | t;
            }
        }
        __syncthreads();
        const uint32_t found = min(min(candidateCount, MAXCANDS), PERBUCKET);
        for (uint32_t c = 0; c < found; ++c) {
            if (threadIdx.x == 0) {
                tree[0] = bucket * SM + (candidates[c] >> 16);
                tree[1] = bucket * SM + (candidates[c] & 0xffff);
                repeated = 0;
            }
            __syncthreads();
            for (uint32_t r = kLast, n = 2; r >= 1; --r, n *= FANOUT) {
                uint32_t children[kNodesPerThread][FANOUT] = {};
                for (uint32_t j = 0; j < kNodesPerThread; ++j) {
                    const uint32_t k = threadIdx.x + j * blockDim.x;
                    if (k >= n)
                        continue;
                    const uint32_t ref = refs(eq, r)[tree[k]];
                    const uint32_t from = ref / PACKER::template pairs<SM>();
                    uint32_t s0, s1;
                    PACKER::template unpack<SM>(ref % PACKER::template pairs<SM>(), s0, s1);
                    children[j][0] = from * SM + s0;
                    children[j][1] = from * SM + s1;
                }
                __syncthreads();
                for (uint32_t j = 0; j < kNodesPerThread; ++j) {
                    const uint32_t k = threadIdx.x + j * blockDim.x;
                    if (k < n) {
                        tree[FANOUT * k] = children[j][0];
                        tree[FANOUT * k + 1] = children[j][1];
                    }
                }
                __syncthreads();
            }
            for (uint32_t i = threadIdx.x; i < kSolutionIndices; i += blockDim.x) {
                tree[i] = refs(eq, 0)[tree[i]];
                sorted[i] = tree[i];
            }
            __syncthreads();
            // Bitonic sort of a copy; equal neighbours then mean a repeated index.
            for (uint32_t k = 2; k <= kSolutionIndices; k <<= 1) {
                for (uint32_t j = k >> 1; j > 0; j >>= 1) {
                    for (uint32_t t = threadIdx.x; t < kSolutionIndices / 2; t += blockDim.x) {
                        const uint32_t i = (t / j) * 2 * j + (t % j);
                        const uint32_t x = sorted[i], y = sorted[i + j];
                        if ((x > y) == ((i & k) == 0)) {
                            sorted[i] = y;
                            sorted[i + j] = x;
                        }
                    }
                    __syncthreads();
                }
            }
            for (uint32_t i = threadIdx.x; i + 1 < kSolutionIndices; i += blockDim.x)
                if (sorted[i] == sorted[i + 1])
                    repeated = 1;
            __syncthreads();
            if (!repeated) {
                if (threadIdx.x == 0)
                    target = atomicAdd(&eq->nsols, 1u);
                __syncthreads();
                if (target < kSolutionSlots)
                    for (uint32_t i = threadIdx.x; i < kSolutionIndices; i += blockDim.x)
                        eq->sols[target][i] = tree[i];
            }
            __syncthreads();
        }
        // Every thread has read this bucket's candidate count before the next bucket resets it.
        __syncthreads();
    }
}

namespace {

// Pair-list capacities of one form.
template <uint32_t RB>
struct Pairs;
template <>
struct Pairs<9> {
    static constexpr uint32_t early = 2048, late = 1536;
};
template <>
struct Pairs<7> {
    static constexpr uint32_t early = 512, late = 384;
};

template <uint32_t RB, uint32_t SM, uint32_t THREADS, typename PACKER>
void launchForm(const CudaLaunch& l)
{
    auto* eq = reinterpret_cast<equi<RB, SM>*>(l.buffers[0]);
    const dim3 grid(l.grid), block(l.block);
    switch (l.kernel) {
    case CudaKernel::EquihashFirst:
        digit_first<RB, SM, PACKER><<<grid, block>>>(eq, 0);
        break;
    case CudaKernel::EquihashLast:
        digit_last_wdc<RB, SM, 9, 2u, PACKER, 64u, 8u, 4u><<<grid, block>>>(eq);
        break;
    default:
        switch (l.part) {
        case 1: digit_1<RB, SM, 12, PACKER, Pairs<RB>::early, 512u><<<grid, block>>>(eq); break;
        case 2: digit_2<RB, SM, 12, PACKER, Pairs<RB>::early, THREADS><<<grid, block>>>(eq); break;
        case 3: digit_3<RB, SM, 12, PACKER, Pairs<RB>::early, THREADS><<<grid, block>>>(eq); break;
        case 4: digit_4<RB, SM, 12, PACKER, Pairs<RB>::early, THREADS><<<grid, block>>>(eq); break;
        case 5: digit_5<RB, SM, 12, PACKER, Pairs<RB>::early, THREADS><<<grid, block>>>(eq); break;
        case 6: digit_6<RB, SM, 11, PACKER, Pairs<RB>::late><<<grid, block>>>(eq); break;
        case 7: digit_7<RB, SM, 11, PACKER, Pairs<RB>::late><<<grid, block>>>(eq); break;
        default: digit_8<RB, SM, 11, PACKER, Pairs<RB>::late><<<grid, block>>>(eq); break;
        }
    }
}

} // namespace

int EqCuda::launchKernel(const CudaLaunch& launch)
{
    if (launch.algorithm == 0)
        launchForm<9u, 1248u, 640u, packer_cantor>(launch);
    else
        launchForm<7u, 640u, 512u, packer_default>(launch);
    return cudaGetLastError();
}
