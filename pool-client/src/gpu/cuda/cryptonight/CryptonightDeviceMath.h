#pragma once

// The arithmetic of the CryptoNight kernels, one thread's view, as __host__ __device__ helpers so
// that the processor build can check it against the processor implementation. Bytes are handled
// as little-endian 32- and 64-bit words, as the device buffers hold them.

#include "gpu/cuda/cryptonight/CryptonightDeviceTables.h"

#include <cstdint>
#include <cstring>

#if defined(__CUDA_ARCH__)
#define ORVANTA_UNROLL _Pragma("unroll")
#else
#define ORVANTA_UNROLL
#endif

namespace CnDevice {

ORVANTA_HD inline uint64_t rotl64(uint64_t x, unsigned n)
{
    return n == 0 ? x : (x << n) | (x >> (64 - n));
}

ORVANTA_HD inline uint32_t rotr32(uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32 - n));
}

// Low and high halves of the 128-bit product.
ORVANTA_HD inline uint64_t mul128(uint64_t a, uint64_t b, uint64_t& hi)
{
#if defined(__CUDA_ARCH__)
    hi = __umul64hi(a, b);
    return a * b;
#else
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    hi = static_cast<uint64_t>(p >> 64);
    return static_cast<uint64_t>(p);
#endif
}

// ---- AES ----

// One encryption round (SubBytes, ShiftRows, MixColumns, AddRoundKey) through the T-tables `t`.
ORVANTA_HD inline void aesRound(const uint32_t* t, const uint32_t in[4], const uint32_t key[4], uint32_t out[4])
{
    const uint32_t w0 = in[0], w1 = in[1], w2 = in[2], w3 = in[3];
    out[0] = t[w0 & 0xFF] ^ t[256 + ((w1 >> 8) & 0xFF)] ^ t[512 + ((w2 >> 16) & 0xFF)] ^ t[768 + (w3 >> 24)] ^ key[0];
    out[1] = t[w1 & 0xFF] ^ t[256 + ((w2 >> 8) & 0xFF)] ^ t[512 + ((w3 >> 16) & 0xFF)] ^ t[768 + (w0 >> 24)] ^ key[1];
    out[2] = t[w2 & 0xFF] ^ t[256 + ((w3 >> 8) & 0xFF)] ^ t[512 + ((w0 >> 16) & 0xFF)] ^ t[768 + (w1 >> 24)] ^ key[2];
    out[3] = t[w3 & 0xFF] ^ t[256 + ((w0 >> 8) & 0xFF)] ^ t[512 + ((w1 >> 16) & 0xFF)] ^ t[768 + (w2 >> 24)] ^ key[3];
}

// Ten rounds under the ten round keys, in place.
ORVANTA_HD inline void aesTenRounds(const uint32_t* t, uint32_t x[4], const uint32_t keys[40])
{
    for (int r = 0; r < 10; ++r) {
        uint32_t y[4];
        aesRound(t, x, keys + 4 * r, y);
        x[0] = y[0];
        x[1] = y[1];
        x[2] = y[2];
        x[3] = y[3];
    }
}

// AES-256 key expansion cut to ten round keys (40 words) from a 32-byte key given as 8 words.
ORVANTA_HD inline void aesExpandKey(const uint32_t* sbox, const uint32_t key[8], uint32_t w[40])
{
    for (int i = 0; i < 8; ++i) {
        w[i] = key[i];
    }
    for (int i = 8; i < 40; ++i) {
        uint32_t temp = w[i - 1];
        if (i % 8 == 0 || i % 8 == 4) {
            if (i % 8 == 0) {
                temp = (temp >> 8) | (temp << 24);
            }
            temp = sbox[temp & 0xFF] | (sbox[(temp >> 8) & 0xFF] << 8) | (sbox[(temp >> 16) & 0xFF] << 16)
                | (sbox[temp >> 24] << 24);
            if (i % 8 == 0) {
                temp ^= 1u << (i / 8 - 1);
            }
        }
        w[i] = w[i - 8] ^ temp;
    }
}

// ---- Keccak ----

