#pragma once

// The CryptoNight pipeline and main loops, written once over an AES policy. The hardware-AES
// file instantiates them with AESENC, the portable file with the table round, so both forms run
// the same code and give the same bytes.
// An AES policy provides: static __m128i round(__m128i block, __m128i key) and
// static void expandKey(const uint8_t* key, AesRoundKeys& keys).

#include <cfenv>
#include <cstring>

#include <emmintrin.h>

#include "hash/CryptoNight.h"
#include "hash/keccak.h"

namespace CryptoNight {
namespace detail {
// Unnamed: each file compiles its own copy with its own instruction-set flags, so the linker
// can never hand the portable form a copy built with -msse4.1.
namespace {

inline uint64_t load64(const void* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(void* p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

inline __m128i load128(const uint8_t* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store128(uint8_t* p, __m128i v)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(p), v);
}

inline uint64_t mul128(uint64_t a, uint64_t b, uint64_t& hi)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    hi = static_cast<uint64_t>(product >> 64);
    return static_cast<uint64_t>(product);
}

template <class Aes> inline void tenRounds(__m128i x[8], const __m128i k[10])
{
    for (int r = 0; r < 10; ++r) {
        // Eight independent blocks per round key so consecutive rounds do not wait on each other.
        x[0] = Aes::round(x[0], k[r]);
        x[1] = Aes::round(x[1], k[r]);
        x[2] = Aes::round(x[2], k[r]);
        x[3] = Aes::round(x[3], k[r]);
        x[4] = Aes::round(x[4], k[r]);
        x[5] = Aes::round(x[5], k[r]);
        x[6] = Aes::round(x[6], k[r]);
        x[7] = Aes::round(x[7], k[r]);
    }
}

template <class Aes> inline void explode(const uint8_t* state, uint8_t* pad, size_t size)
{
    AesRoundKeys keys;
    Aes::expandKey(state, keys);
    __m128i x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = load128(state + 64 + 16 * i);
    for (size_t line = 0; line < size; line += 128) {
        tenRounds<Aes>(x, keys.k);
        for (int i = 0; i < 8; ++i)
            store128(pad + line + 16 * i, x[i]);
    }
}

template <class Aes> inline void implode(const uint8_t* pad, uint8_t* state, size_t size)
{
    AesRoundKeys keys;
    Aes::expandKey(state + 32, keys);
    __m128i x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = load128(state + 64 + 16 * i);
    for (size_t line = 0; line < size; line += 128) {
        for (int i = 0; i < 8; ++i)
            x[i] = _mm_xor_si128(x[i], load128(pad + line + 16 * i));
        tenRounds<Aes>(x, keys.k);
    }
    for (int i = 0; i < 8; ++i)
        store128(state + 64 + 16 * i, x[i]);
}

// Variant 1: flip bits 4 and 5 of byte 11 of a stored line by the entry of 0x7531 that bits
// 0, 4 and 5 of that byte select.
inline void variant1Tweak(uint8_t* line)
{
    const uint8_t x = line[11];
    const unsigned index = (((x >> 3) & 6) | (x & 1)) << 1;
    line[11] = static_cast<uint8_t>(x ^ (((0x7531 >> index) & 3) << 4));
}

// floor(2 * sqrt(2^64 + n)) - 2^33. Needs the thread's rounding mode set to downward: the
// double estimate is then exact or one low, and one exact integer test fixes the latter.
inline uint64_t variant2SquareRoot(uint64_t n)
{
    __m128d x = _mm_castsi128_pd(_mm_cvtsi64_si128(static_cast<long long>((n >> 12) | (1023ULL << 52))));
    // Hidden from the optimiser: a compiler that folds the root of a constant rounds to nearest,
    // whatever mode the thread runs in.
    __asm__("" : "+x"(x));
    const __m128d y = _mm_sqrt_sd(_mm_setzero_pd(), x);
    uint64_t r = (static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_castpd_si128(y))) & ((1ULL << 52) - 1)) >> 19;
    const uint64_t s = r + 1 + (1ULL << 33);
    const unsigned __int128 square = static_cast<unsigned __int128>(s) * s;
    const unsigned __int128 limit =
        (static_cast<unsigned __int128>(1) << 66) + (static_cast<unsigned __int128>(n) << 2);
    if (square <= limit)
        ++r;
    return r;
}

// Quotient (low 32 bits) and remainder of hi by a divisor that always has bits 0 and 31 set.
inline uint64_t variant2Division(uint64_t cl, uint64_t ch, uint64_t sqrtResult)
{
    const uint64_t divisor = static_cast<uint32_t>(cl + (sqrtResult << 1)) | 0x80000001u;
    const uint64_t quotient = ch / divisor;
    const uint64_t remainder = ch % divisor;
    return static_cast<uint32_t>(quotient) + (remainder << 32);
}

// Variant 0, and variant 1 / Lite when Tweak is set.
template <class Aes, uint32_t Iterations, uint32_t Mask, bool Tweak> inline void mainLoop(Context* ctx, uint64_t tweak)
{
    uint8_t* pad = ctx->scratchpad;
    const uint8_t* st = ctx->state;
    uint64_t al = load64(st) ^ load64(st + 32);
    uint64_t ah = load64(st + 8) ^ load64(st + 40);
    __m128i b = _mm_xor_si128(load128(st + 16), load128(st + 48));

    for (uint32_t i = 0; i < Iterations; ++i) {
        uint8_t* lineJ = pad + (al & Mask);
        const __m128i c =
            Aes::round(load128(lineJ), _mm_set_epi64x(static_cast<long long>(ah), static_cast<long long>(al)));
        store128(lineJ, _mm_xor_si128(b, c));
        if constexpr (Tweak)
            variant1Tweak(lineJ);

        const uint64_t cl = static_cast<uint64_t>(_mm_cvtsi128_si64(c));
        uint8_t* lineK = pad + (cl & Mask);
        const uint64_t dl = load64(lineK);
        const uint64_t dh = load64(lineK + 8);
        uint64_t hi;
        const uint64_t lo = mul128(cl, dl, hi);
        al += hi;
        ah += lo;
        store64(lineK, al);
        store64(lineK + 8, Tweak ? ah ^ tweak : ah);
        al ^= dl;
        ah ^= dh;
        b = c;
    }
}

// Reads L1..L3 at line ^ 0x10, 0x20, 0x30 and writes L3 + b1, (L1 ^ x) + b0, L2 + a.
inline __m128i variant2Shuffle(uint8_t* pad, uint64_t offset, __m128i a, __m128i b0, __m128i b1, __m128i x)
{
    const __m128i l1 = load128(pad + (offset ^ 0x10));
    const __m128i l2 = load128(pad + (offset ^ 0x20));
    const __m128i l3 = load128(pad + (offset ^ 0x30));
    store128(pad + (offset ^ 0x10), _mm_add_epi64(l3, b1));
    store128(pad + (offset ^ 0x20), _mm_add_epi64(_mm_xor_si128(l1, x), b0));
    store128(pad + (offset ^ 0x30), _mm_add_epi64(l2, a));
    return l2;
}

template <class Aes> inline void mainLoopV2(Context* ctx)
{
    uint8_t* pad = ctx->scratchpad;
    const uint8_t* st = ctx->state;
    uint64_t al = load64(st) ^ load64(st + 32);
    uint64_t ah = load64(st + 8) ^ load64(st + 40);
    __m128i b0 = _mm_xor_si128(load128(st + 16), load128(st + 48));
    __m128i b1 = _mm_xor_si128(load128(st + 64), load128(st + 80));
    uint64_t divisionResult = load64(st + 96);
    uint64_t sqrtResult = load64(st + 104);

    // Left downward on purpose: the worker thread keeps this mode for every later hash.
    std::fesetround(FE_DOWNWARD);

    for (uint32_t i = 0; i < kIterations2M; ++i) {
        const __m128i a = _mm_set_epi64x(static_cast<long long>(ah), static_cast<long long>(al));
        const uint64_t j = al & kMask2M;
        const __m128i c = Aes::round(load128(pad + j), a);
        variant2Shuffle(pad, j, a, b0, b1, _mm_setzero_si128());
        store128(pad + j, _mm_xor_si128(b0, c));

        const uint64_t cl = static_cast<uint64_t>(_mm_cvtsi128_si64(c));
        const uint64_t ch = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(c, c)));
        const uint64_t k = cl & kMask2M;
        const uint64_t dl = load64(pad + k) ^ divisionResult ^ (sqrtResult << 32);
        const uint64_t dh = load64(pad + k + 8);

