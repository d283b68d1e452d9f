// CryptoNight in phases for graphics devices. Build options: ITERATIONS, MASK, WORKSIZE,
// STRIDED_INDEX, MEM_CHUNK_EXPONENT (chunk size in lines), COMP_MODE and MEMORY (bytes per hash).
// The host splices the header texts in where the include markers stand.
//
// cn0: Keccak of the job input with the item's nonce, then the scratchpad fill; eight items per
//      hash, item y owning bytes 16y..16y+15 of every 128-byte block.
// cn1, cn1_monero, cn1_v2_monero: the main loop of variants 0, 1 (and Lite) and 2, one item per hash.
// cn2: the scratchpad folded back into the state (eight items per hash), Keccak-f, and the hash
//      sorted into one of four branch buffers for its final hash.
// Blake, Groestl, JH, Skein: the final hash of one branch, its target test and the result block.

QUARZ_INCLUDE_KESTREL_AES
QUARZ_INCLUDE_KESTREL_SKEIN
QUARZ_INCLUDE_JH
QUARZ_INCLUDE_BLAKE256
QUARZ_INCLUDE_GROESTL256
QUARZ_INCLUDE_FAST_INT_MATH_V2

__constant ulong KECCAK_ROUND_CONSTANTS[24] = {
    0x0000000000000001UL, 0x0000000000008082UL, 0x800000000000808aUL, 0x8000000080008000UL,
    0x000000000000808bUL, 0x0000000080000001UL, 0x8000000080008081UL, 0x8000000000008009UL,
    0x000000000000008aUL, 0x0000000000000088UL, 0x0000000080008009UL, 0x000000008000000aUL,
    0x000000008000808bUL, 0x800000000000008bUL, 0x8000000000008089UL, 0x8000000000008003UL,
    0x8000000000008002UL, 0x8000000000000080UL, 0x000000000000800aUL, 0x800000008000000aUL,
    0x8000000080008081UL, 0x8000000000008080UL, 0x0000000080000001UL, 0x8000000080008008UL,
};

// Rotation of lane x + 5y by rho, and the lane that pi moves into position x + 5y.
__constant uint KECCAK_RHO[25] = {0, 1, 62, 28, 27, 36, 44, 6, 55, 20, 3, 10, 43, 25, 39, 41, 45, 15, 21, 8, 18, 2, 61, 56, 14};
__constant uint KECCAK_PI_SOURCE[25] = {0, 6, 12, 18, 24, 3, 9, 10, 16, 22, 1, 7, 13, 19, 20, 4, 5, 11, 17, 23, 2, 8, 14, 15, 21};

inline void keccakf1600(ulong st[25])
{
    for (int round = 0; round < 24; ++round) {
        ulong c[5];
        for (int x = 0; x < 5; ++x) {
            c[x] = st[x] ^ st[x + 5] ^ st[x + 10] ^ st[x + 15] ^ st[x + 20];
        }
        for (int x = 0; x < 5; ++x) {
            const ulong d = c[(x + 4) % 5] ^ rotate(c[(x + 1) % 5], 1UL);
            for (int y = 0; y < 25; y += 5) {
                st[x + y] ^= d;
            }
        }
        ulong b[25];
        for (int i = 0; i < 25; ++i) {
            const uint source = KECCAK_PI_SOURCE[i];
            b[i] = rotate(st[source], (ulong)KECCAK_RHO[source]);
        }
        for (int y = 0; y < 25; y += 5) {
            for (int x = 0; x < 5; ++x) {
                st[x + y] = b[x + y] ^ (~b[(x + 1) % 5 + y] & b[(x + 2) % 5 + y]);
            }
        }
        st[0] ^= KECCAK_ROUND_CONSTANTS[round];
    }
}

#define BLOCKS_PER_HASH (MEMORY / 128)

#if COMP_MODE == 1
#define SKIPPED(g) ((g) >= Threads)
#else
#define SKIPPED(g) false
#endif

inline uint4 lanes_to_block(ulong lo, ulong hi)
{
    return as_uint4((ulong2)(lo, hi));
}

