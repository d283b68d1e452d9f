#include "hash/keccak.h"

#include "hash/CpuFeatures.h"
#include "hash/keccak_constants.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr size_t kRate = 136;
constexpr size_t kRate512 = 72;

inline uint64_t rotl(uint64_t x, unsigned n)
{
    return n == 0 ? x : (x << n) | (x >> (64 - n));
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

} // namespace

void keccakf_portable(uint64_t st[25], int rounds)
{
    uint64_t a00 = st[0], a01 = st[1], a02 = st[2], a03 = st[3], a04 = st[4];
    uint64_t a05 = st[5], a06 = st[6], a07 = st[7], a08 = st[8], a09 = st[9];
    uint64_t a10 = st[10], a11 = st[11], a12 = st[12], a13 = st[13], a14 = st[14];
    uint64_t a15 = st[15], a16 = st[16], a17 = st[17], a18 = st[18], a19 = st[19];
    uint64_t a20 = st[20], a21 = st[21], a22 = st[22], a23 = st[23], a24 = st[24];

    if (rounds > 24)
        rounds = 24;
    for (int round = 0; round < rounds; ++round) {
        // theta
        const uint64_t c0 = a00 ^ a05 ^ a10 ^ a15 ^ a20;
        const uint64_t c1 = a01 ^ a06 ^ a11 ^ a16 ^ a21;
        const uint64_t c2 = a02 ^ a07 ^ a12 ^ a17 ^ a22;
        const uint64_t c3 = a03 ^ a08 ^ a13 ^ a18 ^ a23;
        const uint64_t c4 = a04 ^ a09 ^ a14 ^ a19 ^ a24;
        const uint64_t d0 = c4 ^ rotl(c1, 1);
        const uint64_t d1 = c0 ^ rotl(c2, 1);
        const uint64_t d2 = c1 ^ rotl(c3, 1);
        const uint64_t d3 = c2 ^ rotl(c4, 1);
        const uint64_t d4 = c3 ^ rotl(c0, 1);

        // rho and pi: lane (x, y) moves to (y, 2x + 3y); bXY is the lane at x + 5y after the move
        const uint64_t b00 = a00 ^ d0;
        const uint64_t b10 = rotl(a06 ^ d1, 44);
        const uint64_t b20 = rotl(a12 ^ d2, 43);
        const uint64_t b30 = rotl(a18 ^ d3, 21);
        const uint64_t b40 = rotl(a24 ^ d4, 14);
        const uint64_t b01 = rotl(a03 ^ d3, 28);
        const uint64_t b11 = rotl(a09 ^ d4, 20);
        const uint64_t b21 = rotl(a10 ^ d0, 3);
        const uint64_t b31 = rotl(a16 ^ d1, 45);
        const uint64_t b41 = rotl(a22 ^ d2, 61);
        const uint64_t b02 = rotl(a01 ^ d1, 1);
        const uint64_t b12 = rotl(a07 ^ d2, 6);
        const uint64_t b22 = rotl(a13 ^ d3, 25);
        const uint64_t b32 = rotl(a19 ^ d4, 8);
        const uint64_t b42 = rotl(a20 ^ d0, 18);
        const uint64_t b03 = rotl(a04 ^ d4, 27);
        const uint64_t b13 = rotl(a05 ^ d0, 36);
        const uint64_t b23 = rotl(a11 ^ d1, 10);
        const uint64_t b33 = rotl(a17 ^ d2, 15);
        const uint64_t b43 = rotl(a23 ^ d3, 56);
        const uint64_t b04 = rotl(a02 ^ d2, 62);
        const uint64_t b14 = rotl(a08 ^ d3, 55);
        const uint64_t b24 = rotl(a14 ^ d4, 39);
        const uint64_t b34 = rotl(a15 ^ d0, 41);
        const uint64_t b44 = rotl(a21 ^ d1, 2);

        // chi and iota
        a00 = b00 ^ (~b10 & b20) ^ kKeccakRoundConstants[round];
        a01 = b10 ^ (~b20 & b30);
        a02 = b20 ^ (~b30 & b40);
        a03 = b30 ^ (~b40 & b00);
        a04 = b40 ^ (~b00 & b10);
        a05 = b01 ^ (~b11 & b21);
        a06 = b11 ^ (~b21 & b31);
        a07 = b21 ^ (~b31 & b41);
        a08 = b31 ^ (~b41 & b01);
        a09 = b41 ^ (~b01 & b11);
        a10 = b02 ^ (~b12 & b22);
        a11 = b12 ^ (~b22 & b32);
        a12 = b22 ^ (~b32 & b42);
        a13 = b32 ^ (~b42 & b02);
        a14 = b42 ^ (~b02 & b12);
        a15 = b03 ^ (~b13 & b23);
        a16 = b13 ^ (~b23 & b33);
        a17 = b23 ^ (~b33 & b43);
        a18 = b33 ^ (~b43 & b03);
        a19 = b43 ^ (~b03 & b13);
        a20 = b04 ^ (~b14 & b24);
        a21 = b14 ^ (~b24 & b34);
        a22 = b24 ^ (~b34 & b44);
        a23 = b34 ^ (~b44 & b04);
        a24 = b44 ^ (~b04 & b14);
    }

    st[0] = a00;
    st[1] = a01;
    st[2] = a02;
    st[3] = a03;
    st[4] = a04;
    st[5] = a05;
    st[6] = a06;
    st[7] = a07;
    st[8] = a08;
    st[9] = a09;
    st[10] = a10;
    st[11] = a11;
    st[12] = a12;
    st[13] = a13;
    st[14] = a14;
    st[15] = a15;
    st[16] = a16;
    st[17] = a17;
    st[18] = a18;
    st[19] = a19;
    st[20] = a20;
    st[21] = a21;
    st[22] = a22;
    st[23] = a23;
    st[24] = a24;
}