        divisionResult = variant2Division(cl, ch, sqrtResult);
        sqrtResult = variant2SquareRoot(cl + divisionResult);

        uint64_t hi;
        uint64_t lo = mul128(cl, dl, hi);
        const __m128i l2 =
            variant2Shuffle(pad, k, a, b0, b1, _mm_set_epi64x(static_cast<long long>(lo), static_cast<long long>(hi)));
        hi ^= static_cast<uint64_t>(_mm_cvtsi128_si64(l2));
        lo ^= static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(l2, l2)));

        al += hi;
        ah += lo;
        store64(pad + k, al);
        store64(pad + k + 8, ah);
        al ^= dl;
        ah ^= dh;
        b1 = b0;
        b0 = c;
    }
}

// Two Lite chains advanced together, step by step, so their latencies overlap.
template <class Aes> inline void mainLoopLiteDouble(Context* ctx, const uint64_t tweak[2])
{
    uint8_t* pad[2];
    uint64_t al[2], ah[2];
    __m128i b[2];
    for (int h = 0; h < 2; ++h) {
        const uint8_t* st = ctx[h].state;
        pad[h] = ctx[h].scratchpad;
        al[h] = load64(st) ^ load64(st + 32);
        ah[h] = load64(st + 8) ^ load64(st + 40);
        b[h] = _mm_xor_si128(load128(st + 16), load128(st + 48));
    }

    for (uint32_t i = 0; i < kIterations1M; ++i) {
        uint8_t* lineJ[2];
        __m128i c[2];
        for (int h = 0; h < 2; ++h) {
            lineJ[h] = pad[h] + (al[h] & kMask1M);
            c[h] = Aes::round(load128(lineJ[h]),
                              _mm_set_epi64x(static_cast<long long>(ah[h]), static_cast<long long>(al[h])));
        }
        for (int h = 0; h < 2; ++h) {
            store128(lineJ[h], _mm_xor_si128(b[h], c[h]));
            variant1Tweak(lineJ[h]);
        }
        for (int h = 0; h < 2; ++h) {
            const uint64_t cl = static_cast<uint64_t>(_mm_cvtsi128_si64(c[h]));
            uint8_t* lineK = pad[h] + (cl & kMask1M);
            const uint64_t dl = load64(lineK);
            const uint64_t dh = load64(lineK + 8);
            uint64_t hi;
            const uint64_t lo = mul128(cl, dl, hi);
            al[h] += hi;
            ah[h] += lo;
            store64(lineK, al[h]);
            store64(lineK + 8, ah[h] ^ tweak[h]);
            al[h] ^= dl;
            ah[h] ^= dh;
            b[h] = c[h];
        }
    }
}

