// The portable form (one evaluation at a time) and the per-header precomputation.

#include "hash/equihash/equihash_blake.h"

namespace Equihash {
namespace {

struct ScalarOps
{
    using V = uint64_t;
    static constexpr int kLanes = 1;
    static V broadcast(uint64_t x) { return x; }
    static V add(V a, V b) { return a + b; }
    static V bxor(V a, V b) { return a ^ b; }
    static V rotr32(V x) { return (x >> 32) | (x << 32); }
    static V rotr24(V x) { return (x >> 24) | (x << 40); }
    static V rotr16(V x) { return (x >> 16) | (x << 48); }
    static V rotr63(V x) { return (x >> 63) | (x << 1); }
    static V wordOne(uint32_t nonce, uint32_t g) { return nonce | (uint64_t(g) << 32); }
    static void extract(V x, uint64_t out[kLanes][kDigestWords], int word) { out[0][word] = x; }
};

using Ops = ScalarOps;

// Equihash (200,9): 50-byte digest, fanout 1, depth 1, personal "ZcashPoW" n k.
void initialState(uint64_t h[8])
{
    uint8_t params[64] = {50, 0, 1, 1};
    std::memcpy(params + 48, "ZcashPoW", 8);
    const uint32_t nk[2] = {200, 9};
    std::memcpy(params + 56, nk, sizeof(nk));
    for (int i = 0; i < 8; ++i) {
        uint64_t word;
        std::memcpy(&word, params + 8 * i, 8);
        h[i] = kBlake2bIv[i] ^ word;
    }
}

} // namespace

void prepareBlake(BlakePrecomp& pre, const uint8_t* header)
{
    uint64_t h[8];
    initialState(h);

    // First block: header bytes 0..127, counter 128, not final.
    uint64_t m[16];
    std::memcpy(m, header, sizeof(m));
    uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = h[i];
        v[i + 8] = kBlake2bIv[i];
    }
    v[12] ^= 128;
    blake::rounds<Ops, 0>(v, blake::FullMessage<Ops>{m});
    for (int i = 0; i < 8; ++i)
        pre.chain[i] = h[i] ^ v[i] ^ v[i + 8];

    // Final block: counter 144, final flag; m0 = header bytes 128..135, m1 varies, rest zero.
    std::memcpy(&pre.m0, header + 128, 8);
    for (int i = 0; i < 8; ++i) {
        v[i] = pre.chain[i];
        v[i + 8] = kBlake2bIv[i];
    }
    v[12] ^= 144;
    v[14] = ~v[14];
    const blake::SparseMessage<Ops> msg{pre.m0, 0};
    // Column 0 up to the addition of word 1.
    v[0] = v[0] + v[4] + pre.m0;
    v[12] = Ops::rotr32(v[12] ^ v[0]);
    v[8] = v[8] + v[12];
    v[4] = Ops::rotr24(v[4] ^ v[8]);
    v[0] = v[0] + v[4];
    // Columns 1 to 3 in full (m2..m7 are zero).
    blake::mix<Ops, 2, 3>(v[1], v[5], v[9], v[13], msg);
    blake::mix<Ops, 4, 5>(v[2], v[6], v[10], v[14], msg);
    blake::mix<Ops, 6, 7>(v[3], v[7], v[11], v[15], msg);
    // Diagonals up to their first use of a column-0 output.
    v[1] = v[1] + v[6];
    v[2] = v[2] + v[7];
    v[13] = Ops::rotr32(v[13] ^ v[2]);
    std::memcpy(pre.v, v, sizeof(v));
}

void hashAllPortable(const BlakePrecomp& pre, uint32_t nonce, const HashTargets& out)
{
    blake::hashAll<Ops>(pre, nonce, out);
}

void digestsPortable(const BlakePrecomp& pre, uint32_t nonce, uint32_t g, uint64_t out[2][kDigestWords])
{
    blake::digests<Ops>(pre, nonce, g, out);
    blake::digests<Ops>(pre, nonce, g + 1, out + 1);
}

} // namespace Equihash
