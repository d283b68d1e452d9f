#pragma once

// The solver's own BLAKE2b of the 140-byte header followed by the 32-bit index g: the first
// block is compressed once per header, the final block's first round is evaluated as far as it
// does not depend on message word 1 (nonce low, g high), and every evaluation finishes from
// there. The templates are instantiated once per instruction set (Ops), each in its own file,
// so no code compiled with -mavx can stand in for the portable form.

#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "hash/blake2b_constants.h"

namespace Equihash {

// Digest words kept per evaluation: 50 bytes hold X(2g) and X(2g+1).
constexpr int kDigestWords = 7;
constexpr uint32_t kBlakeCalls = 1u << 20;
constexpr uint32_t kListEntries = 2896;
constexpr uint32_t kBucketEntries = 4 * kListEntries;
constexpr uint32_t kHashEntryBytes = 24;

struct BlakePrecomp
{
    uint64_t chain[8]; // after header bytes 0..127
    uint64_t m0; // header bytes 128..135
    uint64_t v[16]; // the final block's first-round values that do not depend on word 1
};

// Where the hashing phase puts its entries.
struct HashTargets
{
    uint8_t* d0; // bucket-major, 24 bytes per entry: hash bits 8..199
    uint32_t* t0; // index of the entry at each reference
    uint16_t* counts; // list length, counter l * 256 + bucket
};

void prepareBlake(BlakePrecomp& pre, const uint8_t* header);

// The hashing phase: all 2^21 hashes of the nonce into D0, T0 and the counters (which start at 0).
using HashingFn = void (*)(const BlakePrecomp& pre, uint32_t nonce, const HashTargets& out);
void hashAllPortable(const BlakePrecomp& pre, uint32_t nonce, const HashTargets& out);
void hashAllAvx(const BlakePrecomp& pre, uint32_t nonce, const HashTargets& out);

// Digest words of evaluations g and g + 1 (g even), for comparing the forms with plain BLAKE2b.
using DigestFn = void (*)(const BlakePrecomp& pre, uint32_t nonce, uint32_t g, uint64_t out[2][kDigestWords]);
void digestsPortable(const BlakePrecomp& pre, uint32_t nonce, uint32_t g, uint64_t out[2][kDigestWords]);
void digestsAvx(const BlakePrecomp& pre, uint32_t nonce, uint32_t g, uint64_t out[2][kDigestWords]);

namespace blake {

// Message words of the final block: m0 and m1 set, all others zero.
template <class Ops> struct SparseMessage
{
    typename Ops::V m0, m1;
    template <int I> typename Ops::V add(typename Ops::V a) const
    {
        if constexpr (I == 0)
            return Ops::add(a, m0);
        else if constexpr (I == 1)
            return Ops::add(a, m1);
        else
            return a;
    }
};

template <class Ops> struct FullMessage
{
    const typename Ops::V* m;
    template <int I> typename Ops::V add(typename Ops::V a) const { return Ops::add(a, m[I]); }
};

template <class Ops, int X, int Y, class Msg>
inline void mix(typename Ops::V& a, typename Ops::V& b, typename Ops::V& c, typename Ops::V& d, const Msg& msg)
{
    a = msg.template add<X>(Ops::add(a, b));
    d = Ops::rotr32(Ops::bxor(d, a));
    c = Ops::add(c, d);
    b = Ops::rotr24(Ops::bxor(b, c));
    a = msg.template add<Y>(Ops::add(a, b));
    d = Ops::rotr16(Ops::bxor(d, a));
    c = Ops::add(c, d);
    b = Ops::rotr63(Ops::bxor(b, c));
}

template <class Ops, int R, class Msg> inline void round(typename Ops::V* v, const Msg& msg)
{
    constexpr const uint8_t* s = kBlake2bSigma[R];
    mix<Ops, s[0], s[1]>(v[0], v[4], v[8], v[12], msg);
    mix<Ops, s[2], s[3]>(v[1], v[5], v[9], v[13], msg);
    mix<Ops, s[4], s[5]>(v[2], v[6], v[10], v[14], msg);
    mix<Ops, s[6], s[7]>(v[3], v[7], v[11], v[15], msg);
    mix<Ops, s[8], s[9]>(v[0], v[5], v[10], v[15], msg);
    mix<Ops, s[10], s[11]>(v[1], v[6], v[11], v[12], msg);
    mix<Ops, s[12], s[13]>(v[2], v[7], v[8], v[13], msg);
    mix<Ops, s[14], s[15]>(v[3], v[4], v[9], v[14], msg);
}

template <class Ops, int First, class Msg> inline void rounds(typename Ops::V* v, const Msg& msg)
{
    round<Ops, First>(v, msg);
    if constexpr (First + 1 < 12)
        rounds<Ops, First + 1>(v, msg);
}

// Finishes the final-block compression from the precomputed first-round values; m1 holds
// message word 1 of each lane.
template <class Ops>
inline void finishDigest(const BlakePrecomp& pre, typename Ops::V m1, typename Ops::V out[kDigestWords])
{
    using V = typename Ops::V;
    V v[16];
    for (int i = 0; i < 16; ++i)
        v[i] = Ops::broadcast(pre.v[i]);
    const SparseMessage<Ops> msg{Ops::broadcast(pre.m0), m1};

    // Round 0: the rest of column 0, ...
    v[0] = Ops::add(v[0], m1);
    v[12] = Ops::rotr16(Ops::bxor(v[12], v[0]));
    v[8] = Ops::add(v[8], v[12]);
    v[4] = Ops::rotr63(Ops::bxor(v[4], v[8]));
    // ... then the diagonals from their first use of a column-0 output (m8..m15 are zero).
    mix<Ops, 8, 9>(v[0], v[5], v[10], v[15], msg);
    v[12] = Ops::rotr32(Ops::bxor(v[12], v[1]));
    v[11] = Ops::add(v[11], v[12]);
    v[6] = Ops::rotr24(Ops::bxor(v[6], v[11]));
    v[1] = Ops::add(v[1], v[6]);
    v[12] = Ops::rotr16(Ops::bxor(v[12], v[1]));
    v[11] = Ops::add(v[11], v[12]);
    v[6] = Ops::rotr63(Ops::bxor(v[6], v[11]));
    v[8] = Ops::add(v[8], v[13]);
    v[7] = Ops::rotr24(Ops::bxor(v[7], v[8]));
    v[2] = Ops::add(v[2], v[7]);
    v[13] = Ops::rotr16(Ops::bxor(v[13], v[2]));
    v[8] = Ops::add(v[8], v[13]);
    v[7] = Ops::rotr63(Ops::bxor(v[7], v[8]));
    mix<Ops, 14, 15>(v[3], v[4], v[9], v[14], msg);

    rounds<Ops, 1>(v, msg);
    for (int i = 0; i < kDigestWords; ++i)
        out[i] = Ops::bxor(Ops::broadcast(pre.chain[i]), Ops::bxor(v[i], v[i + 8]));
}

// Stores one hash X(i) as the next entry of its list: bucket = hash bits 0..7, entry = bits
// 8..199 as a little-endian integer with the earliest bit most significant.
template <class Ops>
inline void storeHash(const HashTargets& out, uint32_t i, uint32_t bucket, uint64_t hi, uint64_t mid, uint64_t lo)
{
    const uint32_t list = i >> 19;
    uint16_t& count = out.counts[list * 256 + bucket];
    if (count == kListEntries)
        return;
    const uint32_t p = list * kListEntries + count;
    auto* dst = reinterpret_cast<long long*>(out.d0 + (size_t(bucket) * kBucketEntries + p) * kHashEntryBytes);
    // Written once and read only in the next round: keep them out of the cache.
    _mm_stream_si64(dst, static_cast<long long>(lo));
    _mm_stream_si64(dst + 1, static_cast<long long>(mid));
    _mm_stream_si64(dst + 2, static_cast<long long>(hi));
    out.t0[p * 256 + bucket] = i;
    ++count;
}

// X(2g) is digest bytes 0..24, X(2g + 1) bytes 25..49.
template <class Ops> inline void storeDigest(const HashTargets& out, uint32_t g, const uint64_t* d)
{
    storeHash<Ops>(out, 2 * g, d[0] & 0xff, __builtin_bswap64((d[0] >> 8) | (d[1] << 56)),
                   __builtin_bswap64((d[1] >> 8) | (d[2] << 56)), __builtin_bswap64((d[2] >> 8) | (d[3] << 56)));
    storeHash<Ops>(out, 2 * g + 1, (d[3] >> 8) & 0xff, __builtin_bswap64((d[3] >> 16) | (d[4] << 48)),
                   __builtin_bswap64((d[4] >> 16) | (d[5] << 48)), __builtin_bswap64((d[5] >> 16) | (d[6] << 48)));
}

template <class Ops>
inline void digests(const BlakePrecomp& pre, uint32_t nonce, uint32_t g, uint64_t out[Ops::kLanes][kDigestWords])
{
    typename Ops::V d[kDigestWords];
    finishDigest<Ops>(pre, Ops::wordOne(nonce, g), d);
    for (int i = 0; i < kDigestWords; ++i)
        Ops::extract(d[i], out, i);
}

template <class Ops> inline void hashAll(const BlakePrecomp& pre, uint32_t nonce, const HashTargets& out)
{
    for (uint32_t g = 0; g < kBlakeCalls; g += Ops::kLanes) {
        uint64_t d[Ops::kLanes][kDigestWords];
        digests<Ops>(pre, nonce, g, d);
        for (int lane = 0; lane < Ops::kLanes; ++lane)
            storeDigest<Ops>(out, g + lane, d[lane]);
    }
    _mm_sfence();
}

} // namespace blake
} // namespace Equihash