// The 88-byte job input with the nonce in bytes 39 to 42, absorbed (it fits one Keccak block).
inline void absorb_job(__global const ulong* input, uint nonce, ulong st[25])
{
    for (int i = 0; i < 11; ++i) {
        st[i] = input[i];
    }
    for (int i = 11; i < 25; ++i) {
        st[i] = 0;
    }
    st[4] = (st[4] & 0x00FFFFFFFFFFFFFFUL) | ((ulong)(nonce & 0xFF) << 56);
    st[5] = (st[5] & 0xFFFFFFFFFF000000UL) | (ulong)(nonce >> 8);
    st[16] |= 0x8000000000000000UL;
    keccakf1600(st);
}

inline void round_keys(ulong k0, ulong k1, ulong k2, ulong k3, uint4 keys[10])
{
    uint key[8];
    key[0] = (uint)k0; key[1] = (uint)(k0 >> 32);
    key[2] = (uint)k1; key[3] = (uint)(k1 >> 32);
    key[4] = (uint)k2; key[5] = (uint)(k2 >> 32);
    key[6] = (uint)k3; key[7] = (uint)(k3 >> 32);
    aes_expand_key(key, keys);
}

__kernel __attribute__((reqd_work_group_size(WORKSIZE, 8, 1)))
void cn0(__global ulong* input, __global uint4* Scratchpad, __global ulong* states, ulong Threads)
{
    const ulong g = get_global_id(0) - get_global_offset(0);
    const uint y = get_local_id(1);
    if (SKIPPED(g)) {
        return;
    }
    ulong st[25];
    absorb_job(input, (uint)get_global_id(0), st);
    if (y == 0) {
        for (int i = 0; i < 25; ++i) {
            states[25 * g + i] = st[i];
        }
    }
    uint4 keys[10];
    round_keys(st[0], st[1], st[2], st[3], keys);
    uint4 x = lanes_to_block(st[8 + 2 * y], st[9 + 2 * y]);
    SCRATCHPAD_BASE;
    for (uint b = 0; b < BLOCKS_PER_HASH; ++b) {
        x = aes_ten_rounds(x, keys);
        Scratchpad[LINE(8 * b + y)] = x;
    }
}

// Variant 0 main loop.
__kernel __attribute__((reqd_work_group_size(WORKSIZE, 1, 1)))
void cn1(__global uint4* Scratchpad, __global ulong* states, ulong Threads, uint variant, __global ulong* input)
{
    const ulong g = get_global_id(0) - get_global_offset(0);
    if (SKIPPED(g)) {
        return;
    }
    __global const ulong* st = states + 25 * g;
    ulong a0 = st[0] ^ st[4];
    ulong a1 = st[1] ^ st[5];
    uint4 b = lanes_to_block(st[2] ^ st[6], st[3] ^ st[7]);
    SCRATCHPAD_BASE;
    for (uint i = 0; i < ITERATIONS; ++i) {
        const ulong j = LINE((a0 & MASK) >> 4);
        const uint4 c = aes_round(Scratchpad[j], lanes_to_block(a0, a1));
        Scratchpad[j] = b ^ c;
        const ulong c0 = as_ulong2(c).s0;
        const ulong k = LINE((c0 & MASK) >> 4);
        const ulong2 d = as_ulong2(Scratchpad[k]);
        a0 += mul_hi(c0, d.s0);
        a1 += c0 * d.s0;
        Scratchpad[k] = lanes_to_block(a0, a1);
        a0 ^= d.s0;
        a1 ^= d.s1;
        b = c;
    }
}

