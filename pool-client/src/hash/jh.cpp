#include "hash/jh.h"

#include <cstring>

namespace {

constexpr uint8_t kS0[16] = {9, 0, 4, 11, 13, 12, 3, 15, 1, 10, 2, 6, 7, 5, 8, 14};
constexpr uint8_t kS1[16] = {3, 12, 6, 13, 5, 7, 1, 9, 15, 2, 0, 4, 11, 10, 14, 8};

constexpr uint8_t kInitialValue256[128] = {
    // clang-format off
    0xeb, 0x98, 0xa3, 0x41, 0x2c, 0x20, 0xd3, 0xeb, 0x92, 0xcd, 0xbe, 0x7b, 0x9c, 0xb2, 0x45, 0xc1,
    0x1c, 0x93, 0x51, 0x91, 0x60, 0xd4, 0xc7, 0xfa, 0x26, 0x00, 0x82, 0xd6, 0x7e, 0x50, 0x8a, 0x03,
    0xa4, 0x23, 0x9e, 0x26, 0x77, 0x26, 0xb9, 0x45, 0xe0, 0xfb, 0x1a, 0x48, 0xd4, 0x1a, 0x94, 0x77,
    0xcd, 0xb5, 0xab, 0x26, 0x02, 0x6b, 0x17, 0x7a, 0x56, 0xf0, 0x24, 0x42, 0x0f, 0xff, 0x2f, 0xa8,
    0x71, 0xa3, 0x96, 0x89, 0x7f, 0x2e, 0x4d, 0x75, 0x1d, 0x14, 0x49, 0x08, 0xf7, 0x7d, 0xe2, 0x62,
    0x27, 0x76, 0x95, 0xf7, 0x76, 0x24, 0x8f, 0x94, 0x87, 0xd5, 0xb6, 0x57, 0x47, 0x80, 0x29, 0x6c,
    0x5c, 0x5e, 0x27, 0x2d, 0xac, 0x8e, 0x0d, 0x6c, 0x51, 0x84, 0x50, 0xc6, 0x57, 0x05, 0x7a, 0x0f,
    0x7b, 0xe4, 0xd3, 0x67, 0x70, 0x24, 0x12, 0xea, 0x89, 0xe3, 0xab, 0x13, 0xd3, 0x1c, 0xd7, 0x69,
    // clang-format on
};

// Element-wise L on (a, b), most significant bit first; returns (c, d) in place. Used only to
// derive the round constants.
inline void linearElement(uint8_t& a, uint8_t& b)
{
    const int a0 = (a >> 3) & 1, a1 = (a >> 2) & 1, a2 = (a >> 1) & 1, a3 = a & 1;
    const int b0 = (b >> 3) & 1, b1 = (b >> 2) & 1, b2 = (b >> 1) & 1, b3 = b & 1;
    const int d0 = b0 ^ a1, d1 = b1 ^ a2, d2 = b2 ^ a3 ^ a0, d3 = b3 ^ a0;
    const int c0 = a0 ^ d1, c1 = a1 ^ d2, c2 = a2 ^ d3 ^ d0, c3 = a3 ^ d0;
    a = uint8_t((c0 << 3) | (c1 << 2) | (c2 << 1) | c3);
    b = uint8_t((d0 << 3) | (d1 << 2) | (d2 << 1) | d3);
}

// R6 with an all-zero constant on 64 elements: the step from one round constant to the next.
void roundR6(uint8_t q[64])
{
    for (int i = 0; i < 64; ++i)
        q[i] = kS0[q[i]];
    for (int i = 0; i < 64; i += 2)
        linearElement(q[i], q[i + 1]);
    uint8_t pi[64];
    for (int i = 0; i < 64; i += 4) {
        pi[i] = q[i];
        pi[i + 1] = q[i + 1];
        pi[i + 2] = q[i + 3];
        pi[i + 3] = q[i + 2];
    }
    uint8_t p[64];
    for (int i = 0; i < 32; ++i) {
        p[i] = pi[2 * i];
        p[i + 32] = pi[2 * i + 1];
    }
    for (int i = 0; i < 32; ++i)
        q[i] = p[i];
    for (int i = 32; i < 64; i += 2) {
        q[i] = p[i + 1];
        q[i + 1] = p[i];
    }
}

// Bit-sliced form. The 1024-bit state is eight 128-bit words W0..W7 (bytes 16k..16k+15, each
// read as two little-endian 64-bit halves). After the grouping of E8, W0, W2, W4, W6 are the four
// bit planes (most significant first) of the even elements and W1, W3, W5, W7 those of the odd
// elements, element k at bit position k, so the grouping costs nothing. The per-round
// permutation only reorders even elements among themselves and odd ones among themselves; the
// even planes are left where they are and the elements relabelled instead (the label rotates
// by one bit per round, seven rounds bring it back), which leaves the odd planes one swap of
// 2^(r mod 7)-bit groups per round. The round constants are relabelled to match.

// Algebraic normal form of each S-box output bit: bit m of entry o is the coefficient of the
// monomial of the input bits in mask m, for output bit o (3 = most significant).
struct SboxForm
{
    uint16_t s0[4];
    uint16_t diff[4]; // S0 XOR S1
};

constexpr uint16_t anf(const uint8_t* table, int bit)
{
    uint8_t a[16] = {};
    for (int x = 0; x < 16; ++x)
        a[x] = (table[x] >> bit) & 1;
    for (int i = 0; i < 4; ++i)
        for (int x = 0; x < 16; ++x)
            if (x & (1 << i))
                a[x] ^= a[x ^ (1 << i)];
    uint16_t form = 0;
    for (int x = 0; x < 16; ++x)
        form = uint16_t(form | (a[x] << x));
    return form;
}

constexpr SboxForm makeSboxForm()
{
    SboxForm f{};
    for (int o = 0; o < 4; ++o) {
        f.s0[o] = anf(kS0, o);
        f.diff[o] = uint16_t(anf(kS0, o) ^ anf(kS1, o));
    }
    return f;
}

constexpr SboxForm kSbox = makeSboxForm();

// x[0] is the most significant plane; c selects S1 where set.
inline void sboxPlanes(uint64_t x[4], uint64_t c)
{
    uint64_t monomial[16];
    monomial[0] = ~0ULL;
#pragma GCC unroll 16
    for (int m = 1; m < 16; ++m) {
        const int low = m & -m; // input bit (value bit b is plane 3 - b)
        const int plane = 3 - (low == 1 ? 0 : low == 2 ? 1 : low == 4 ? 2 : 3);
        monomial[m] = monomial[m & (m - 1)] & x[plane];
    }
    uint64_t out[4];
#pragma GCC unroll 4
    for (int o = 0; o < 4; ++o) {
        uint64_t s0 = 0, diff = 0;
#pragma GCC unroll 16
        for (int m = 0; m < 16; ++m) {
            if (kSbox.s0[o] & (1 << m))
                s0 ^= monomial[m];
            if (kSbox.diff[o] & (1 << m))
                diff ^= monomial[m];
        }
        out[3 - o] = s0 ^ (c & diff);
    }
    for (int i = 0; i < 4; ++i)
        x[i] = out[i];
}

inline void linearPlanes(uint64_t a[4], uint64_t b[4])
{
    const uint64_t d0 = b[0] ^ a[1], d1 = b[1] ^ a[2], d2 = b[2] ^ a[3] ^ a[0], d3 = b[3] ^ a[0];
    const uint64_t c0 = a[0] ^ d1, c1 = a[1] ^ d2, c2 = a[2] ^ d3 ^ d0, c3 = a[3] ^ d0;
    a[0] = c0;
    a[1] = c1;
    a[2] = c2;
    a[3] = c3;
    b[0] = d0;
    b[1] = d1;
    b[2] = d2;
    b[3] = d3;
}

// Swap neighbouring groups of 2^s bits (s < 6).
inline uint64_t swapGroups(uint64_t x, int s)
{
    static constexpr uint64_t masks[6] = {
        0x5555555555555555ULL, 0x3333333333333333ULL, 0x0f0f0f0f0f0f0f0fULL,
        0x00ff00ff00ff00ffULL, 0x0000ffff0000ffffULL, 0x00000000ffffffffULL,
    };
    const unsigned shift = 1u << s;
    return ((x & masks[s]) << shift) | ((x >> shift) & masks[s]);
}

struct SlicedConstants
{
    uint64_t even[42][2]; // [round][half]
    uint64_t odd[42][2];
};

SlicedConstants makeSlicedConstants()
{
    // C_0 is the fraction of sqrt(2); C_(r+1) = R6(C_r) with an all-zero constant.
    static constexpr uint8_t first[32] = {
        // clang-format off
        0x6a, 0x09, 0xe6, 0x67, 0xf3, 0xbc, 0xc9, 0x08, 0xb2, 0xfb, 0x13, 0x66, 0xea, 0x95, 0x7d, 0x3e,
        0x3a, 0xde, 0xc1, 0x75, 0x12, 0x77, 0x50, 0x99, 0xda, 0x2f, 0x59, 0x0b, 0x06, 0x67, 0x32, 0x2a,
        // clang-format on
    };
    uint8_t c[32];
    std::memcpy(c, first, 32);

    SlicedConstants sliced{};
    for (int r = 0; r < 42; ++r) {
        for (int k = 0; k < 128; ++k) {
            // Element k sits at position rotl7^r(k); a little-endian load puts position p of a
            // 64-bit half at bit p XOR 7.
            int p = k;
            for (int i = 0; i < r % 7; ++i)
                p = ((p << 1) | (p >> 6)) & 127;
            const int half = p >> 6, bit = (p & 63) ^ 7;
            const int evenBit = (c[(2 * k) / 8] >> (7 - (2 * k) % 8)) & 1;
            const int oddBit = (c[(2 * k + 1) / 8] >> (7 - (2 * k + 1) % 8)) & 1;
            sliced.even[r][half] |= uint64_t(evenBit) << bit;
            sliced.odd[r][half] |= uint64_t(oddBit) << bit;
        }
        uint8_t q[64];
        for (int i = 0; i < 64; ++i)
            q[i] = (c[i / 2] >> ((i & 1) ? 0 : 4)) & 15;
        roundR6(q);
        for (int i = 0; i < 32; ++i)
            c[i] = uint8_t((q[2 * i] << 4) | q[2 * i + 1]);
    }
    return sliced;
}

const SlicedConstants& slicedConstants()
{
    static const SlicedConstants constants = makeSlicedConstants();
    return constants;
}

void e8(uint8_t state[128])
{
    // planes[half][parity][plane]
    uint64_t even[2][4], odd[2][4];
    for (int plane = 0; plane < 4; ++plane) {
        for (int half = 0; half < 2; ++half) {
            std::memcpy(&even[half][plane], state + 32 * plane + 8 * half, 8);
            std::memcpy(&odd[half][plane], state + 32 * plane + 16 + 8 * half, 8);
        }
    }

    const SlicedConstants& rc = slicedConstants();
    for (int r = 0; r < 42; ++r) {
        for (int half = 0; half < 2; ++half) {
            sboxPlanes(even[half], rc.even[r][half]);
            sboxPlanes(odd[half], rc.odd[r][half]);
            linearPlanes(even[half], odd[half]);
        }
        const int s = r % 7;
        for (int plane = 0; plane < 4; ++plane) {
            if (s < 6) {
                odd[0][plane] = swapGroups(odd[0][plane], s);
                odd[1][plane] = swapGroups(odd[1][plane], s);
            } else {
                const uint64_t t = odd[0][plane];
                odd[0][plane] = odd[1][plane];
                odd[1][plane] = t;
            }
        }
    }

    for (int plane = 0; plane < 4; ++plane) {
        for (int half = 0; half < 2; ++half) {
            std::memcpy(state + 32 * plane + 8 * half, &even[half][plane], 8);
            std::memcpy(state + 32 * plane + 16 + 8 * half, &odd[half][plane], 8);
        }
    }
}

void f8(uint8_t h[128], const uint8_t* block)
{
    for (int i = 0; i < 64; ++i)
        h[i] ^= block[i];
    e8(h);
    for (int i = 0; i < 64; ++i)
        h[64 + i] ^= block[i];
}

} // namespace

int jh_hash(int hashbitlen, const uint8_t* in, uint64_t bitlen, uint8_t* out)
{
    if (hashbitlen != 256)
        return 1;

    const uint64_t length = bitlen / 8;
    uint8_t h[128];
    std::memcpy(h, kInitialValue256, sizeof(h));

    uint64_t done = 0;
    for (; length - done >= 64; done += 64)
        f8(h, in + done);

    // Padding: 0x80, zeros, the bit length as 128-bit big-endian; at least one whole block.
    const size_t rest = size_t(length - done);
    const size_t padBlocks = rest == 0 ? 1 : 2;
    uint8_t block[128] = {};
    if (rest > 0)
        std::memcpy(block, in + done, rest);
    block[rest] = 0x80;
    for (int i = 0; i < 8; ++i)
        block[padBlocks * 64 - 1 - i] = uint8_t(bitlen >> (8 * i));
    for (size_t b = 0; b < padBlocks; ++b)
        f8(h, block + 64 * b);

    std::memcpy(out, h + 96, 32);
    return 0;
}
