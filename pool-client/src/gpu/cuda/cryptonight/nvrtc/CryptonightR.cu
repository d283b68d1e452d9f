// CryptonightR main loop of one block height, compiled at run time. The host puts the height's
// random-math lines at the include marker inside the loop (one statement per line on r0 to r8).
// No headers: NVRTC gets this text alone. Two threads share a hash: each loads, encrypts and
// stores one 64-bit half of every scratchpad line, and they hand each other the halves the other
// needs through warp shuffles (shared memory below compute capability 3); the random math and
// the multiply run in both. The records behind the pointers are those the core module's prepare
// and phase-3 kernels read and write: a in d_ctx_a (4 words a hash), b, the previous b and r0 to
// r3 in d_ctx_b (16 words a hash).
//
// A step is a row of stages: `g.each(f)` runs f on the group's lanes (on the device, the thread's
// own), `g.gather(rotated)` hands both lanes the halves they put, lane 0's first or (rotated) the
// lane's own first. The stages capture by value, so what a lane carries lives in its Lane; the
// processor tests run the same stages with both lanes in lockstep.

#define VARIANT_4 13
#define ITERATIONS 524288
#define MEM 2097152
#define MASK 0x1FFFF0

#if defined(VARIANT) && VARIANT != VARIANT_4
#error "this program is the CryptonightR main loop only"
#endif

namespace cnr {

typedef unsigned int u32;
typedef unsigned long long u64;

// clang-format off
__constant__ unsigned char sbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16,
};
// clang-format on

// AES round tables (four byte rotations of one column table) in shared memory.
__device__ __forceinline__ void loadTable(u32* table)
{
    for (u32 i = threadIdx.x; i < 256; i += blockDim.x) {
        const u32 s = sbox[i];
        const u32 d = ((s << 1) ^ ((s & 0x80) != 0 ? 0x1B : 0)) & 0xFF;
        const u32 t0 = d | (s << 8) | (s << 16) | ((d ^ s) << 24);
        table[i] = t0;
        table[256 + i] = (t0 << 8) | (t0 >> 24);
        table[512 + i] = (t0 << 16) | (t0 >> 16);
        table[768 + i] = (t0 << 24) | (t0 >> 8);
    }
    __syncthreads();
}

__device__ __forceinline__ u64 load64(const u32* p)
{
    return (u64)p[0] | ((u64)p[1] << 32);
}

__device__ __forceinline__ void store64(u32* p, u64 v)
{
    p[0] = (u32)v;
    p[1] = (u32)(v >> 32);
}

// What one lane of a hash carries: the loop values whole, and its part of the step in flight.
struct Lane
{
    typedef u64 SlotWord;
    static const u32 kLanes = 2;
    static const u32 kSlotWords = 2;

    u32 lane;
    u64 a[2], b0[2], b1[2];
    unsigned int r[4];
    u64 aStart[2]; // a as the step found it
    u32 j, k; // 16-byte line indexes of the step
    u64 c[2], d[2];
    u64 put; // the lane's half, handed over at the next gather
    u64 got[2]; // after a gather: lane 0's and lane 1's halves, or the own one first when rotated
};

// The shared-memory exchange (devices without warp shuffles, and the processor harness).
__device__ __forceinline__ void putSlot(volatile u64* slots, const Lane& l)
{
    slots[l.lane] = l.put;
}

__device__ __forceinline__ void takeSlots(const volatile u64* slots, Lane& l, bool rotated)
{
    const u32 first = rotated ? l.lane : 0;
    l.got[0] = slots[first];
    l.got[1] = slots[first ^ 1];
}

__device__ __forceinline__ u64 halfOf(const u64* v, u32 h)
{
    return h != 0 ? v[1] : v[0];
}