// Variant 1 main loop (also CryptoNight-Lite, whose sizes come from the build options): the
// stored line gets the byte-11 tweak, the multiplied line's upper half the input tweak.
__kernel __attribute__((reqd_work_group_size(WORKSIZE, 1, 1)))
void cn1_monero(__global uint4* Scratchpad, __global ulong* states, ulong Threads, uint variant, __global ulong* input)
{
    const ulong g = get_global_id(0) - get_global_offset(0);
    if (SKIPPED(g)) {
        return;
    }
    __global const ulong* st = states + 25 * g;
    // Input bytes 35 to 42, the nonce being bytes 39 to 42.
    const uint nonce = (uint)get_global_id(0);
    const ulong tweak = (((input[4] >> 24) & 0xFFFFFFFFUL) | ((ulong)nonce << 32)) ^ st[24];
    ulong a0 = st[0] ^ st[4];
    ulong a1 = st[1] ^ st[5];
    uint4 b = lanes_to_block(st[2] ^ st[6], st[3] ^ st[7]);
    SCRATCHPAD_BASE;
    for (uint i = 0; i < ITERATIONS; ++i) {
        const ulong j = LINE((a0 & MASK) >> 4);
        const uint4 c = aes_round(Scratchpad[j], lanes_to_block(a0, a1));
        uint4 stored = b ^ c;
        const uint x = stored.s2 >> 24;
        const uint index = (((x >> 3) & 6) | (x & 1)) << 1;
        stored.s2 ^= ((0x7531U >> index) & 3U) << 28;
        Scratchpad[j] = stored;
        const ulong c0 = as_ulong2(c).s0;
        const ulong k = LINE((c0 & MASK) >> 4);
        const ulong2 d = as_ulong2(Scratchpad[k]);
        a0 += mul_hi(c0, d.s0);
        a1 += c0 * d.s0;
        Scratchpad[k] = lanes_to_block(a0, a1 ^ tweak);
        a0 ^= d.s0;
        a1 ^= d.s1;
        b = c;
    }
}

// Reads the lines at offsets 1, 2 and 3 from line x (inside its aligned group of four) and
// writes L3 + b1, (L1 ^ extra) + b0 and L2 + a back; returns L2.
inline ulong2 v2_shuffle(__global uint4* Scratchpad, ulong base, ulong Threads, ulong x, ulong2 a, ulong2 b0, ulong2 b1, ulong2 extra)
{
    const ulong i1 = LINE(x ^ 1), i2 = LINE(x ^ 2), i3 = LINE(x ^ 3);
    const ulong2 l1 = as_ulong2(Scratchpad[i1]);
    const ulong2 l2 = as_ulong2(Scratchpad[i2]);
    const ulong2 l3 = as_ulong2(Scratchpad[i3]);
    Scratchpad[i1] = as_uint4(l3 + b1);
    Scratchpad[i2] = as_uint4((l1 ^ extra) + b0);
    Scratchpad[i3] = as_uint4(l2 + a);
    return l2;
}

// Variant 2 main loop: the shuffle of the neighbouring lines, the division and square-root steps.
__kernel __attribute__((reqd_work_group_size(WORKSIZE, 1, 1)))
void cn1_v2_monero(__global uint4* Scratchpad, __global ulong* states, ulong Threads, uint variant, __global ulong* input)
{
    const ulong g = get_global_id(0) - get_global_offset(0);
    if (SKIPPED(g)) {
        return;
    }
    __global const ulong* st = states + 25 * g;
    ulong a0 = st[0] ^ st[4];
    ulong a1 = st[1] ^ st[5];
    ulong2 b0 = (ulong2)(st[2] ^ st[6], st[3] ^ st[7]);
    ulong2 b1 = (ulong2)(st[8] ^ st[10], st[9] ^ st[11]);
    ulong division_result = st[12];
    ulong sqrt_result = st[13];
    SCRATCHPAD_BASE;
    for (uint i = 0; i < ITERATIONS; ++i) {
        const ulong2 a = (ulong2)(a0, a1);
        const ulong jx = (a0 & MASK) >> 4;
        const ulong j = LINE(jx);
        const uint4 c = aes_round(Scratchpad[j], as_uint4(a));
        v2_shuffle(Scratchpad, base, Threads, jx, a, b0, b1, (ulong2)(0, 0));
        const ulong2 cq = as_ulong2(c);
        Scratchpad[j] = as_uint4(b0 ^ cq);

        const ulong kx = (cq.s0 & MASK) >> 4;
        const ulong k = LINE(kx);
        const ulong2 d = as_ulong2(Scratchpad[k]);
        const ulong dl = d.s0 ^ division_result ^ (sqrt_result << 32);

        division_result = v2_division(cq.s0, cq.s1, sqrt_result);
        sqrt_result = v2_square_root(cq.s0 + division_result);

        ulong hi = mul_hi(cq.s0, dl);
        ulong lo = cq.s0 * dl;
        const ulong2 l2 = v2_shuffle(Scratchpad, base, Threads, kx, a, b0, b1, (ulong2)(hi, lo));
        hi ^= l2.s0;
        lo ^= l2.s1;
        a0 += hi;
        a1 += lo;
        Scratchpad[k] = lanes_to_block(a0, a1);
        a0 ^= dl;
        a1 ^= d.s1;
        b1 = b0;
        b0 = cq;
    }
}

