// CryptoNight with the processor's AES instructions (built with -maes -msse4.1).

#include <wmmintrin.h>

#include "hash/CryptoNight.h"
#include "hash/cryptonight_loops.h"

namespace CryptoNight {

namespace {

// Next even-numbered round key: the previous even key folded with the chosen assist word.
template <int Lane> inline __m128i expandStep(__m128i previous, __m128i assist)
{
    assist = _mm_shuffle_epi32(assist, Lane);
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    previous = _mm_xor_si128(previous, _mm_slli_si128(previous, 4));
    return _mm_xor_si128(previous, assist);
}

struct HardAes
{
    static __m128i round(__m128i block, __m128i key) { return _mm_aesenc_si128(block, key); }
    static void expandKey(const uint8_t* key, AesRoundKeys& keys) { expandAesKey(key, keys); }
};

} // namespace

void expandAesKey(const uint8_t* key, AesRoundKeys& keys)
{
    __m128i* k = keys.k;
    k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
    k[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
    // Even keys: RotWord, SubWord and a round constant (lane 3 of the assist); odd keys: SubWord only (lane 2).
    k[2] = expandStep<0xFF>(k[0], _mm_aeskeygenassist_si128(k[1], 0x01));
    k[3] = expandStep<0xAA>(k[1], _mm_aeskeygenassist_si128(k[2], 0x00));
    k[4] = expandStep<0xFF>(k[2], _mm_aeskeygenassist_si128(k[3], 0x02));
    k[5] = expandStep<0xAA>(k[3], _mm_aeskeygenassist_si128(k[4], 0x00));
    k[6] = expandStep<0xFF>(k[4], _mm_aeskeygenassist_si128(k[5], 0x04));
    k[7] = expandStep<0xAA>(k[5], _mm_aeskeygenassist_si128(k[6], 0x00));
    k[8] = expandStep<0xFF>(k[6], _mm_aeskeygenassist_si128(k[7], 0x08));
    k[9] = expandStep<0xAA>(k[7], _mm_aeskeygenassist_si128(k[8], 0x00));
}

CRYPTONIGHT_DEFINE_FORM(HardAes, )

} // namespace CryptoNight
