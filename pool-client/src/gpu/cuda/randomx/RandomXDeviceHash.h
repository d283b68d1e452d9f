#pragma once

// BLAKE2b, the AES rounds and the three RandomX AES functions one 16-byte lane at a time, as the
// CUDA RandomX kernels run them (one thread per lane), built for the processor as well.

#include "gpu/cuda/CudaAlgorithm.h"
#include "hash/AesSbox.h"

#include <cstdint>

namespace RxHash {

struct AesBoxes
{
    uint8_t sbox[256];
    uint8_t inverse[256];
};

constexpr AesBoxes makeAesBoxes()
{
    AesBoxes b{};
    for (int i = 0; i < 256; ++i) {
        b.sbox[i] = kAesSbox[i];
        b.inverse[kAesSbox[i]] = static_cast<uint8_t>(i);
    }
    return b;
}

constexpr AesBoxes kAesBoxes = makeAesBoxes();

// Scratchpad generator keys, scratchpad hash start state and its two final keys.
struct AesKeys
{
    uint8_t fill[4][16];
    uint8_t hashState[4][16];
    uint8_t hashFinal[2][16];
    uint8_t program[8][16];
};

constexpr AesKeys kAesKeys = {
    {{0x53, 0xa5, 0xac, 0x6d, 0x09, 0x66, 0x71, 0x62, 0x2b, 0x55, 0xb5, 0xdb, 0x17, 0x49, 0xf4, 0xb4},
     {0x07, 0xaf, 0x7c, 0x6d, 0x0d, 0x71, 0x6a, 0x84, 0x78, 0xd3, 0x25, 0x17, 0x4e, 0xdc, 0xa1, 0x0d},
     {0xf1, 0x62, 0x12, 0x3f, 0xc6, 0x7e, 0x94, 0x9f, 0x4f, 0x79, 0xc0, 0xf4, 0x45, 0xe3, 0x20, 0x3e},
     {0x35, 0x81, 0xef, 0x6a, 0x7c, 0x31, 0xba, 0xb1, 0x88, 0x4c, 0x31, 0x16, 0x54, 0x91, 0x16, 0x49}},
    {{0x0d, 0x2c, 0xb5, 0x92, 0xde, 0x56, 0xa8, 0x9f, 0x47, 0xdb, 0x82, 0xcc, 0xad, 0x3a, 0x98, 0xd7},
     {0x6e, 0x99, 0x8d, 0x33, 0x98, 0xb7, 0xc7, 0x15, 0x5a, 0x12, 0x9e, 0xf5, 0x57, 0x80, 0xe7, 0xac},
     {0x17, 0x00, 0x77, 0x6a, 0xd0, 0xc7, 0x62, 0xae, 0x6b, 0x50, 0x79, 0x50, 0xe4, 0x7c, 0xa0, 0xe8},
     {0x0c, 0x24, 0x0a, 0x63, 0x8d, 0x82, 0xad, 0x07, 0x05, 0x00, 0xa1, 0x79, 0x48, 0x49, 0x99, 0x7e}},
    {{0x89, 0x83, 0xfa, 0xf6, 0x9f, 0x94, 0x24, 0x8b, 0xbf, 0x56, 0xdc, 0x90, 0x01, 0x02, 0x89, 0x06},
     {0xd1, 0x63, 0xb2, 0x61, 0x3c, 0xe0, 0xf4, 0x51, 0xc6, 0x43, 0x10, 0xee, 0x9b, 0xf9, 0x18, 0xed}},
    {{0xdd, 0xaa, 0x21, 0x64, 0xdb, 0x3d, 0x83, 0xd1, 0x2b, 0x6d, 0x54, 0x2f, 0x3f, 0xd2, 0xe5, 0x99},
     {0x50, 0x34, 0x0e, 0xb2, 0x55, 0x3f, 0x91, 0xb6, 0x53, 0x9d, 0xf7, 0x06, 0xe5, 0xcd, 0xdf, 0xa5},
     {0x04, 0xd9, 0x3e, 0x5c, 0xaf, 0x7b, 0x5e, 0x51, 0x9f, 0x67, 0xa4, 0x0a, 0xbf, 0x02, 0x1c, 0x17},
     {0x63, 0x37, 0x62, 0x85, 0x08, 0x5d, 0x8f, 0xe7, 0x85, 0x37, 0x67, 0xcd, 0x91, 0xd2, 0xde, 0xd8},
     {0x73, 0x6f, 0x82, 0xb5, 0xa6, 0xa7, 0xd6, 0xe3, 0x6d, 0x8b, 0x51, 0x3d, 0xb4, 0xff, 0x9e, 0x22},
     {0xf3, 0x6b, 0x56, 0xc7, 0xd9, 0xb3, 0x10, 0x9c, 0x4e, 0x4d, 0x02, 0xe9, 0xd2, 0xb7, 0x72, 0xb2},
     {0xe7, 0xc9, 0x73, 0xf2, 0x8b, 0xa3, 0x65, 0xf7, 0x0a, 0x66, 0xa9, 0x2b, 0xa7, 0xef, 0x3b, 0xf6},
     {0x09, 0xd6, 0x7c, 0x7a, 0xde, 0x39, 0x58, 0x91, 0xfd, 0xd1, 0x06, 0x0c, 0x2d, 0x76, 0xb0, 0xc0}},
};

struct Blake2bSigma
{
    uint8_t s[12][16];
};

constexpr Blake2bSigma kBlake2bSigma = {{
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
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
}};

} // namespace RxHash

