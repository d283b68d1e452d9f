// CryptonightR main loop of one block height, compiled at run time. The host puts the height's
// random-math lines at the include marker inside the loop (one statement per line on r0 to r8).
// No headers: NVRTC gets this text alone. Two threads are launched per hash; the first runs the
// hash's dependent chain, as the main loops of the core module do. The records behind the
// pointers are those the core module's prepare and phase-3 kernels read and write: a in d_ctx_a
// (4 words a hash), b, the previous b and r0 to r3 in d_ctx_b (16 words a hash).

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

// One AES round of the 16-byte block (lo, hi) under the key (keyLo, keyHi).
__device__ __forceinline__ void aesRound(const u32* t, u64 lo, u64 hi, u64 keyLo, u64 keyHi, u64& outLo, u64& outHi)
{
    const u32 w0 = (u32)lo, w1 = (u32)(lo >> 32), w2 = (u32)hi, w3 = (u32)(hi >> 32);
    const u32 o0 = t[w0 & 0xFF] ^ t[256 + ((w1 >> 8) & 0xFF)] ^ t[512 + ((w2 >> 16) & 0xFF)] ^ t[768 + (w3 >> 24)];
    const u32 o1 = t[w1 & 0xFF] ^ t[256 + ((w2 >> 8) & 0xFF)] ^ t[512 + ((w3 >> 16) & 0xFF)] ^ t[768 + (w0 >> 24)];
    const u32 o2 = t[w2 & 0xFF] ^ t[256 + ((w3 >> 8) & 0xFF)] ^ t[512 + ((w0 >> 16) & 0xFF)] ^ t[768 + (w1 >> 24)];
    const u32 o3 = t[w3 & 0xFF] ^ t[256 + ((w0 >> 8) & 0xFF)] ^ t[512 + ((w1 >> 16) & 0xFF)] ^ t[768 + (w2 >> 24)];
    outLo = ((u64)o0 | ((u64)o1 << 32)) ^ keyLo;
    outHi = ((u64)o2 | ((u64)o3 << 32)) ^ keyHi;
}

// Adds b1, b0 and a to the three neighbours of block x (each gets the one before it in turn)
// and gives the XOR of the three old neighbours.
__device__ __forceinline__ void shuffle(u64* pad, u32 x, u64 a0, u64 a1, u64 b0l, u64 b0h, u64 b1l, u64 b1h,
                                        u64& xl, u64& xh)
{
    u64* n1 = pad + 2 * (x ^ 1);
    u64* n2 = pad + 2 * (x ^ 2);
    u64* n3 = pad + 2 * (x ^ 3);
    const u64 l1 = n1[0], h1 = n1[1], l2 = n2[0], h2 = n2[1], l3 = n3[0], h3 = n3[1];
    n1[0] = l3 + b1l;
    n1[1] = h3 + b1h;
    n2[0] = l1 + b0l;
    n2[1] = h1 + b0h;
    n3[0] = l2 + a0;
    n3[1] = h2 + a1;
    xl = l1 ^ l2 ^ l3;
    xh = h1 ^ h2 ^ h3;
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
    if ((t & 1) != 0 || t / 2 >= (u32)threads) {
        return;
    }
    const u32 hash = t / 2;
    u64* pad = (u64*)(d_long_state + (u64)(MEM / 4) * hash);
    u32* ctxA = d_ctx_a + 4 * hash;
    u32* ctxB = d_ctx_b + 16 * hash;
    u64 a0 = load64(ctxA), a1 = load64(ctxA + 2);
    u64 b0l = load64(ctxB), b0h = load64(ctxB + 2);
    u64 b1l = load64(ctxB + 4), b1h = load64(ctxB + 6);
    unsigned int r0 = ctxB[8], r1 = ctxB[9], r2 = ctxB[10], r3 = ctxB[11];

    const u32 steps = ITERATIONS >> bfactor;
    for (u32 i = 0; i < steps; ++i) {
        const u64 aLo = a0, aHi = a1;
        const u32 j = (u32)(a0 & MASK) >> 4;
        u64 cLo, cHi, xl, xh;
        aesRound(table, pad[2 * j], pad[2 * j + 1], a0, a1, cLo, cHi);
        shuffle(pad, j, aLo, aHi, b0l, b0h, b1l, b1h, xl, xh);
        cLo ^= xl;
        cHi ^= xh;
        pad[2 * j] = cLo ^ b0l;
        pad[2 * j + 1] = cHi ^ b0h;

        const u32 k = (u32)(cLo & MASK) >> 4;
        const u64 dLo = pad[2 * k], dHi = pad[2 * k + 1];
        const u64 cl = dLo ^ (((u64)(r2 + r3) << 32) | (u64)(r0 + r1));

        const unsigned int r4 = (u32)aLo;
        const unsigned int r5 = (u32)aHi;
        const unsigned int r6 = (u32)b0l;
        const unsigned int r7 = (u32)b1l;
        const unsigned int r8 = (u32)b1h;
QUARZ_INCLUDE_RANDOM_MATH
        a0 ^= (u64)r2 | ((u64)r3 << 32);
        a1 ^= (u64)r0 | ((u64)r1 << 32);

        const u64 hi = __umul64hi(cLo, cl);
        const u64 lo = cLo * cl;
        shuffle(pad, k, aLo, aHi, b0l, b0h, b1l, b1h, xl, xh);
        cLo ^= xl;
        cHi ^= xh;
        a0 += hi;
        a1 += lo;
        pad[2 * k] = a0;
        pad[2 * k + 1] = a1;
        a0 ^= cl;
        a1 ^= dHi;
        b1l = b0l;
        b1h = b0h;
        b0l = cLo;
        b0h = cHi;
    }

    store64(ctxA, a0);
    store64(ctxA + 2, a1);
    store64(ctxB, b0l);
    store64(ctxB + 2, b0h);
    store64(ctxB + 4, b1l);
    store64(ctxB + 6, b1h);
    ctxB[8] = r0;
    ctxB[9] = r1;
    ctxB[10] = r2;
    ctxB[11] = r3;
}
