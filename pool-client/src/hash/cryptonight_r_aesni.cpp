#include <immintrin.h>

#include <cstring>

#include "hash/cryptonight_asm_pipeline.h"
#include "hash/cryptonight_r.h"

namespace CryptoNight {

namespace {

using detail::load128;
using detail::load64;
using detail::store128;
using detail::store64;

// Reads the three neighbours of a block in its 64-byte line, writes them back rotated and
// offset by b1, b0 and a, and returns their exclusive or.
inline __m128i shuffle(uint8_t* pad, uint64_t offset, __m128i a, __m128i b0, __m128i b1)
{
    const __m128i p1 = load128(pad + (offset ^ 0x10));
    const __m128i p2 = load128(pad + (offset ^ 0x20));
    const __m128i p3 = load128(pad + (offset ^ 0x30));
    store128(pad + (offset ^ 0x10), _mm_add_epi64(p3, b1));
    store128(pad + (offset ^ 0x20), _mm_add_epi64(p1, b0));
    store128(pad + (offset ^ 0x30), _mm_add_epi64(p2, a));
    return _mm_xor_si128(_mm_xor_si128(p1, p2), p3);
}

void interpretedLoop(Context* ctx, const RandomMathInstruction* code)
{
    const uint8_t* state = ctx->state;
    uint8_t* pad = ctx->scratchpad;

    uint64_t al = load64(state) ^ load64(state + 32);
    uint64_t ah = load64(state + 8) ^ load64(state + 40);
    __m128i b0 = _mm_xor_si128(load128(state + 16), load128(state + 48));
    __m128i b1 = _mm_xor_si128(load128(state + 64), load128(state + 80));
    uint32_t r[9];
    std::memcpy(r, state + 96, 16);

    for (uint32_t i = 0; i < kIterations2M; ++i) {
        const __m128i a = _mm_set_epi64x(static_cast<int64_t>(ah), static_cast<int64_t>(al));
        const uint64_t j = al & kMask2M;
        __m128i c = _mm_aesenc_si128(load128(pad + j), a);
        c = _mm_xor_si128(c, shuffle(pad, j, a, b0, b1));
        store128(pad + j, _mm_xor_si128(c, b0));

        const uint64_t cLow = static_cast<uint64_t>(_mm_cvtsi128_si64(c));
        const uint64_t k = cLow & kMask2M;
        uint64_t cl = load64(pad + k);
        const uint64_t ch = load64(pad + k + 8);
        cl ^= (static_cast<uint64_t>(r[2] + r[3]) << 32) | static_cast<uint32_t>(r[0] + r[1]);

        r[4] = static_cast<uint32_t>(al);
        r[5] = static_cast<uint32_t>(ah);
        r[6] = static_cast<uint32_t>(_mm_cvtsi128_si32(b0));
        r[7] = static_cast<uint32_t>(_mm_cvtsi128_si32(b1));
        r[8] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(b1, 0x02)));
        runRandomMath(code, r);
        al ^= r[2] | (static_cast<uint64_t>(r[3]) << 32);
        ah ^= r[0] | (static_cast<uint64_t>(r[1]) << 32);

        uint64_t hi;
        const uint64_t lo = detail::mul128(cLow, cl, hi);
        c = _mm_xor_si128(c, shuffle(pad, k, a, b0, b1));
        al += hi;
        ah += lo;
        store64(pad + k, al);
        store64(pad + k + 8, ah);
        al ^= cl;
        ah ^= ch;
        b1 = b0;
        b0 = c;
    }
}

} // namespace

void hashR(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height)
{
    detail::hashAroundLoop<false>(input, size, output, ctx, [height](Context* c) {
        RandomMathInstruction code[kRandomMathProgramCapacity];
        generateRandomMathR(code, height);
        interpretedLoop(c, code);
    });
}

} // namespace CryptoNight