#if defined(__CUDACC__)
static __constant__ RxHash::AesBoxes rx_aes_boxes = RxHash::kAesBoxes;
static __constant__ RxHash::AesKeys rx_aes_keys = RxHash::kAesKeys;
static __constant__ RxHash::Blake2bSigma blake2b_sigma = RxHash::kBlake2bSigma;
#endif

#if defined(__CUDA_ARCH__)
#define RX_TABLE(device, host) (device)
#else
#define RX_TABLE(device, host) (RxHash::host)
#endif

namespace RxHash {

ORVANTA_HD inline uint8_t xtime(uint8_t x)
{
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

ORVANTA_HD inline uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) {
            r ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

// One round of the processor's single-round AES encryption: ShiftRows, SubBytes, MixColumns, key.
ORVANTA_HD inline void aesEncrypt(uint8_t s[16], const uint8_t key[16])
{
    const uint8_t* sbox = RX_TABLE(rx_aes_boxes, kAesBoxes).sbox;
    uint8_t t[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[4 * c + r] = sbox[s[4 * ((c + r) & 3) + r]];
        }
    }
    for (int c = 0; c < 4; ++c) {
        const uint8_t* a = t + 4 * c;
        const uint8_t all = a[0] ^ a[1] ^ a[2] ^ a[3];
        for (int r = 0; r < 4; ++r) {
            s[4 * c + r] = static_cast<uint8_t>(a[r] ^ all ^ xtime(a[r] ^ a[(r + 1) & 3]) ^ key[4 * c + r]);
        }
    }
}

// One round of the single-round AES decryption: InvShiftRows, InvSubBytes, InvMixColumns, key.
ORVANTA_HD inline void aesDecrypt(uint8_t s[16], const uint8_t key[16])
{
    const uint8_t* inverse = RX_TABLE(rx_aes_boxes, kAesBoxes).inverse;
    uint8_t t[16];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            t[4 * c + r] = inverse[s[4 * ((c - r + 4) & 3) + r]];
        }
    }
    for (int c = 0; c < 4; ++c) {
        const uint8_t* a = t + 4 * c;
        for (int r = 0; r < 4; ++r) {
            s[4 * c + r] = static_cast<uint8_t>(gmul(a[r], 14) ^ gmul(a[(r + 1) & 3], 11) ^ gmul(a[(r + 2) & 3], 13)
                                                ^ gmul(a[(r + 3) & 3], 9) ^ key[4 * c + r]);
        }
    }
}

ORVANTA_HD inline void copy16(uint8_t* to, const uint8_t* from)
{
    for (int i = 0; i < 16; ++i) {
        to[i] = from[i];
    }
}

// Lane `lane` (0-3) of the one-round scratchpad generator: writes its 16 bytes of every 64-byte
// block of `out` and leaves the final state in `state` (the lane's 16 bytes of the seed).
ORVANTA_HD inline void fillAes1Rx4Lane(uint8_t* state, uint8_t* out, uint32_t bytes, uint32_t lane)
{
    const uint8_t* key = RX_TABLE(rx_aes_keys, kAesKeys).fill[lane];
    uint8_t s[16];
    copy16(s, state);
    for (uint32_t offset = 0; offset < bytes; offset += 64) {
        if (lane & 1) {
            aesEncrypt(s, key);
        } else {
            aesDecrypt(s, key);
        }
        copy16(out + offset + 16 * lane, s);
    }
    copy16(state, s);
}