__kernel __attribute__((reqd_work_group_size(WORKSIZE, 8, 1)))
void cn2(__global uint4* Scratchpad, __global ulong* states, __global uint* Branch0, __global uint* Branch1,
         __global uint* Branch2, __global uint* Branch3, ulong Threads)
{
    const ulong g = get_global_id(0) - get_global_offset(0);
    const uint y = get_local_id(1);
    const bool active = !SKIPPED(g);
    __global ulong* st = states + 25 * g;
    if (active) {
        uint4 keys[10];
        round_keys(st[4], st[5], st[6], st[7], keys);
        uint4 x = lanes_to_block(st[8 + 2 * y], st[9 + 2 * y]);
        SCRATCHPAD_BASE;
        for (uint b = 0; b < BLOCKS_PER_HASH; ++b) {
            x = aes_ten_rounds(x ^ Scratchpad[LINE(8 * b + y)], keys);
        }
        const ulong2 folded = as_ulong2(x);
        st[8 + 2 * y] = folded.s0;
        st[9 + 2 * y] = folded.s1;
    }
    // The eight items of a hash meet here before one of them permutes the whole state.
    barrier(CLK_GLOBAL_MEM_FENCE);
    if (active && y == 0) {
        ulong state[25];
        for (int i = 0; i < 25; ++i) {
            state[i] = st[i];
        }
        keccakf1600(state);
        for (int i = 0; i < 25; ++i) {
            st[i] = state[i];
        }
        __global uint* branch;
        switch (state[0] & 3) {
        case 0: branch = Branch0; break;
        case 1: branch = Branch1; break;
        case 2: branch = Branch2; break;
        default: branch = Branch3; break;
        }
        const uint slot = atomic_inc(branch + Threads);
        branch[slot] = (uint)g;
    }
}

// Counts a hash whose last 64-bit word is at most the target and keeps its nonce while there
// is room; the host clamps the count.
inline void report(__global uint* output, ulong last_word, ulong Target, uint hash_index)
{
    if (last_word <= Target) {
        const uint slot = atomic_inc(output + 255);
        if (slot < 255) {
            output[slot] = hash_index + (uint)get_global_offset(0);
        }
    }
}

inline void load_state(__global const ulong* states, uint g, ulong st[25])
{
    for (int i = 0; i < 25; ++i) {
        st[i] = states[25 * (ulong)g + i];
    }
}

__kernel void Blake(__global ulong* states, __global uint* BranchBuf, __global uint* output, ulong Target, ulong Threads)
{
    const ulong idx = get_global_id(0) - get_global_offset(0);
    if (idx >= Threads) {
        return;
    }
    const uint g = BranchBuf[idx];
    ulong st[25];
    ulong hash[4];
    load_state(states, g, st);
    blake256_state((const uchar*)st, (uchar*)hash);
    report(output, hash[3], Target, g);
}

__kernel void Groestl(__global ulong* states, __global uint* BranchBuf, __global uint* output, ulong Target, ulong Threads)
{
    const ulong idx = get_global_id(0) - get_global_offset(0);
    if (idx >= Threads) {
        return;
    }
    const uint g = BranchBuf[idx];
    ulong st[25];
    ulong hash[4];
    load_state(states, g, st);
    groestl256_state(st, hash);
    report(output, hash[3], Target, g);
}

__kernel void JH(__global ulong* states, __global uint* BranchBuf, __global uint* output, ulong Target, ulong Threads)
{
    const ulong idx = get_global_id(0) - get_global_offset(0);
    if (idx >= Threads) {
        return;
    }
    const uint g = BranchBuf[idx];
    ulong st[25];
    ulong hash[4];
    load_state(states, g, st);
    jh256_state((const uchar*)st, (uchar*)hash);
    report(output, hash[3], Target, g);
}

__kernel void Skein(__global ulong* states, __global uint* BranchBuf, __global uint* output, ulong Target, ulong Threads)
{
    const ulong idx = get_global_id(0) - get_global_offset(0);
    if (idx >= Threads) {
        return;
    }
    const uint g = BranchBuf[idx];
    ulong st[25];
    ulong hash[4];
    load_state(states, g, st);
    skein256_state(st, hash);
    report(output, hash[3], Target, g);
}