inline void permuteState(uint8_t* state)
{
    uint64_t lanes[25];
    std::memcpy(lanes, state, sizeof(lanes));
    keccakf(lanes, 24);
    std::memcpy(state, lanes, sizeof(lanes));
}

enum class Algorithm { V0, V1, Lite, V2 };

template <Algorithm A> constexpr size_t scratchpadSize()
{
    return A == Algorithm::Lite ? kScratchpad1M : kScratchpad2M;
}

template <class Aes, Algorithm A>
inline void singleHash(const uint8_t* input, size_t size, uint8_t* output, Context* ctx)
{
    constexpr bool tweaked = A == Algorithm::V1 || A == Algorithm::Lite;
    if (tweaked && size < kMinTweakInput) {
        std::memset(output, 0, 32);
        return;
    }

    keccak(input, static_cast<int>(size), ctx->state, kStateSize);
    const uint64_t tweak = tweaked ? load64(input + 35) ^ load64(ctx->state + 192) : 0;
    explode<Aes>(ctx->state, ctx->scratchpad, scratchpadSize<A>());
    if constexpr (A == Algorithm::V0)
        mainLoop<Aes, kIterations2M, kMask2M, false>(ctx, 0);
    else if constexpr (A == Algorithm::V1)
        mainLoop<Aes, kIterations2M, kMask2M, true>(ctx, tweak);
    else if constexpr (A == Algorithm::Lite)
        mainLoop<Aes, kIterations1M, kMask1M, true>(ctx, tweak);
    else
        mainLoopV2<Aes>(ctx);
    implode<Aes>(ctx->scratchpad, ctx->state, scratchpadSize<A>());
    permuteState(ctx->state);
    finalHash(ctx->state, output);
}

