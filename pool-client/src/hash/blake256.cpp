#include "hash/blake256.h"

#include <cstring>

namespace {

constexpr uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

constexpr uint32_t kConstants[16] = {
    // clang-format off
    0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344, 0xa4093822, 0x299f31d0, 0x082efa98, 0xec4e6c89,
    0x452821e6, 0x38d01377, 0xbe5466cf, 0x34e90c6c, 0xc0ac29b7, 0xc97c50dd, 0x3f84d5b5, 0xb5470917,
    // clang-format on
};

constexpr uint32_t kInitialValue[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

inline uint32_t rotr(uint32_t x, unsigned n)
{
    return (x >> n) | (x << (32 - n));
}

inline uint32_t load32be(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store32be(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// counter: message bits hashed up to and including this block (0 for a padding-only block).
void compress(uint32_t h[8], const uint8_t* block, uint64_t counter)
{
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = load32be(block + 4 * i);

    uint32_t v[16];
    for (int i = 0; i < 8; ++i)
        v[i] = h[i];
    for (int i = 0; i < 4; ++i)
        v[8 + i] = kConstants[i];
    v[12] = uint32_t(counter) ^ kConstants[4];
    v[13] = uint32_t(counter) ^ kConstants[5];
    v[14] = uint32_t(counter >> 32) ^ kConstants[6];
    v[15] = uint32_t(counter >> 32) ^ kConstants[7];

    auto g = [&](const uint8_t* s, int i, int a, int b, int c, int d) {
        v[a] += v[b] + (m[s[2 * i]] ^ kConstants[s[2 * i + 1]]);
        v[d] = rotr(v[d] ^ v[a], 16);
        v[c] += v[d];
        v[b] = rotr(v[b] ^ v[c], 12);
        v[a] += v[b] + (m[s[2 * i + 1]] ^ kConstants[s[2 * i]]);
        v[d] = rotr(v[d] ^ v[a], 8);
        v[c] += v[d];
        v[b] = rotr(v[b] ^ v[c], 7);
    };

    for (int round = 0; round < 14; ++round) {
        const uint8_t* s = kSigma[round % 10];
        g(s, 0, 0, 4, 8, 12);
        g(s, 1, 1, 5, 9, 13);
        g(s, 2, 2, 6, 10, 14);
        g(s, 3, 3, 7, 11, 15);
        g(s, 4, 0, 5, 10, 15);
        g(s, 5, 1, 6, 11, 12);
        g(s, 6, 2, 7, 8, 13);
        g(s, 7, 3, 4, 9, 14);
    }

    for (int i = 0; i < 8; ++i)
        h[i] ^= v[i] ^ v[i + 8];
}

} // namespace

void blake256_hash(uint8_t* out, const uint8_t* in, uint64_t inlen)
{
    uint32_t h[8];
    std::memcpy(h, kInitialValue, sizeof(h));
    const uint64_t bits = inlen * 8;

    // A message of whole blocks gets a padding-only block with counter 0.
    uint64_t done = 0;
    while (inlen - done >= 64) {
        compress(h, in + done, (done + 64) * 8);
        done += 64;
    }

    const size_t rest = size_t(inlen - done);
    uint8_t block[128] = {};
    if (rest > 0)
        std::memcpy(block, in + done, rest);
    block[rest] = 0x80;

    if (rest <= 55) {
        block[55] |= 0x01;
        for (int i = 0; i < 8; ++i)
            block[56 + i] = uint8_t(bits >> (56 - 8 * i));
        compress(h, block, rest > 0 ? bits : 0);
    } else {
        block[64 + 55] = 0x01;
        for (int i = 0; i < 8; ++i)
            block[64 + 56 + i] = uint8_t(bits >> (56 - 8 * i));
        compress(h, block, bits);
        compress(h, block + 64, 0);
    }

    for (int i = 0; i < 8; ++i)
        store32be(out + 4 * i, h[i]);
}
