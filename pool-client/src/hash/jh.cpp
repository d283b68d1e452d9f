#include "hash/jh.h"

#include <cstring>

namespace {

// The 1024-bit state as 256 four-bit elements after the grouping step of E8.
using Elements = uint8_t[256];

constexpr uint8_t kS0[16] = {9, 0, 4, 11, 13, 12, 3, 15, 1, 10, 2, 6, 7, 5, 8, 14};
constexpr uint8_t kS1[16] = {3, 12, 6, 13, 5, 7, 1, 9, 15, 2, 0, 4, 11, 10, 14, 8};

constexpr uint8_t kInitialValue256[128] = {
    0xeb, 0x98, 0xa3, 0x41, 0x2c, 0x20, 0xd3, 0xeb, 0x92, 0xcd, 0xbe, 0x7b, 0x9c, 0xb2, 0x45, 0xc1,
    0x1c, 0x93, 0x51, 0x91, 0x60, 0xd4, 0xc7, 0xfa, 0x26, 0x00, 0x82, 0xd6, 0x7e, 0x50, 0x8a, 0x03,
    0xa4, 0x23, 0x9e, 0x26, 0x77, 0x26, 0xb9, 0x45, 0xe0, 0xfb, 0x1a, 0x48, 0xd4, 0x1a, 0x94, 0x77,
    0xcd, 0xb5, 0xab, 0x26, 0x02, 0x6b, 0x17, 0x7a, 0x56, 0xf0, 0x24, 0x42, 0x0f, 0xff, 0x2f, 0xa8,
    0x71, 0xa3, 0x96, 0x89, 0x7f, 0x2e, 0x4d, 0x75, 0x1d, 0x14, 0x49, 0x08, 0xf7, 0x7d, 0xe2, 0x62,
    0x27, 0x76, 0x95, 0xf7, 0x76, 0x24, 0x8f, 0x94, 0x87, 0xd5, 0xb6, 0x57, 0x47, 0x80, 0x29, 0x6c,
    0x5c, 0x5e, 0x27, 0x2d, 0xac, 0x8e, 0x0d, 0x6c, 0x51, 0x84, 0x50, 0xc6, 0x57, 0x05, 0x7a, 0x0f,
    0x7b, 0xe4, 0xd3, 0x67, 0x70, 0x24, 0x12, 0xea, 0x89, 0xe3, 0xab, 0x13, 0xd3, 0x1c, 0xd7, 0x69,
};

// Bit i of a byte string, most significant bit of byte 0 first.
inline int bitAt(const uint8_t* bytes, int i)
{
    return (bytes[i >> 3] >> (7 - (i & 7))) & 1;
}

inline void setBit(uint8_t* bytes, int i, int value)
{
    if (value)
        bytes[i >> 3] |= uint8_t(0x80 >> (i & 7));
}

// L of the linear layer on (a, b), most significant bit first; returns (c, d).
inline void linear(uint8_t& a, uint8_t& b)
{
    const int a0 = (a >> 3) & 1, a1 = (a >> 2) & 1, a2 = (a >> 1) & 1, a3 = a & 1;
    const int b0 = (b >> 3) & 1, b1 = (b >> 2) & 1, b2 = (b >> 1) & 1, b3 = b & 1;
    const int d0 = b0 ^ a1, d1 = b1 ^ a2, d2 = b2 ^ a3 ^ a0, d3 = b3 ^ a0;
    const int c0 = a0 ^ d1, c1 = a1 ^ d2, c2 = a2 ^ d3 ^ d0, c3 = a3 ^ d0;
    a = uint8_t((c0 << 3) | (c1 << 2) | (c2 << 1) | c3);
    b = uint8_t((d0 << 3) | (d1 << 2) | (d2 << 1) | d3);
}

// One round R_d on 2^d elements; constantBits selects S0 or S1 per element (null: all S0).
void roundR(uint8_t* q, int d, const uint8_t* constantBits)
{
    const int n = 1 << d;
    for (int i = 0; i < n; ++i)
        q[i] = (constantBits && bitAt(constantBits, i)) ? kS1[q[i]] : kS0[q[i]];
    for (int i = 0; i < n; i += 2)
        linear(q[i], q[i + 1]);

    uint8_t pi[256], p[256];
    for (int i = 0; i < n; ++i)
        pi[i] = q[i];
    for (int i = 0; i < n; i += 4) {
        pi[i + 2] = q[i + 3];
        pi[i + 3] = q[i + 2];
    }
    const int half = n / 2;
    for (int i = 0; i < half; ++i) {
        p[i] = pi[2 * i];
        p[i + half] = pi[2 * i + 1];
    }
    for (int i = 0; i < half; ++i)
        q[i] = p[i];
    for (int i = half; i < n; i += 2) {
        q[i] = p[i + 1];
        q[i + 1] = p[i];
    }
}

struct RoundConstants {
    uint8_t c[42][32];
};

// C_0 is the fraction of sqrt(2); C_(r+1) = R6(C_r) with an all-zero constant.
RoundConstants makeRoundConstants()
{
    static constexpr uint8_t first[32] = {
        0x6a, 0x09, 0xe6, 0x67, 0xf3, 0xbc, 0xc9, 0x08, 0xb2, 0xfb, 0x13, 0x66, 0xea, 0x95, 0x7d, 0x3e,
        0x3a, 0xde, 0xc1, 0x75, 0x12, 0x77, 0x50, 0x99, 0xda, 0x2f, 0x59, 0x0b, 0x06, 0x67, 0x32, 0x2a,
    };
    RoundConstants rc{};
    std::memcpy(rc.c[0], first, 32);
    for (int r = 1; r < 42; ++r) {
        uint8_t q[64];
        for (int i = 0; i < 64; ++i)
            q[i] = (rc.c[r - 1][i / 2] >> ((i & 1) ? 0 : 4)) & 15;
        roundR(q, 6, nullptr);
        for (int i = 0; i < 32; ++i)
            rc.c[r][i] = uint8_t((q[2 * i] << 4) | q[2 * i + 1]);
    }
    return rc;
}

const RoundConstants& roundConstants()
{
    static const RoundConstants rc = makeRoundConstants();
    return rc;
}

void e8(uint8_t state[128])
{
    // Grouping: T_i = A[i] A[i+256] A[i+512] A[i+768]; Q[2i] = T_i, Q[2i+1] = T_(i+128).
    Elements q;
    for (int i = 0; i < 128; ++i) {
        for (int half = 0; half < 2; ++half) {
            const int t = i + 128 * half;
            q[2 * i + half] = uint8_t((bitAt(state, t) << 3) | (bitAt(state, t + 256) << 2) |
                                      (bitAt(state, t + 512) << 1) | bitAt(state, t + 768));
        }
    }

    const RoundConstants& rc = roundConstants();
    for (int r = 0; r < 42; ++r)
        roundR(q, 8, rc.c[r]);

    std::memset(state, 0, 128);
    for (int i = 0; i < 128; ++i) {
        for (int half = 0; half < 2; ++half) {
            const int t = i + 128 * half;
            const uint8_t e = q[2 * i + half];
            setBit(state, t, (e >> 3) & 1);
            setBit(state, t + 256, (e >> 2) & 1);
            setBit(state, t + 512, (e >> 1) & 1);
            setBit(state, t + 768, e & 1);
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