// Lane `lane` of the four-round program generator.
ORVANTA_HD inline void fillAes4Rx4Lane(const uint8_t* state, uint8_t* out, uint32_t bytes, uint32_t lane)
{
    const uint8_t(*keys)[16] = RX_TABLE(rx_aes_keys, kAesKeys).program;
    const uint32_t base = lane < 2 ? 0 : 4;
    uint8_t s[16];
    copy16(s, state);
    for (uint32_t offset = 0; offset < bytes; offset += 64) {
        for (uint32_t round = 0; round < 4; ++round) {
            if (lane & 1) {
                aesEncrypt(s, keys[base + round]);
            } else {
                aesDecrypt(s, keys[base + round]);
            }
        }
        copy16(out + offset + 16 * lane, s);
    }
}

// Lane `lane` of the scratchpad hash: 16 bytes of the result.
ORVANTA_HD inline void hashAes1Rx4Lane(const uint8_t* input, uint32_t bytes, uint32_t lane, uint8_t* out)
{
    const AesKeys& k = RX_TABLE(rx_aes_keys, kAesKeys);
    uint8_t s[16];
    copy16(s, k.hashState[lane]);
    for (uint32_t offset = 0; offset < bytes; offset += 64) {
        if (lane & 1) {
            aesDecrypt(s, input + offset + 16 * lane);
        } else {
            aesEncrypt(s, input + offset + 16 * lane);
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (lane & 1) {
            aesDecrypt(s, k.hashFinal[i]);
        } else {
            aesEncrypt(s, k.hashFinal[i]);
        }
    }
    copy16(out, s);
}

ORVANTA_HD inline uint64_t rotr64(uint64_t x, uint32_t n)
{
    return (x >> n) | (x << (64 - n));
}

ORVANTA_HD inline void blake2bCompress(uint64_t h[8], const uint8_t* block, uint64_t counter, bool last)
{
    const uint64_t iv[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
                            0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
    uint64_t m[16];
    for (int i = 0; i < 16; ++i) {
        uint64_t w = 0;
        for (int b = 7; b >= 0; --b) {
            w = (w << 8) | block[8 * i + b];
        }
        m[i] = w;
    }
    uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = h[i];
        v[i + 8] = iv[i];
    }
    v[12] ^= counter;
    if (last) {
        v[14] = ~v[14];
    }
    const Blake2bSigma& sigma = RX_TABLE(blake2b_sigma, kBlake2bSigma);
    for (int round = 0; round < 12; ++round) {
        const uint8_t* s = sigma.s[round];
        for (int g = 0; g < 8; ++g) {
            const int a = g < 4 ? g : (g - 4);
            const int b = g < 4 ? g + 4 : ((g - 4 + 1) & 3) + 4;
            const int c = g < 4 ? g + 8 : ((g - 4 + 2) & 3) + 8;
            const int d = g < 4 ? g + 12 : ((g - 4 + 3) & 3) + 12;
            v[a] = v[a] + v[b] + m[s[2 * g]];
            v[d] = rotr64(v[d] ^ v[a], 32);
            v[c] = v[c] + v[d];
            v[b] = rotr64(v[b] ^ v[c], 24);
            v[a] = v[a] + v[b] + m[s[2 * g + 1]];
            v[d] = rotr64(v[d] ^ v[a], 16);
            v[c] = v[c] + v[d];
            v[b] = rotr64(v[b] ^ v[c], 63);
        }
    }
    for (int i = 0; i < 8; ++i) {
        h[i] ^= v[i] ^ v[i + 8];
    }
}

// Unkeyed BLAKE2b with an output of 1 to 64 bytes.
ORVANTA_HD inline void blake2b(uint8_t* out, uint32_t outBytes, const uint8_t* in, uint32_t inBytes)
{
    uint64_t h[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
                     0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
    h[0] ^= 0x01010000ull ^ outBytes;
    uint32_t done = 0;
    while (inBytes - done > 128) {
        blake2bCompress(h, in + done, done + 128, false);
        done += 128;
    }
    uint8_t block[128];
    for (uint32_t i = 0; i < 128; ++i) {
        block[i] = done + i < inBytes ? in[done + i] : 0;
    }
    blake2bCompress(h, block, inBytes, true);
    for (uint32_t i = 0; i < outBytes; ++i) {
        out[i] = static_cast<uint8_t>(h[i / 8] >> (8 * (i % 8)));
    }
}

} // namespace RxHash
