// CryptonightR main loop for one block height. The host puts the AES header in front and the
// height's random-math lines at the include marker. Build options as for the CryptoNight program,
// plus UNROLL_FACTOR and VARIANT.

#define VARIANT_4 4
#define ROT_BITS 32

// Writes L3 + b1, L1 + b0 and L2 + a to the three neighbours of line x; returns L1 ^ L2 ^ L3.
inline ulong2 r_shuffle(__global uint4* Scratchpad, ulong base, ulong Threads, ulong x, ulong2 a, ulong2 b0, ulong2 b1)
{
    const ulong i1 = LINE(x ^ 1), i2 = LINE(x ^ 2), i3 = LINE(x ^ 3);
    const ulong2 l1 = as_ulong2(Scratchpad[i1]);
    const ulong2 l2 = as_ulong2(Scratchpad[i2]);
    const ulong2 l3 = as_ulong2(Scratchpad[i3]);
    Scratchpad[i1] = as_uint4(l3 + b1);
    Scratchpad[i2] = as_uint4(l1 + b0);
    Scratchpad[i3] = as_uint4(l2 + a);
    return l1 ^ l2 ^ l3;
}

__kernel __attribute__((reqd_work_group_size(WORKSIZE, 1, 1)))
void cn1_cryptonight_r(__global uint4* Scratchpad, __global ulong* states, ulong Threads, uint variant,
                       __global ulong* input)
{
    const ulong g = get_global_id(0) - get_global_offset(0);
#if COMP_MODE == 1
    if (g >= Threads) {
        return;
    }
#endif
    __global const ulong* st = states + 25 * g;
    ulong a0 = st[0] ^ st[4];
    ulong a1 = st[1] ^ st[5];
    ulong2 b0 = (ulong2)(st[2] ^ st[6], st[3] ^ st[7]);
    ulong2 b1 = (ulong2)(st[8] ^ st[10], st[9] ^ st[11]);
    uint r0 = (uint)st[12];
    uint r1 = (uint)(st[12] >> 32);
    uint r2 = (uint)st[13];
    uint r3 = (uint)(st[13] >> 32);
    SCRATCHPAD_BASE;
    for (uint i = 0; i < ITERATIONS; ++i) {
        const ulong2 a = (ulong2)(a0, a1);
        const ulong jx = (a0 & MASK) >> 4;
        const ulong j = LINE(jx);
        ulong2 c = as_ulong2(aes_round(Scratchpad[j], as_uint4(a)));
        c ^= r_shuffle(Scratchpad, base, Threads, jx, a, b0, b1);
        Scratchpad[j] = as_uint4(c ^ b0);

        const ulong kx = (c.s0 & MASK) >> 4;
        const ulong k = LINE(kx);
        const ulong2 d = as_ulong2(Scratchpad[k]);
        const ulong cl = d.s0 ^ (((ulong)(r2 + r3) << 32) | (ulong)(r0 + r1));

        const uint r4 = (uint)a0;
        const uint r5 = (uint)a1;
        const uint r6 = (uint)b0.s0;
        const uint r7 = (uint)b1.s0;
        const uint r8 = (uint)b1.s1;
QUARZ_INCLUDE_RANDOM_MATH
        a0 ^= (ulong)r2 | ((ulong)r3 << 32);
        a1 ^= (ulong)r0 | ((ulong)r1 << 32);

        const ulong hi = mul_hi(c.s0, cl);
        const ulong lo = c.s0 * cl;
        c ^= r_shuffle(Scratchpad, base, Threads, kx, a, b0, b1);
        a0 += hi;
        a1 += lo;
        Scratchpad[k] = as_uint4((ulong2)(a0, a1));
        a0 ^= cl;
        a1 ^= d.s1;
        b1 = b0;
        b0 = c;
    }
}
