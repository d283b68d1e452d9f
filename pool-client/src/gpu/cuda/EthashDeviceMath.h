#pragma once

// One thread's Ethash work on the CUDA device, as __host__ __device__ helpers so that the
// processor build can check it against the processor's Ethash. Words are little-endian.

#include "gpu/cuda/CudaAlgorithm.h"

#include <cstdint>

namespace EthashDevice {

constexpr uint32_t kFnvPrime = 0x01000193u;
constexpr uint32_t kDatasetParents = 256;
constexpr uint32_t kAccesses = 64;

ORVANTA_HD inline uint32_t fnv(uint32_t x, uint32_t y)
{
    return x * kFnvPrime ^ y;
}

ORVANTA_HD inline uint64_t rotl(uint64_t x, unsigned n)
{
    return (x << n) | (x >> (64 - n));
}

ORVANTA_HD inline void keccakF1600(uint64_t* a)
{
    const uint64_t rc[24] = {
        0x0000000000000001ull, 0x0000000000008082ull, 0x800000000000808Aull, 0x8000000080008000ull,
        0x000000000000808Bull, 0x0000000080000001ull, 0x8000000080008081ull, 0x8000000000008009ull,
        0x000000000000008Aull, 0x0000000000000088ull, 0x0000000080008009ull, 0x000000008000000Aull,
        0x000000008000808Bull, 0x800000000000008Bull, 0x8000000000008089ull, 0x8000000000008003ull,
        0x8000000000008002ull, 0x8000000000000080ull, 0x000000000000800Aull, 0x800000008000000Aull,
        0x8000000080008081ull, 0x8000000000008080ull, 0x0000000080000001ull, 0x8000000080008008ull,
    };
    const unsigned rotc[24] = {1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 2, 14, 27, 41, 56, 8, 25, 43, 62, 18, 39, 61, 20, 44};
    const unsigned piln[24] = {10, 7, 11, 17, 18, 3, 5, 16, 8, 21, 24, 4, 15, 23, 19, 13, 12, 2, 20, 14, 22, 9, 6, 1};
    for (int round = 0; round < 24; ++round) {
        uint64_t c[5];
        for (int x = 0; x < 5; ++x)
            c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            const uint64_t d = c[(x + 4) % 5] ^ rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5)
                a[y + x] ^= d;
        }
        uint64_t t = a[1];
        for (int i = 0; i < 24; ++i) {
            const uint64_t next = a[piln[i]];
            a[piln[i]] = rotl(t, rotc[i]);
            t = next;
        }
        for (int y = 0; y < 25; y += 5) {
            uint64_t row[5];
            for (int x = 0; x < 5; ++x)
                row[x] = a[y + x];
            for (int x = 0; x < 5; ++x)
                a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        a[0] ^= rc[round];
    }
}

// Keccak-512 (original padding) of a 64-byte value, in place as sixteen words.
ORVANTA_HD inline void keccak512Of64(uint32_t* words)
{
    uint64_t st[25] = {};
    for (int i = 0; i < 8; ++i)
        st[i] = uint64_t(words[2 * i]) | (uint64_t(words[2 * i + 1]) << 32);
    st[8] = 0x8000000000000001ull;
    keccakF1600(st);
    for (int i = 0; i < 8; ++i) {
        words[2 * i] = uint32_t(st[i]);
        words[2 * i + 1] = uint32_t(st[i] >> 32);
    }
}

// DAG node `node` (dataset item i is nodes 2i and 2i + 1) from a light cache of 64-byte items.
ORVANTA_HD inline void datasetNode(const uint32_t* light, uint32_t lightItems, uint32_t node, uint32_t* out)
{
    const uint32_t* first = light + uint64_t(node % lightItems) * 16;
    for (int k = 0; k < 16; ++k)
        out[k] = first[k];
    out[0] ^= node;
    keccak512Of64(out);
    for (uint32_t p = 0; p < kDatasetParents; ++p) {
        const uint32_t* parent = light + uint64_t(fnv(node ^ p, out[p % 16]) % lightItems) * 16;
        for (int k = 0; k < 16; ++k)
            out[k] = fnv(out[k], parent[k]);
    }
    keccak512Of64(out);
}

// The hash of `nonce` over a DAG of `dagItems` 128-byte items: the compressed mix in `mix` (eight
// words) and the final hash's first 8 bytes read big-endian as the result.
ORVANTA_HD inline uint64_t hashHead(const uint64_t* header, uint64_t nonce, const uint32_t* dag, uint32_t dagItems,
                                    uint32_t* mix)
{
    uint64_t st[25] = {};
    for (int i = 0; i < 4; ++i)
        st[i] = header[i];
    st[4] = nonce;
    st[5] = 0x01ull;
    st[8] = 0x8000000000000000ull;
    keccakF1600(st);

    uint64_t seed[8];
    uint32_t m[32];
    for (int i = 0; i < 8; ++i) {
        seed[i] = st[i];
        m[2 * i] = m[2 * i + 16] = uint32_t(st[i]);
        m[2 * i + 1] = m[2 * i + 17] = uint32_t(st[i] >> 32);
    }
    const uint32_t seed0 = uint32_t(seed[0]);
    for (uint32_t a = 0; a < kAccesses; ++a) {
        const uint32_t* item = dag + uint64_t(fnv(a ^ seed0, m[a % 32]) % dagItems) * 32;
        for (int k = 0; k < 32; ++k)
            m[k] = fnv(m[k], item[k]);
    }
    for (int k = 0; k < 8; ++k)
        mix[k] = fnv(fnv(fnv(m[4 * k], m[4 * k + 1]), m[4 * k + 2]), m[4 * k + 3]);

    for (int i = 0; i < 25; ++i)
        st[i] = 0;
    for (int i = 0; i < 8; ++i)
        st[i] = seed[i];
    for (int i = 0; i < 4; ++i)
        st[8 + i] = uint64_t(mix[2 * i]) | (uint64_t(mix[2 * i + 1]) << 32);
    st[12] = 0x01ull;
    st[16] = 0x8000000000000000ull;
    keccakF1600(st);

    uint64_t head = 0;
    for (int b = 0; b < 8; ++b)
        head = (head << 8) | ((st[0] >> (8 * b)) & 0xFF);
    return head;
}

} // namespace EthashDevice