ORVANTA_HD inline void keccakf(const uint64_t* rc, uint64_t st[25])
{
    constexpr int rotation[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                                  27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
    constexpr int lane[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4, 15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};
    for (int round = 0; round < 24; ++round) {
        uint64_t c[5];
        ORVANTA_UNROLL
        for (int x = 0; x < 5; ++x) {
            c[x] = st[x] ^ st[x + 5] ^ st[x + 10] ^ st[x + 15] ^ st[x + 20];
        }
        ORVANTA_UNROLL
        for (int x = 0; x < 5; ++x) {
            const uint64_t d = c[(x + 4) % 5] ^ rotl64(c[(x + 1) % 5], 1);
            ORVANTA_UNROLL
            for (int y = 0; y < 25; y += 5) {
                st[y + x] ^= d;
            }
        }
        uint64_t carried = st[1];
        ORVANTA_UNROLL
        for (int i = 0; i < 24; ++i) {
            const int j = lane[i];
            const uint64_t next = st[j];
            st[j] = rotl64(carried, rotation[i]);
            carried = next;
        }
        ORVANTA_UNROLL
        for (int y = 0; y < 25; y += 5) {
            uint64_t row[5];
            ORVANTA_UNROLL
            for (int x = 0; x < 5; ++x) {
                row[x] = st[y + x];
            }
            ORVANTA_UNROLL
            for (int x = 0; x < 5; ++x) {
                st[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
            }
        }
        st[0] ^= rc[round];
    }
}

// The sponge of one block (rate 136 bytes, padding 0x01 .. 0x80) over a message shorter than the
// rate, leaving the whole 200-byte state.
ORVANTA_HD inline void keccakOneBlock(const uint64_t* rc, const uint8_t* in, uint32_t length, uint64_t st[25])
{
    for (int i = 0; i < 25; ++i) {
        st[i] = 0;
    }
    for (uint32_t i = 0; i < length; ++i) {
        st[i / 8] ^= static_cast<uint64_t>(in[i]) << (8 * (i % 8));
    }
    st[length / 8] ^= 1ull << (8 * (length % 8));
    st[135 / 8] ^= 0x80ull << (8 * (135 % 8));
    keccakf(rc, st);
}

// ---- main-loop steps ----

// Variant 1: bits 4 and 5 of byte 11 of a stored line flip by the entry of 0x7531 that bits 0,
// 4 and 5 of that byte pick. `word1` is the line's second 64-bit word (bytes 8..15).
ORVANTA_HD inline uint64_t variant1Tweak(uint64_t word1)
{
    const uint32_t x = static_cast<uint32_t>(word1 >> 24) & 0xFF;
    const uint32_t index = (((x >> 3) & 6) | (x & 1)) << 1;
    return word1 ^ (static_cast<uint64_t>(((0x7531u >> index) & 3) << 4) << 24);
}

// floor(2 * sqrt(2^64 + n)) - 2^33, exactly: a double estimate fixed by integer comparisons.
ORVANTA_HD inline uint64_t variant2SquareRoot(uint64_t n)
{
    const double x = static_cast<double>(n) + 18446744073709551616.0;
#if defined(__CUDA_ARCH__)
    const double root = ::sqrt(x);
#else
    const double root = __builtin_sqrt(x);
#endif
    uint64_t t = static_cast<uint64_t>(2.0 * root); // about 2^33 .. 2^33.5
    // limit = 4 * (2^64 + n) as a 128-bit number (hi, lo)
    const uint64_t limitHi = 4 + (n >> 62);
    const uint64_t limitLo = n << 2;
    auto fits = [limitHi, limitLo](uint64_t v) {
        uint64_t hi = 0;
        const uint64_t lo = mul128(v, v, hi);
        return hi < limitHi || (hi == limitHi && lo <= limitLo);
    };
    while (!fits(t)) {
        --t;
    }
    while (fits(t + 1)) {
        ++t;
    }
    return t - (1ull << 33);
}

// Quotient (low 32 bits) and remainder of ch by a divisor with bits 0 and 31 set.
ORVANTA_HD inline uint64_t variant2Division(uint64_t cl, uint64_t ch, uint64_t sqrtResult)
{
    const uint64_t divisor = static_cast<uint32_t>(cl + (sqrtResult << 1)) | 0x80000001u;
    const uint64_t quotient = ch / divisor;
    const uint64_t remainder = ch % divisor;
    return static_cast<uint32_t>(quotient) + (remainder << 32);
}

// What one hash carries from one main-loop step, and one launch, to the next.
struct LoopState
{
    uint64_t a[2];
    uint64_t b[2];
    uint64_t b1[2]; // variant 2: the previous b
    uint64_t division = 0; // variant 2
    uint64_t sqrt = 0; // variant 2
    uint64_t tweak = 0; // variant 1
};

// ---- set-up ----

ORVANTA_HD inline uint64_t load64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// The state words 0..3 and 4..7 as AES-256 keys, and the loop's starting values, as the base
// variant defines them. `blob` is the hash's input with its nonce in place.
ORVANTA_HD inline void initialLoopState(const uint64_t st[25], int baseVariant, const uint8_t* blob, LoopState& s)
{
    s.a[0] = st[0] ^ st[4];
    s.a[1] = st[1] ^ st[5];
    s.b[0] = st[2] ^ st[6];
    s.b[1] = st[3] ^ st[7];
    s.b1[0] = s.b1[1] = 0;
    s.division = s.sqrt = s.tweak = 0;
    if (baseVariant == 1) {
        s.tweak = load64(blob + 35) ^ st[24];
    } else if (baseVariant == 2) {
        s.b1[0] = st[8] ^ st[10];
        s.b1[1] = st[9] ^ st[11];
        s.division = st[12];
        s.sqrt = st[13];
    }
}

// ---- final hashes ----

ORVANTA_HD inline uint32_t load32be(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

ORVANTA_HD inline void blakeCompress(uint32_t h[8], const uint8_t* block, uint64_t counter)
{
    const uint32_t* cst = CN_TABLE(d_blake_cst, kBlakeConstants).c;
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = load32be(block + 4 * i);
    }
    uint32_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = h[i];
    }
    for (int i = 0; i < 4; ++i) {
        v[8 + i] = cst[i];
    }
    v[12] = uint32_t(counter) ^ cst[4];
    v[13] = uint32_t(counter) ^ cst[5];
    v[14] = uint32_t(counter >> 32) ^ cst[6];
    v[15] = uint32_t(counter >> 32) ^ cst[7];
    constexpr int columns[8][4] = {{0, 4, 8, 12},  {1, 5, 9, 13},  {2, 6, 10, 14}, {3, 7, 11, 15},
                                   {0, 5, 10, 15}, {1, 6, 11, 12}, {2, 7, 8, 13},  {3, 4, 9, 14}};
    for (int round = 0; round < 14; ++round) {
        const uint8_t* s = CN_TABLE(d_blake_sigma, kBlakeSigma).s[round % 10];
        for (int i = 0; i < 8; ++i) {
            const int a = columns[i][0], b = columns[i][1], c = columns[i][2], d = columns[i][3];
            v[a] += v[b] + (m[s[2 * i]] ^ cst[s[2 * i + 1]]);
            v[d] = rotr32(v[d] ^ v[a], 16);
            v[c] += v[d];
            v[b] = rotr32(v[b] ^ v[c], 12);
            v[a] += v[b] + (m[s[2 * i + 1]] ^ cst[s[2 * i]]);
            v[d] = rotr32(v[d] ^ v[a], 8);
            v[c] += v[d];
            v[b] = rotr32(v[b] ^ v[c], 7);
        }
    }
    for (int i = 0; i < 8; ++i) {
        h[i] ^= v[i] ^ v[i + 8];
    }
}

// BLAKE-256 of the 200-byte state.
ORVANTA_HD inline void blake256State(const uint8_t* in, uint8_t out[32])
{
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    constexpr uint64_t bits = 200 * 8;
    blakeCompress(h, in, 64 * 8);
    blakeCompress(h, in + 64, 128 * 8);
    blakeCompress(h, in + 128, 192 * 8);
    uint8_t block[64] = {};
    for (int i = 0; i < 8; ++i) {
        block[i] = in[192 + i];
    }
    block[8] = 0x80;
    block[55] |= 0x01;
    for (int i = 0; i < 8; ++i) {
        block[56 + i] = uint8_t(bits >> (56 - 8 * i));
    }
    blakeCompress(h, block, bits);
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = uint8_t(h[i] >> 24);
        out[4 * i + 1] = uint8_t(h[i] >> 16);
        out[4 * i + 2] = uint8_t(h[i] >> 8);
        out[4 * i + 3] = uint8_t(h[i]);
    }
}

