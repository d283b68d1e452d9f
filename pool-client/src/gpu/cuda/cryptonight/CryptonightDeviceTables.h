#pragma once

// Tables of the CryptoNight device code: generated at compile time, read from constant memory on
// the device and from the same constexpr values on the host (where the helpers are tested).

#include "gpu/cuda/CudaAlgorithm.h"
#include "hash/AesSbox.h"

#include <cstdint>

namespace CnDevice {

struct AesTable
{
    uint32_t t[1024]; // T0..T3 of the AES encryption round
};

struct SubByteTable
{
    uint32_t s[256]; // the S-box, one entry a word so the device reads whole words
};

struct KeccakConstants
{
    uint64_t rc[24];
};

struct BlakeSigma
{
    uint8_t s[10][16];
};

struct BlakeConstants
{
    uint32_t c[16];
};

struct GroestlTable
{
    uint64_t t[256]; // SubBytes and MixBytes of a row-0 byte; row i rotates it left by 8i
};

struct JhInitialValue
{
    uint64_t h[16];
};

struct JhRoundConstants
{
    uint64_t even[42][2]; // bit-sliced, relabelled to the element order of each round
    uint64_t odd[42][2];
};

constexpr AesTable makeAesTable()
{
    AesTable table{};
    for (unsigned i = 0; i < 1024; ++i) {
        const uint8_t s = kAesSbox[i & 0xFF];
        const uint32_t t0 =
            uint32_t(gfMul(s, 2)) | (uint32_t(s) << 8) | (uint32_t(s) << 16) | (uint32_t(gfMul(s, 3)) << 24);
        const unsigned shift = 8 * (i >> 8);
        table.t[i] = shift == 0 ? t0 : (t0 << shift) | (t0 >> (32 - shift));
    }
    return table;
}

constexpr SubByteTable makeSubByteTable()
{
    SubByteTable table{};
    for (int i = 0; i < 256; ++i) {
        table.s[i] = kAesSbox[i];
    }
    return table;
}

constexpr GroestlTable makeGroestlTable()
{
    constexpr uint8_t firstRow[8] = {2, 2, 3, 4, 5, 3, 5, 7};
    GroestlTable table{};
    for (int x = 0; x < 256; ++x) {
        uint64_t entry = 0;
        for (int r = 0; r < 8; ++r) {
            entry |= uint64_t(gfMul(firstRow[(8 - r) & 7], kAesSbox[x])) << (8 * r);
        }
        table.t[x] = entry;
    }
    return table;
}

constexpr uint8_t kJhS0[16] = {9, 0, 4, 11, 13, 12, 3, 15, 1, 10, 2, 6, 7, 5, 8, 14};
constexpr uint8_t kJhS1[16] = {3, 12, 6, 13, 5, 7, 1, 9, 15, 2, 0, 4, 11, 10, 14, 8};

// Element-wise linear step of JH on two 4-bit elements, most significant bit first.
constexpr void jhLinearElement(uint8_t& a, uint8_t& b)
{
    const int a0 = (a >> 3) & 1, a1 = (a >> 2) & 1, a2 = (a >> 1) & 1, a3 = a & 1;
    const int b0 = (b >> 3) & 1, b1 = (b >> 2) & 1, b2 = (b >> 1) & 1, b3 = b & 1;
    const int d0 = b0 ^ a1, d1 = b1 ^ a2, d2 = b2 ^ a3 ^ a0, d3 = b3 ^ a0;
    const int c0 = a0 ^ d1, c1 = a1 ^ d2, c2 = a2 ^ d3 ^ d0, c3 = a3 ^ d0;
    a = uint8_t((c0 << 3) | (c1 << 2) | (c2 << 1) | c3);
    b = uint8_t((d0 << 3) | (d1 << 2) | (d2 << 1) | d3);
}

// The round function on 64 elements with a zero constant: one round constant to the next.
constexpr void jhConstantStep(uint8_t q[64])
{
    for (int i = 0; i < 64; ++i) {
        q[i] = kJhS0[q[i]];
    }
    for (int i = 0; i < 64; i += 2) {
        jhLinearElement(q[i], q[i + 1]);
    }
    uint8_t pi[64] = {};
    for (int i = 0; i < 64; i += 4) {
        pi[i] = q[i];
        pi[i + 1] = q[i + 1];
        pi[i + 2] = q[i + 3];
        pi[i + 3] = q[i + 2];
    }
    uint8_t p[64] = {};
    for (int i = 0; i < 32; ++i) {
        p[i] = pi[2 * i];
        p[i + 32] = pi[2 * i + 1];
    }
    for (int i = 0; i < 32; ++i) {
        q[i] = p[i];
    }
    for (int i = 32; i < 64; i += 2) {
        q[i] = p[i + 1];
        q[i + 1] = p[i];
    }
}

constexpr JhRoundConstants makeJhRoundConstants()
{
    // The first constant is the fraction of the square root of 2.
    uint8_t c[32] = {0x6a, 0x09, 0xe6, 0x67, 0xf3, 0xbc, 0xc9, 0x08, 0xb2, 0xfb, 0x13, 0x66, 0xea, 0x95, 0x7d, 0x3e,
                     0x3a, 0xde, 0xc1, 0x75, 0x12, 0x77, 0x50, 0x99, 0xda, 0x2f, 0x59, 0x0b, 0x06, 0x67, 0x32, 0x2a};
    JhRoundConstants sliced{};
    for (int r = 0; r < 42; ++r) {
        for (int k = 0; k < 128; ++k) {
            int p = k;
            for (int i = 0; i < r % 7; ++i) {
                p = ((p << 1) | (p >> 6)) & 127;
            }
            const int half = p >> 6;
            const int bit = (p & 63) ^ 7;
            const int evenBit = (c[(2 * k) / 8] >> (7 - (2 * k) % 8)) & 1;
            const int oddBit = (c[(2 * k + 1) / 8] >> (7 - (2 * k + 1) % 8)) & 1;
            sliced.even[r][half] |= uint64_t(evenBit) << bit;
            sliced.odd[r][half] |= uint64_t(oddBit) << bit;
        }
        uint8_t q[64] = {};
        for (int i = 0; i < 64; ++i) {
            q[i] = (c[i / 2] >> ((i & 1) ? 0 : 4)) & 15;
        }
        jhConstantStep(q);
        for (int i = 0; i < 32; ++i) {
            c[i] = uint8_t((q[2 * i] << 4) | q[2 * i + 1]);
        }
    }
    return sliced;
}

// Algebraic normal form of an S-box output bit: bit m is the coefficient of the monomial of the
// input bits in mask m.
constexpr uint16_t jhAnf(const uint8_t* table, int bit)
{
    uint8_t a[16] = {};
    for (int x = 0; x < 16; ++x) {
        a[x] = (table[x] >> bit) & 1;
    }
    for (int i = 0; i < 4; ++i) {
        for (int x = 0; x < 16; ++x) {
            if (x & (1 << i)) {
                a[x] ^= a[x ^ (1 << i)];
            }
        }
    }
    uint16_t form = 0;
    for (int x = 0; x < 16; ++x) {
        form = uint16_t(form | (a[x] << x));
    }
    return form;
}

constexpr AesTable kAesTable = makeAesTable();
constexpr SubByteTable kSubByteTable = makeSubByteTable();
constexpr KeccakConstants kKeccakConstants = {{
    // clang-format off
    0x0000000000000001ULL, 0x0000000000008082ULL, 0x800000000000808aULL, 0x8000000080008000ULL,
    0x000000000000808bULL, 0x0000000080000001ULL, 0x8000000080008081ULL, 0x8000000000008009ULL,
    0x000000000000008aULL, 0x0000000000000088ULL, 0x0000000080008009ULL, 0x000000008000000aULL,
    0x000000008000808bULL, 0x800000000000008bULL, 0x8000000000008089ULL, 0x8000000000008003ULL,
    0x8000000000008002ULL, 0x8000000000000080ULL, 0x000000000000800aULL, 0x800000008000000aULL,
    0x8000000080008081ULL, 0x8000000000008080ULL, 0x0000000080000001ULL, 0x8000000080008008ULL,
    // clang-format on
}};
constexpr BlakeSigma kBlakeSigma = {{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
}};
constexpr BlakeConstants kBlakeConstants = {{
    // clang-format off
    0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344, 0xa4093822, 0x299f31d0, 0x082efa98, 0xec4e6c89,
    0x452821e6, 0x38d01377, 0xbe5466cf, 0x34e90c6c, 0xc0ac29b7, 0xc97c50dd, 0x3f84d5b5, 0xb5470917,
    // clang-format on
}};
constexpr GroestlTable kGroestlTable = makeGroestlTable();
// JH-256's initial value, as sixteen little-endian words.
constexpr JhInitialValue kJhInitialValue = {{
    // clang-format off
    0xebd3202c41a398ebULL, 0xc145b29c7bbecd92ULL, 0xfac7d4609151931cULL, 0x038a507ed6820026ULL,
    0x45b92677269e23a4ULL, 0x77941ad4481afbe0ULL, 0x7a176b0226abb5cdULL, 0xa82fff0f4224f056ULL,
    0x754d2e7f8996a371ULL, 0x62e27df70849141dULL, 0x948f2476f7957627ULL, 0x6c29804757b6d587ULL,
    0x6c0d8eac2d275e5cULL, 0x0f7a0557c6508451ULL, 0xea12247067d3e47bULL, 0x69d71cd313abe389ULL,
    // clang-format on
}};
constexpr JhRoundConstants kJhRoundConstants = makeJhRoundConstants();

constexpr uint16_t kJhS0Anf0 = jhAnf(kJhS0, 0), kJhS0Anf1 = jhAnf(kJhS0, 1), kJhS0Anf2 = jhAnf(kJhS0, 2),
                   kJhS0Anf3 = jhAnf(kJhS0, 3);
constexpr uint16_t kJhDiffAnf0 = jhAnf(kJhS0, 0) ^ jhAnf(kJhS1, 0), kJhDiffAnf1 = jhAnf(kJhS0, 1) ^ jhAnf(kJhS1, 1),
                   kJhDiffAnf2 = jhAnf(kJhS0, 2) ^ jhAnf(kJhS1, 2), kJhDiffAnf3 = jhAnf(kJhS0, 3) ^ jhAnf(kJhS1, 3);

} // namespace CnDevice

#if defined(__CUDACC__)
// One copy per module in constant memory.
static __constant__ CnDevice::AesTable d_t_fn = CnDevice::kAesTable;
static __constant__ CnDevice::SubByteTable d_sub_byte = CnDevice::kSubByteTable;
static __constant__ CnDevice::KeccakConstants keccakf_rndc = CnDevice::kKeccakConstants;
static __constant__ CnDevice::BlakeSigma d_blake_sigma = CnDevice::kBlakeSigma;
static __constant__ CnDevice::BlakeConstants d_blake_cst = CnDevice::kBlakeConstants;
static __constant__ CnDevice::GroestlTable d_groestl_T = CnDevice::kGroestlTable;
static __constant__ CnDevice::JhInitialValue d_JH256_H0 = CnDevice::kJhInitialValue;
static __constant__ CnDevice::JhRoundConstants d_E8_rc = CnDevice::kJhRoundConstants;
#endif

// The table as the side that runs the code sees it.
#if defined(__CUDA_ARCH__)
#define CN_TABLE(device, host) (device)
#else
#define CN_TABLE(device, host) (CnDevice::host)
#endif
