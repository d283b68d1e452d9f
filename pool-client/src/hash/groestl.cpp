#include "hash/groestl.h"

#include <cstring>

#include "hash/AesSbox.h"

namespace {

// The 512-bit state is eight 64-bit columns; row i of a column is its byte i (little-endian).
using State = uint64_t[8];

// SubBytes and MixBytes of a byte in row 0: byte r is M[r][0] * S[x] with M circulant over
// (02 02 03 04 05 03 05 07). A byte in row i uses this entry rotated left by 8i bits.
struct MixTable
{
    uint64_t t[256];
};

constexpr MixTable makeMixTable()
{
    constexpr uint8_t firstRow[8] = {2, 2, 3, 4, 5, 3, 5, 7};
    MixTable table{};
    for (int x = 0; x < 256; ++x) {
        uint64_t entry = 0;
        for (int r = 0; r < 8; ++r)
            entry |= uint64_t(gfMul(firstRow[(8 - r) & 7], kAesSbox[x])) << (8 * r);
        table.t[x] = entry;
    }
    return table;
}

constexpr MixTable kMix = makeMixTable();

inline uint64_t rotl64(uint64_t x, unsigned n)
{
    return n == 0 ? x : (x << n) | (x >> (64 - n));
}

// out column j gathers row i from in column (j + shift[i]) mod 8.
inline void subShiftMix(const State in, State out, const int shift[8])
{
    for (int j = 0; j < 8; ++j) {
        uint64_t column = 0;
        for (int i = 0; i < 8; ++i) {
            const uint8_t x = uint8_t(in[(j + shift[i]) & 7] >> (8 * i));
            column ^= rotl64(kMix.t[x], 8 * i);
        }
        out[j] = column;
    }
}

void permutationP(State s)
{
    static constexpr int shift[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    State tmp;
    for (int r = 0; r < 10; ++r) {
        for (int j = 0; j < 8; ++j)
            s[j] ^= uint64_t((j << 4) ^ r);
        subShiftMix(s, tmp, shift);
        std::memcpy(s, tmp, sizeof(tmp));
    }
}

void permutationQ(State s)
{
    static constexpr int shift[8] = {1, 3, 5, 7, 0, 2, 4, 6};
    State tmp;
    for (int r = 0; r < 10; ++r) {
        for (int j = 0; j < 8; ++j)
            s[j] ^= ~0ULL ^ (uint64_t((j << 4) ^ r) << 56);
        subShiftMix(s, tmp, shift);
        std::memcpy(s, tmp, sizeof(tmp));
    }
}

void compress(State h, const uint8_t* block)
{
    State m, p;
    std::memcpy(m, block, 64);
    for (int j = 0; j < 8; ++j)
        p[j] = h[j] ^ m[j];
    permutationP(p);
    permutationQ(m);
    for (int j = 0; j < 8; ++j)
        h[j] ^= p[j] ^ m[j];
}

} // namespace

void groestl256_hash(const uint8_t* in, uint64_t bitlen, uint8_t* out)
{
    const uint64_t length = bitlen / 8;
    State h = {};
    h[7] = uint64_t(0x01) << 48; // bytes 62..63 = 01 00: the output size in bits

    uint64_t done = 0;
    for (; length - done >= 64; done += 64)
        compress(h, in + done);

    const size_t rest = size_t(length - done);
    const size_t padBlocks = rest <= 55 ? 1 : 2;
    const uint64_t totalBlocks = length / 64 + padBlocks;
    uint8_t block[128] = {};
    if (rest > 0)
        std::memcpy(block, in + done, rest);
    block[rest] = 0x80;
    for (int i = 0; i < 8; ++i)
        block[padBlocks * 64 - 1 - i] = uint8_t(totalBlocks >> (8 * i));
    for (size_t b = 0; b < padBlocks; ++b)
        compress(h, block + 64 * b);

    State t;
    std::memcpy(t, h, sizeof(t));
    permutationP(t);
    for (int j = 0; j < 8; ++j)
        h[j] ^= t[j];
    std::memcpy(out, h + 4, 32);
}