// The lane's half of the AES round over the line gathered rotated, under the key half: columns
// 2h and 2h + 1, whose inputs start at word 2h.
__device__ __forceinline__ u64 aesHalf(const u32* t, const Lane& l, u64 key)
{
    const u64 mine = l.got[0], other = l.got[1];
    const u32 w0 = (u32)mine, w1 = (u32)(mine >> 32), w2 = (u32)other, w3 = (u32)(other >> 32);
    const u32 o0 = t[w0 & 0xFF] ^ t[256 + ((w1 >> 8) & 0xFF)] ^ t[512 + ((w2 >> 16) & 0xFF)] ^ t[768 + (w3 >> 24)];
    const u32 o1 = t[w1 & 0xFF] ^ t[256 + ((w2 >> 8) & 0xFF)] ^ t[512 + ((w3 >> 16) & 0xFF)] ^ t[768 + (w0 >> 24)];
    return ((u64)o0 | ((u64)o1 << 32)) ^ key;
}

// The lane's half of the shuffle at line x: adds b1, b0 and a (as the step found it) to the
// three neighbours (each gets the one before it in turn) and gives the XOR of their old halves.
__device__ __forceinline__ u64 shuffleHalf(u64* pad, u32 x, const Lane& l)
{
    const u32 h = l.lane;
    u64* n1 = pad + 2 * (x ^ 1) + h;
    u64* n2 = pad + 2 * (x ^ 2) + h;
    u64* n3 = pad + 2 * (x ^ 3) + h;
    const u64 v1 = *n1, v2 = *n2, v3 = *n3;
    *n1 = v3 + halfOf(l.b1, h);
    *n2 = v1 + halfOf(l.b0, h);
    *n3 = v2 + halfOf(l.aStart, h);
    return v1 ^ v2 ^ v3;
}

} // namespace cnr

// The random-math rotations; the count is the whole source register, taken modulo 32.
__device__ __forceinline__ unsigned int rotate_left(unsigned int v, unsigned int n)
{
    return (v << (n & 31)) | (v >> ((32 - n) & 31));
}

__device__ __forceinline__ unsigned int rotate_right(unsigned int v, unsigned int n)
{
    return (v >> (n & 31)) | (v << ((32 - n) & 31));
}

namespace cnr {

// Part of 2^bfactor of hash `hash`'s main loop on the group's lanes: ITERATIONS >> bfactor steps.
template <class Group>
__device__ __forceinline__ void phase2Group(Group& g, const u32* table, u32 hash, int bfactor, u32* d_long_state,
                                            u32* d_ctx_a, u32* d_ctx_b)
{
    u64* pad = (u64*)(d_long_state + (u64)(MEM / 4) * hash);
    u32* ctxA = d_ctx_a + 4 * hash;
    u32* ctxB = d_ctx_b + 16 * hash;
    g.each([=](Lane& l) {
        l.a[0] = load64(ctxA);
        l.a[1] = load64(ctxA + 2);
        l.b0[0] = load64(ctxB);
        l.b0[1] = load64(ctxB + 2);
        l.b1[0] = load64(ctxB + 4);
        l.b1[1] = load64(ctxB + 6);
        for (int i = 0; i < 4; ++i) {
            l.r[i] = ctxB[8 + i];
        }
    });

    const u32 steps = ITERATIONS >> bfactor;
    for (u32 i = 0; i < steps; ++i) {
        g.each([=](Lane& l) {
            l.aStart[0] = l.a[0];
            l.aStart[1] = l.a[1];
            l.j = (u32)(l.a[0] & MASK) >> 4;
            l.put = pad[2 * l.j + l.lane];
        });
        g.gather(true);
        g.each([=](Lane& l) {
            u64 c = aesHalf(table, l, halfOf(l.a, l.lane));
            c ^= shuffleHalf(pad, l.j, l);
            pad[2 * l.j + l.lane] = c ^ halfOf(l.b0, l.lane);
            l.put = c;
        });
        g.gather(false);
        g.each([=](Lane& l) {
            l.c[0] = l.got[0];
            l.c[1] = l.got[1];
            l.k = (u32)(l.c[0] & MASK) >> 4;
            l.put = pad[2 * l.k + l.lane];
        });
        g.gather(false);
        g.each([=](Lane& l) {
            l.d[0] = l.got[0];
            l.d[1] = l.got[1];
            const u64 cl = l.d[0] ^ (((u64)(l.r[2] + l.r[3]) << 32) | (u64)(l.r[0] + l.r[1]));
            unsigned int r0 = l.r[0], r1 = l.r[1], r2 = l.r[2], r3 = l.r[3];
            const unsigned int r4 = (u32)l.aStart[0];
            const unsigned int r5 = (u32)l.aStart[1];
            const unsigned int r6 = (u32)l.b0[0];
            const unsigned int r7 = (u32)l.b1[0];
            const unsigned int r8 = (u32)l.b1[1];
            QUARZ_INCLUDE_RANDOM_MATH
            l.r[0] = r0;
            l.r[1] = r1;
            l.r[2] = r2;
            l.r[3] = r3;
            l.a[0] ^= (u64)r2 | ((u64)r3 << 32);
            l.a[1] ^= (u64)r0 | ((u64)r1 << 32);

            const u64 hi = __umul64hi(l.c[0], cl);
            const u64 lo = l.c[0] * cl;
            const u64 c = halfOf(l.c, l.lane) ^ shuffleHalf(pad, l.k, l);
            l.a[0] += hi;
            l.a[1] += lo;
            pad[2 * l.k + l.lane] = halfOf(l.a, l.lane);
            l.a[0] ^= cl;
            l.a[1] ^= l.d[1];
            l.b1[0] = l.b0[0];
            l.b1[1] = l.b0[1];
            l.put = c;
        });
        g.gather(false);
        g.each([=](Lane& l) {
            l.b0[0] = l.got[0];
            l.b0[1] = l.got[1];
        });
    }

    // Each lane writes back its half of every 16-byte value, so both copies count.
    g.each([=](Lane& l) {
        const u32 h = l.lane;
        store64(ctxA + 2 * h, halfOf(l.a, h));
        store64(ctxB + 2 * h, halfOf(l.b0, h));
        store64(ctxB + 4 + 2 * h, halfOf(l.b1, h));
        ctxB[8 + 2 * h] = h != 0 ? l.r[2] : l.r[0];
        ctxB[9 + 2 * h] = h != 0 ? l.r[3] : l.r[1];
    });
}

// The hash's pair of threads on the device: the thread's own lane.
struct PairGroup
{
    Lane lane;
    unsigned int mask;
    volatile u64* slots;

