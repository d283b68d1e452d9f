#pragma once

// One thread's Ethash work on the CUDA device, as __host__ __device__ helpers so that the
// processor build can check it against the processor's Ethash. Words are little-endian.

#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/cuda/cryptonight/CryptonightDeviceMath.h"

#include <cstdint>

namespace EthashDevice {

constexpr uint32_t kFnvPrime = 0x01000193u;
constexpr uint32_t kDatasetParents = 256;
constexpr uint32_t kAccesses = 64;

ORVANTA_HD inline uint32_t fnv(uint32_t x, uint32_t y)
{
    return x * kFnvPrime ^ y;
}

ORVANTA_HD inline void keccakF1600(uint64_t* a)
{
    CnDevice::keccakf(CN_TABLE(keccakf_rndc, kKeccakConstants).rc, a);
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