// Groestl: eight 64-bit columns; row i of a column is its byte i.
ORVANTA_HD inline void groestlRound(uint64_t s[8], bool q, int r)
{
    const uint64_t* mix = CN_TABLE(d_groestl_T, kGroestlTable).t;
    for (int j = 0; j < 8; ++j) {
        s[j] ^= q ? ~0ull ^ (uint64_t((j << 4) ^ r) << 56) : uint64_t((j << 4) ^ r);
    }
    // Q's ShiftBytes moves row i by 1, 3, 5, 7, 0, 2, 4, 6; P's by i.
    const int qShift[8] = {1, 3, 5, 7, 0, 2, 4, 6};
    uint64_t out[8];
    for (int j = 0; j < 8; ++j) {
        uint64_t column = 0;
        for (int i = 0; i < 8; ++i) {
            const int shift = q ? qShift[i] : i;
            const uint8_t x = uint8_t(s[(j + shift) & 7] >> (8 * i));
            column ^= rotl64(mix[x], 8 * i);
        }
        out[j] = column;
    }
    for (int j = 0; j < 8; ++j) {
        s[j] = out[j];
    }
}

ORVANTA_HD inline void groestlCompress(uint64_t h[8], const uint8_t* block)
{
    uint64_t m[8];
    uint64_t p[8];
    for (int j = 0; j < 8; ++j) {
        m[j] = load64(block + 8 * j);
        p[j] = h[j] ^ m[j];
    }
    for (int r = 0; r < 10; ++r) {
        groestlRound(p, false, r);
    }
    for (int r = 0; r < 10; ++r) {
        groestlRound(m, true, r);
    }
    for (int j = 0; j < 8; ++j) {
        h[j] ^= p[j] ^ m[j];
    }
}