    template <class F> __device__ __forceinline__ void each(F f) { f(lane); }

    __device__ __forceinline__ void gather(bool rotated)
    {
#if defined(__CUDA_ARCH__) && __CUDA_ARCH__ >= 300
        const u32 first = rotated ? lane.lane : 0;
        lane.got[0] = __shfl_sync(mask, lane.put, first, 2);
        lane.got[1] = __shfl_sync(mask, lane.put, first ^ 1, 2);
#else
        // Below compute capability 3 the two threads of a warp run in step: no barrier.
        putSlot(slots, lane);
        takeSlots(slots, lane, rotated);
#endif
    }
};

} // namespace cnr

// Part `partidx` of 2^bfactor of the main loop: ITERATIONS >> bfactor steps of every hash.
__global__ void CryptonightR_phase2(int threads, int bfactor, int partidx, unsigned int* d_long_state,
                                    unsigned int* d_ctx_a, unsigned int* d_ctx_b, unsigned int* d_ctx_state,
                                    unsigned int startNonce, unsigned int* d_input)
{
    using namespace cnr;
    // The signature of the core module's main loops; the nonce and blob serve other variants.
    (void)partidx;
    (void)d_ctx_state;
    (void)startNonce;
    (void)d_input;
    __shared__ u32 table[1024];
    loadTable(table);
    const u32 t = blockIdx.x * blockDim.x + threadIdx.x;
    if (t / 2 >= (u32)threads) {
        return;
    }
    PairGroup g;
    g.lane.lane = t & 1;
    g.mask = 3u << ((threadIdx.x % 32) & ~1u);
    g.slots = 0;
#if defined(__CUDA_ARCH__) && __CUDA_ARCH__ < 300
    extern __shared__ u64 exchange[];
    g.slots = exchange + 2 * (threadIdx.x / 2);
#endif
    phase2Group(g, table, t / 2, bfactor, d_long_state, d_ctx_a, d_ctx_b);
}
