// Keccak-f[1600] for processors with BMI1 and BMI2: chi's (not a) and b is one and-not, and the
// rotations need no flags. Each round reads one state array and writes the other, one output
// row of five lanes at a time, so only a row and the five theta terms live in registers instead
// of all 25 lanes spilling around.

#include "hash/keccak.h"

#include <cstring>

#include "hash/keccak_constants.h"

namespace {

inline uint64_t rotl(uint64_t x, unsigned n)
{
    return (x << n) | (x >> ((64 - n) & 63));
}

// Output row y of rho, pi and chi: lane (x, y) comes from input lane i_x rotated by r_x, where
// pi moves lane (x, y) to (y, 2x + 3y).
#define KECCAK_ROW(out, y, i0, r0, i1, r1, i2, r2, i3, r3, i4, r4)                                                     \
    {                                                                                                                  \
        const uint64_t b0 = rotl(a[i0] ^ d[i0 % 5], r0);                                                               \
        const uint64_t b1 = rotl(a[i1] ^ d[i1 % 5], r1);                                                               \
        const uint64_t b2 = rotl(a[i2] ^ d[i2 % 5], r2);                                                               \
        const uint64_t b3 = rotl(a[i3] ^ d[i3 % 5], r3);                                                               \
        const uint64_t b4 = rotl(a[i4] ^ d[i4 % 5], r4);                                                               \
        out[5 * y + 0] = b0 ^ (~b1 & b2);                                                                              \
        out[5 * y + 1] = b1 ^ (~b2 & b3);                                                                              \
        out[5 * y + 2] = b2 ^ (~b3 & b4);                                                                              \
        out[5 * y + 3] = b3 ^ (~b4 & b0);                                                                              \
        out[5 * y + 4] = b4 ^ (~b0 & b1);                                                                              \
    }

inline void round(const uint64_t* a, uint64_t* e, uint64_t constant)
{
    uint64_t c[5];
    uint64_t d[5];
    for (int x = 0; x < 5; ++x)
        c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
    for (int x = 0; x < 5; ++x)
        d[x] = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
    KECCAK_ROW(e, 0, 0, 0, 6, 44, 12, 43, 18, 21, 24, 14)
    KECCAK_ROW(e, 1, 3, 28, 9, 20, 10, 3, 16, 45, 22, 61)
    KECCAK_ROW(e, 2, 1, 1, 7, 6, 13, 25, 19, 8, 20, 18)
    KECCAK_ROW(e, 3, 4, 27, 5, 36, 11, 10, 17, 15, 23, 56)
    KECCAK_ROW(e, 4, 2, 62, 8, 55, 14, 39, 15, 41, 21, 2)
    e[0] ^= constant;
}

#undef KECCAK_ROW

} // namespace

void keccakf_bmi2(uint64_t st[25], int rounds)
{
    if (rounds > 24)
        rounds = 24;
    // Two rounds per step, there and back, so the state ends where it started.
    uint64_t other[25];
    int r = 0;
    for (; r + 1 < rounds; r += 2) {
        round(st, other, kKeccakRoundConstants[r]);
        round(other, st, kKeccakRoundConstants[r + 1]);
    }
    if (r < rounds) {
        round(st, other, kKeccakRoundConstants[r]);
        std::memcpy(st, other, sizeof(other));
    }
}