// Groestl-256 of the 200-byte state.
ORVANTA_HD inline void groestl256State(const uint8_t* in, uint8_t out[32])
{
    uint64_t h[8] = {0, 0, 0, 0, 0, 0, 0, uint64_t(0x01) << 48};
    groestlCompress(h, in);
    groestlCompress(h, in + 64);
    groestlCompress(h, in + 128);
    uint8_t block[64] = {};
    for (int i = 0; i < 8; ++i) {
        block[i] = in[192 + i];
    }
    block[8] = 0x80;
    block[63] = 4; // four blocks in all
    groestlCompress(h, block);
    uint64_t t[8];
    for (int j = 0; j < 8; ++j) {
        t[j] = h[j];
    }
    for (int r = 0; r < 10; ++r) {
        groestlRound(t, false, r);
    }
    for (int j = 4; j < 8; ++j) {
        const uint64_t v = h[j] ^ t[j];
        for (int i = 0; i < 8; ++i) {
            out[8 * (j - 4) + i] = uint8_t(v >> (8 * i));
        }
    }
}

// JH, bit-sliced: the even elements' four planes and the odd elements' four planes, two halves.
ORVANTA_HD inline void jhSboxPlanes(uint64_t x[4], uint64_t c)
{
    uint64_t monomial[16];
    monomial[0] = ~0ull;
    for (int m = 1; m < 16; ++m) {
        const int low = m & -m;
        const int plane = 3 - (low == 1 ? 0 : low == 2 ? 1 : low == 4 ? 2 : 3);
        monomial[m] = monomial[m & (m - 1)] & x[plane];
    }
    const uint16_t s0[4] = {kJhS0Anf0, kJhS0Anf1, kJhS0Anf2, kJhS0Anf3};
    const uint16_t diff[4] = {kJhDiffAnf0, kJhDiffAnf1, kJhDiffAnf2, kJhDiffAnf3};
    uint64_t out[4];
    for (int o = 0; o < 4; ++o) {
        uint64_t a = 0;
        uint64_t d = 0;
        for (int m = 0; m < 16; ++m) {
            if (s0[o] & (1 << m)) {
                a ^= monomial[m];
            }
            if (diff[o] & (1 << m)) {
                d ^= monomial[m];
            }
        }
        out[3 - o] = a ^ (c & d);
    }
    for (int i = 0; i < 4; ++i) {
        x[i] = out[i];
    }
}