namespace {

// Absorbs the whole input with the original Keccak padding at the given rate (bytes).
void sponge(const uint8_t* in, size_t remaining, size_t rate, uint64_t st[25], keccakf_fn permute)
{
    for (; remaining >= rate; remaining -= rate, in += rate) {
        for (size_t i = 0; i < rate / 8; ++i)
            st[i] ^= load64(in + 8 * i);
        permute(st, 24);
    }

    uint8_t block[kRate] = {};
    if (remaining > 0)
        std::memcpy(block, in, remaining);
    block[remaining] = 0x01;
    block[rate - 1] |= 0x80;
    for (size_t i = 0; i < rate / 8; ++i)
        st[i] ^= load64(block + 8 * i);
    permute(st, 24);
}

keccakf_fn bestPermutation()
{
    const CpuFeatures& cpu = CpuFeatures::host();
    return cpu.hasBmi1() && cpu.hasBmi2() ? keccakf_bmi2 : keccakf_portable;
}

} // namespace

void keccakf(uint64_t st[25], int rounds)
{
    static const keccakf_fn best = bestPermutation();
    best(st, rounds);
}

void keccak(const uint8_t* in, int inlen, uint8_t* md, int mdlen)
{
    keccak(in, inlen, md, mdlen, keccakf);
}

void keccak(const uint8_t* in, int inlen, uint8_t* md, int mdlen, keccakf_fn permute)
{
    uint64_t st[25] = {};
    sponge(in, inlen > 0 ? static_cast<size_t>(inlen) : 0, kRate, st, permute);

    // Lanes are stored little-endian, which is the host order on x86-64.
    std::memcpy(md, st, static_cast<size_t>(mdlen > 200 ? 200 : (mdlen < 0 ? 0 : mdlen)));
}

void keccak512(const uint8_t* in, size_t inlen, uint8_t md[64])
{
    uint64_t st[25] = {};
    sponge(in, inlen, kRate512, st, keccakf);
    std::memcpy(md, st, 64);
}