template <class Aes> inline void liteDoubleHash(const uint8_t* input, size_t size, uint8_t* output, Context* ctx)
{
    if (size < kMinTweakInput) {
        std::memset(output, 0, 64);
        return;
    }

    uint64_t tweak[2];
    for (int h = 0; h < 2; ++h) {
        keccak(input + h * size, static_cast<int>(size), ctx[h].state, kStateSize);
        tweak[h] = load64(input + h * size + 35) ^ load64(ctx[h].state + 192);
    }
    for (int h = 0; h < 2; ++h)
        explode<Aes>(ctx[h].state, ctx[h].scratchpad, kScratchpad1M);
    mainLoopLiteDouble<Aes>(ctx, tweak);
    for (int h = 0; h < 2; ++h) {
        implode<Aes>(ctx[h].scratchpad, ctx[h].state, kScratchpad1M);
        permuteState(ctx[h].state);
        finalHash(ctx[h].state, output + 32 * h);
    }
}

} // namespace
} // namespace detail
} // namespace CryptoNight

// Defines explode, implode and the hash functions of one AES form inside namespace CryptoNight;
// Suffix is empty for the hardware form and SoftAes for the table form.
#define CRYPTONIGHT_DEFINE_FORM(Aes, Suffix)                                                                           \
    void explodeScratchpad##Suffix(const uint8_t* state, uint8_t* scratchpad, size_t size)                             \
    {                                                                                                                  \
        detail::explode<Aes>(state, scratchpad, size);                                                                 \
    }                                                                                                                  \
    void implodeScratchpad##Suffix(const uint8_t* scratchpad, uint8_t* state, size_t size)                             \
    {                                                                                                                  \
        detail::implode<Aes>(scratchpad, state, size);                                                                 \
    }                                                                                                                  \
    void hashV0##Suffix(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t)                    \
    {                                                                                                                  \
        detail::singleHash<Aes, detail::Algorithm::V0>(input, size, output, ctx);                                      \
    }                                                                                                                  \
    void hashV1##Suffix(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t)                    \
    {                                                                                                                  \
        detail::singleHash<Aes, detail::Algorithm::V1>(input, size, output, ctx);                                      \
    }                                                                                                                  \
    void hashLite##Suffix(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t)                  \
    {                                                                                                                  \
        detail::singleHash<Aes, detail::Algorithm::Lite>(input, size, output, ctx);                                    \
    }                                                                                                                  \
    void hashV2##Suffix(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t)                    \
    {                                                                                                                  \
        detail::singleHash<Aes, detail::Algorithm::V2>(input, size, output, ctx);                                      \
    }                                                                                                                  \
    void hashLiteDouble##Suffix(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t)            \
    {                                                                                                                  \
        detail::liteDoubleHash<Aes>(input, size, output, ctx);                                                         \
    }