ORVANTA_HD inline void jhLinearPlanes(uint64_t a[4], uint64_t b[4])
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

ORVANTA_HD inline uint64_t jhSwapGroups(uint64_t x, int s)
{
    const uint64_t masks[6] = {0x5555555555555555ull, 0x3333333333333333ull, 0x0f0f0f0f0f0f0f0full,
                               0x00ff00ff00ff00ffull, 0x0000ffff0000ffffull, 0x00000000ffffffffull};
    const unsigned shift = 1u << s;
    return ((x & masks[s]) << shift) | ((x >> shift) & masks[s]);
}

// E8 on the state as sixteen 64-bit words (bytes 16k.. of plane k: even half, odd half).
ORVANTA_HD inline void jhE8(uint64_t h[16])
{
    const JhRoundConstants& rc = CN_TABLE(d_E8_rc, kJhRoundConstants);
    uint64_t even[2][4];
    uint64_t odd[2][4];
    for (int plane = 0; plane < 4; ++plane) {
        for (int half = 0; half < 2; ++half) {
            even[half][plane] = h[4 * plane + half];
            odd[half][plane] = h[4 * plane + 2 + half];
        }
    }
    for (int r = 0; r < 42; ++r) {
        for (int half = 0; half < 2; ++half) {
            jhSboxPlanes(even[half], rc.even[r][half]);
            jhSboxPlanes(odd[half], rc.odd[r][half]);
            jhLinearPlanes(even[half], odd[half]);
        }
        const int s = r % 7;
        for (int plane = 0; plane < 4; ++plane) {
            if (s < 6) {
                odd[0][plane] = jhSwapGroups(odd[0][plane], s);
                odd[1][plane] = jhSwapGroups(odd[1][plane], s);
            } else {
                const uint64_t t = odd[0][plane];
                odd[0][plane] = odd[1][plane];
                odd[1][plane] = t;
            }
        }
    }
    for (int plane = 0; plane < 4; ++plane) {
        for (int half = 0; half < 2; ++half) {
            h[4 * plane + half] = even[half][plane];
            h[4 * plane + 2 + half] = odd[half][plane];
        }
    }
}

ORVANTA_HD inline void jhF8(uint64_t h[16], const uint8_t* block)
{
    for (int i = 0; i < 8; ++i) {
        h[i] ^= load64(block + 8 * i);
    }
    jhE8(h);
    for (int i = 0; i < 8; ++i) {
        h[8 + i] ^= load64(block + 8 * i);
    }
}

// JH-256 of the 200-byte state.
ORVANTA_HD inline void jh256State(const uint8_t* in, uint8_t out[32])
{
    uint64_t h[16];
    for (int i = 0; i < 16; ++i) {
        h[i] = CN_TABLE(d_JH256_H0, kJhInitialValue).h[i];
    }
    jhF8(h, in);
    jhF8(h, in + 64);
    jhF8(h, in + 128);
    constexpr uint64_t bits = 200 * 8;
    uint8_t block[128] = {};
    for (int i = 0; i < 8; ++i) {
        block[i] = in[192 + i];
    }
    block[8] = 0x80;
    for (int i = 0; i < 8; ++i) {
        block[127 - i] = uint8_t(bits >> (8 * i));
    }
    jhF8(h, block);
    jhF8(h, block + 64);
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 8; ++b) {
            out[8 * i + b] = uint8_t(h[12 + i] >> (8 * b));
        }
    }
}

