#pragma once

// What one device thread of each CryptoNight kernel does, given its indexes. The kernels are thin
// wrappers around these; the processor tests run them over a whole grid and compare the hashes
// with the processor implementation.

#include "gpu/cuda/CudaAlgorithm.h"
#include "gpu/cuda/cryptonight/CryptonightDeviceMath.h"

#include <cstdint>

namespace CnDevice {

// Words of one hash in each buffer.
constexpr uint32_t kStateWords = 50;
constexpr uint32_t kKeyWords = 40;
constexpr uint32_t kLineWords = 32; // one 128-byte scratchpad line

// The set-up of hash t: Keccak of the blob with the hash's nonce, round keys, a and b. `Kind` is
// 0 (b alone), 2 (base variant 2's record), 3 (CryptonightR's record) or 14 (the heavy family).
template <int Kind>
ORVANTA_HD inline void prepareBody(uint32_t t, uint32_t threads, const uint32_t* input, uint32_t length,
                                   uint32_t startNonce, uint32_t* state, uint32_t* state2, uint32_t* a, uint32_t* b,
                                   uint32_t* keys1, uint32_t* keys2)
{
    uint8_t blob[128];
    for (uint32_t i = 0; i < length && i < 128; ++i) {
        blob[i] = uint8_t(input[i / 4] >> (8 * (i % 4)));
    }
    const uint32_t nonce = startNonce + t;
    for (int i = 0; i < 4; ++i) {
        blob[39 + i] = uint8_t(nonce >> (8 * i));
    }
    uint64_t st[25];
    keccakOneBlock(CN_TABLE(keccakf_rndc, kKeccakConstants).rc, blob, length > 128 ? 128 : length, st);

    uint32_t* myState = state + kStateWords * t;
    for (uint32_t i = 0; i < 25; ++i) {
        myState[2 * i] = uint32_t(st[i]);
        myState[2 * i + 1] = uint32_t(st[i] >> 32);
    }
    if (Kind == 14) {
        for (uint32_t i = 0; i < kStateWords; ++i) {
            state2[kStateWords * t + i] = myState[i];
        }
    }
    const uint32_t* sbox = CN_TABLE(d_sub_byte, kSubByteTable).s;
    aesExpandKey(sbox, myState, keys1 + kKeyWords * t);
    aesExpandKey(sbox, myState + 8, keys2 + kKeyWords * t);

    LoopState s;
    initialLoopState(st, Kind == 2 || Kind == 3 ? 2 : 0, blob, s);
    const uint64_t words[8] = {s.a[0], s.a[1], s.b[0], s.b[1], s.b1[0], s.b1[1], s.division, s.sqrt};
    for (int i = 0; i < 2; ++i) {
        a[4 * t + 2 * i] = uint32_t(words[i]);
        a[4 * t + 2 * i + 1] = uint32_t(words[i] >> 32);
    }
    if (Kind == 2 || Kind == 3) {
        // b, the previous b, then the division and square-root results (for CryptonightR the
        // four random-math registers, which start from the same state bytes).
        uint32_t* record = b + 16 * t;
        for (int i = 0; i < 6; ++i) {
            record[2 * i] = uint32_t(words[2 + i]);
            record[2 * i + 1] = uint32_t(words[2 + i] >> 32);
        }
        if (Kind == 3) {
            record[12] = record[13] = record[14] = record[15] = 0;
        }
    } else {
        for (int i = 0; i < 2; ++i) {
            b[4 * t + 2 * i] = uint32_t(words[2 + i]);
            b[4 * t + 2 * i + 1] = uint32_t(words[2 + i] >> 32);
        }
        if (Kind == 14) {
            b[4 * threads + t] = 0; // the heavy loop's carried index
        }
    }
}

// The slice of `count` equal parts that part p covers.
ORVANTA_HD inline void partSlice(uint32_t total, uint32_t p, uint32_t count, uint32_t& begin, uint32_t& end)
{
    begin = static_cast<uint32_t>(static_cast<uint64_t>(total) * p / count);
    end = static_cast<uint32_t>(static_cast<uint64_t>(total) * (p + 1) / count);
}

// Scratchpad fill, block `sub` (0..7) of every line of part p: each line is the previous one
// (the state's bytes 64..191 before the first) through ten AES rounds.
template <uint32_t Words>
ORVANTA_HD inline void phase1Body(const uint32_t* t, uint32_t hash, uint32_t sub, uint32_t part, uint32_t parts,
                                  uint32_t* longState, const uint32_t* state, const uint32_t* keys)
{
    uint32_t* pad = longState + static_cast<uint64_t>(Words) * hash;
    const uint32_t* k = keys + kKeyWords * hash;
    uint32_t begin = 0;
    uint32_t end = 0;
    partSlice(Words / kLineWords, part, parts, begin, end);
    uint32_t x[4];
    const uint32_t* from =
        begin == 0 ? state + kStateWords * hash + 16 + 4 * sub : pad + (begin - 1) * kLineWords + 4 * sub;
    for (int i = 0; i < 4; ++i) {
        x[i] = from[i];
    }
    for (uint32_t line = begin; line < end; ++line) {
        aesTenRounds(t, x, k);
        for (int i = 0; i < 4; ++i) {
            pad[line * kLineWords + 4 * sub + i] = x[i];
        }
    }
}

// Fold back, block `sub` of every line of part p into the state's bytes 64..191, which carry
// the running value from one part to the next.
template <uint32_t Words>
ORVANTA_HD inline void phase3Body(const uint32_t* t, uint32_t hash, uint32_t sub, uint32_t part, uint32_t parts,
                                  const uint32_t* longState, uint32_t* state, const uint32_t* keys)
{
    const uint32_t* pad = longState + static_cast<uint64_t>(Words) * hash;
    const uint32_t* k = keys + kKeyWords * hash;
    uint32_t* acc = state + kStateWords * hash + 16 + 4 * sub;
    uint32_t begin = 0;
    uint32_t end = 0;
    partSlice(Words / kLineWords, part, parts, begin, end);
    uint32_t x[4] = {acc[0], acc[1], acc[2], acc[3]};
    for (uint32_t line = begin; line < end; ++line) {
        for (int i = 0; i < 4; ++i) {
            x[i] ^= pad[line * kLineWords + 4 * sub + i];
        }
        aesTenRounds(t, x, k);
    }
    for (int i = 0; i < 4; ++i) {
        acc[i] = x[i];
    }
}

ORVANTA_HD inline uint64_t word64(const uint32_t* p)
{
    return p[0] | (static_cast<uint64_t>(p[1]) << 32);
}

// The final step of hash t: permute the state, pick the final hash, compare with the target.
ORVANTA_HD inline bool finalBody(uint32_t t, uint64_t target, uint32_t* state, uint8_t hash[32])
{
    uint32_t* myState = state + kStateWords * t;
    uint64_t st[25];
    for (int i = 0; i < 25; ++i) {
        st[i] = word64(myState + 2 * i);
    }
    keccakf(CN_TABLE(keccakf_rndc, kKeccakConstants).rc, st);
    finalHash(st, hash);
    return hashValue(hash) < target;
}

// CN-GPU's final step: the state's bytes 64..191 through ten AES rounds under the second key
// set, the permutation, and the state's first 32 bytes as the hash.
ORVANTA_HD inline bool cnGpuFinalBody(const uint32_t* t, uint32_t hash, uint64_t target, uint32_t* state,
                                      const uint32_t* keys2, uint8_t out[32])
{
    uint32_t* myState = state + kStateWords * hash;
    for (int block = 0; block < 8; ++block) {
        aesTenRounds(t, myState + 16 + 4 * block, keys2 + kKeyWords * hash);
    }
    uint64_t st[25];
    for (int i = 0; i < 25; ++i) {
        st[i] = word64(myState + 2 * i);
    }
    keccakf(CN_TABLE(keccakf_rndc, kKeccakConstants).rc, st);
    for (int i = 0; i < 32; ++i) {
        out[i] = uint8_t(st[i / 8] >> (8 * (i % 8)));
    }
    return hashValue(out) < target;
}

} // namespace CnDevice
