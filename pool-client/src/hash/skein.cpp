#include "hash/skein.h"

#include <cstring>

namespace {

constexpr uint64_t kParity = 0x1BD11BDAA9FC1A22ULL;

constexpr uint64_t kInitialValue[8] = {
    // clang-format off
    0xccd044a12fdb3e13ULL, 0xe83590301a79a9ebULL, 0x55aea0614f816e6fULL, 0x2a2767a4ae9b94dbULL,
    0xec06025e74dd7683ULL, 0xe7a436cdc4746251ULL, 0xc36fbaf9393ad185ULL, 0x3eedba1833edfc13ULL,
    // clang-format on
};

constexpr unsigned kRotations[8][4] = {
    {46, 36, 19, 37}, {33, 27, 14, 42}, {17, 49, 36, 39}, {44, 9, 54, 56},
    {39, 30, 34, 24}, {13, 50, 10, 17}, {25, 29, 39, 43}, {8, 35, 56, 22},
};

constexpr uint64_t kTypeMessage = 48;
constexpr uint64_t kTypeOutput = 63;
constexpr uint64_t kFirst = 1ULL << 62;
constexpr uint64_t kFinal = 1ULL << 63;

inline uint64_t rotl(uint64_t x, unsigned n)
{
    return (x << n) | (x >> (64 - n));
}

// Four Threefish-512 rounds starting at round d (d a multiple of 4), without key injection.
template <int D> inline void fourRounds(uint64_t v[8])
{
    static_assert(D % 4 == 0, "rounds come in groups of four");
    for (int r = D; r < D + 4; ++r) {
        const unsigned* rot = kRotations[r % 8];
        uint64_t e[8];
        for (int j = 0; j < 4; ++j) {
            e[2 * j] = v[2 * j] + v[2 * j + 1];
            e[2 * j + 1] = rotl(v[2 * j + 1], rot[j]) ^ e[2 * j];
        }
        // word permutation pi = 2 1 4 7 6 5 0 3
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

inline void injectKey(uint64_t v[8], const uint64_t k[9], const uint64_t t[3], uint64_t s)
{
    for (int i = 0; i < 8; ++i)
        v[i] += k[(s + i) % 9];
    v[5] += t[s % 3];
    v[6] += t[(s + 1) % 3];
    v[7] += s;
}

// G = Threefish(key G, tweak, block) XOR block.
void threefishXor(uint64_t g[8], const uint8_t* block, uint64_t t0, uint64_t t1)
{
    uint64_t k[9];
    k[8] = kParity;
    for (int i = 0; i < 8; ++i) {
        k[i] = g[i];
        k[8] ^= g[i];
    }
    const uint64_t t[3] = {t0, t1, t0 ^ t1};

    uint64_t m[8];
    std::memcpy(m, block, 64);
    uint64_t v[8];
    std::memcpy(v, m, 64);

    for (uint64_t s = 0; s < 18; s += 2) {
        injectKey(v, k, t, s);
        fourRounds<0>(v);
        injectKey(v, k, t, s + 1);
        fourRounds<4>(v);
    }
    injectKey(v, k, t, 18);

    for (int i = 0; i < 8; ++i)
        g[i] = v[i] ^ m[i];
}

} // namespace

void skein512_256(const uint8_t* in, size_t length, uint8_t* out)
{
    uint64_t g[8];
    std::memcpy(g, kInitialValue, sizeof(g));

    // Message UBI: every block but the last is full; the last holds 1..64 bytes (an empty
    // message is one zero block).
    uint64_t flags = kFirst;
    size_t done = 0;
    while (length - done > 64) {
        threefishXor(g, in + done, done + 64, (kTypeMessage << 56) | flags);
        flags = 0;
        done += 64;
    }
    uint8_t block[64] = {};
    if (length > done)
        std::memcpy(block, in + done, length - done);
    threefishXor(g, block, length, (kTypeMessage << 56) | flags | kFinal);

    // Output UBI over an 8-byte zero counter.
    uint8_t counter[64] = {};
    threefishXor(g, counter, 8, (kTypeOutput << 56) | kFirst | kFinal);
    std::memcpy(out, g, 32);
}

void skein512_256_hash(const uint8_t* in, uint8_t* out)
{
    skein512_256(in, 200, out);
}