// Skein-512-256: Threefish-512 in UBI mode.
ORVANTA_HD inline void threefishXor(uint64_t g[8], const uint64_t m[8], uint64_t t0, uint64_t t1)
{
    constexpr unsigned rotations[8][4] = {{46, 36, 19, 37}, {33, 27, 14, 42}, {17, 49, 36, 39}, {44, 9, 54, 56},
                                          {39, 30, 34, 24}, {13, 50, 10, 17}, {25, 29, 39, 43}, {8, 35, 56, 22}};
    uint64_t k[9];
    k[8] = 0x1BD11BDAA9FC1A22ull;
    for (int i = 0; i < 8; ++i) {
        k[i] = g[i];
        k[8] ^= g[i];
    }
    const uint64_t t[3] = {t0, t1, t0 ^ t1};
    uint64_t v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = m[i];
    }
    for (int s = 0; s <= 18; ++s) {
        for (int i = 0; i < 8; ++i) {
            v[i] += k[(s + i) % 9];
        }
        v[5] += t[s % 3];
        v[6] += t[(s + 1) % 3];
        v[7] += static_cast<uint64_t>(s);
        if (s == 18) {
            break;
        }
        for (int r = 4 * (s % 2); r < 4 * (s % 2) + 4; ++r) {
            uint64_t e[8];
            for (int j = 0; j < 4; ++j) {
                e[2 * j] = v[2 * j] + v[2 * j + 1];
                e[2 * j + 1] = rotl64(v[2 * j + 1], rotations[r][j]) ^ e[2 * j];
            }
            v[0] = e[2];
            v[1] = e[1];
            v[2] = e[4];
            v[3] = e[7];
            v[4] = e[6];
            v[5] = e[5];
            v[6] = e[0];
            v[7] = e[3];
        }
    }
    for (int i = 0; i < 8; ++i) {
        g[i] = v[i] ^ m[i];
    }
}

ORVANTA_HD inline void skein512_256State(const uint8_t* in, uint8_t out[32])
{
    uint64_t g[8] = {0xccd044a12fdb3e13ull, 0xe83590301a79a9ebull, 0x55aea0614f816e6full, 0x2a2767a4ae9b94dbull,
                     0xec06025e74dd7683ull, 0xe7a436cdc4746251ull, 0xc36fbaf9393ad185ull, 0x3eedba1833edfc13ull};
    constexpr uint64_t message = 48ull << 56;
    constexpr uint64_t first = 1ull << 62;
    constexpr uint64_t final = 1ull << 63;
    uint64_t m[8];
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 8; ++i) {
            m[i] = load64(in + 64 * b + 8 * i);
        }
        threefishXor(g, m, 64 * (b + 1), message | (b == 0 ? first : 0));
    }
    for (int i = 0; i < 8; ++i) {
        m[i] = 0;
    }
    m[0] = load64(in + 192);
    threefishXor(g, m, 200, message | final);
    for (int i = 0; i < 8; ++i) {
        m[i] = 0;
    }
    threefishXor(g, m, 8, (63ull << 56) | first | final);
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 8; ++b) {
            out[8 * i + b] = uint8_t(g[i] >> (8 * b));
        }
    }
}

// The final hash of the permuted 200-byte state, chosen by the low two bits of its byte 0.
ORVANTA_HD inline void finalHash(const uint64_t st[25], uint8_t out[32])
{
    uint8_t bytes[200];
    for (int i = 0; i < 200; ++i) {
        bytes[i] = uint8_t(st[i / 8] >> (8 * (i % 8)));
    }
    switch (bytes[0] & 3) {
    case 0: blake256State(bytes, out); break;
    case 1: groestl256State(bytes, out); break;
    case 2: jh256State(bytes, out); break;
    default: skein512_256State(bytes, out); break;
    }
}

// Bytes 24..31 of a 32-byte hash, the number a share target is compared with.
ORVANTA_HD inline uint64_t hashValue(const uint8_t hash[32])
{
    return load64(hash + 24);
}

} // namespace CnDevice
