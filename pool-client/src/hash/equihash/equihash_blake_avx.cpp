// Two evaluations side by side, one in each 64-bit lane of the 128-bit registers (AVX encoding,
// no AVX2). Only called where the processor reports AVX.

#include "hash/equihash/equihash_blake.h"

#include <immintrin.h>

namespace Equihash {
namespace {

struct AvxOps
{
    using V = __m128i;
    static constexpr int kLanes = 2;
    static V broadcast(uint64_t x) { return _mm_set1_epi64x(static_cast<long long>(x)); }
    static V add(V a, V b) { return _mm_add_epi64(a, b); }
    static V bxor(V a, V b) { return _mm_xor_si128(a, b); }
    static V rotr32(V x) { return _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }
    static V rotr24(V x)
    {
        return _mm_shuffle_epi8(x, _mm_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10));
    }
    static V rotr16(V x)
    {
        return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9));
    }
    static V rotr63(V x) { return _mm_xor_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x)); }
    // Nonce in the low half, g and g + 1 in the high half of the two lanes.
    static V wordOne(uint32_t nonce, uint32_t g)
    {
        return _mm_set_epi64x(static_cast<long long>(nonce | (uint64_t(g + 1) << 32)),
                              static_cast<long long>(nonce | (uint64_t(g) << 32)));
    }
    static void extract(V x, uint64_t out[kLanes][kDigestWords], int word)
    {
        out[0][word] = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
        out[1][word] = static_cast<uint64_t>(_mm_extract_epi64(x, 1));
    }
};

} // namespace

void hashAllAvx(const BlakePrecomp& pre, uint32_t nonce, const HashTargets& out)
{
    blake::hashAll<AvxOps>(pre, nonce, out);
}

void digestsAvx(const BlakePrecomp& pre, uint32_t nonce, uint32_t g, uint64_t out[2][kDigestWords])
{
    blake::digests<AvxOps>(pre, nonce, g, out);
}

} // namespace Equihash
