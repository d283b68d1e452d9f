// BLAKE2b compression with each row of the 4x4 work matrix in one 256-bit register (AVX2):
// one instruction does a step of G on all four columns, and lane rotations of three rows turn
// the diagonals into columns.

#include "hash/blake2b.h"

#include <cstring>
#include <immintrin.h>

#include "hash/blake2b_constants.h"
#include "hash/blake2b_rows.h"

namespace {

inline __m256i rotr32(__m256i x)
{
    return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}

inline __m256i rotr24(__m256i x)
{
    const __m256i bytes = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4, 5, 6, 7, 0, 1, 2,
                                           11, 12, 13, 14, 15, 8, 9, 10);
    return _mm256_shuffle_epi8(x, bytes);
}

inline __m256i rotr16(__m256i x)
{
    const __m256i bytes = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3, 4, 5, 6, 7, 0, 1,
                                           10, 11, 12, 13, 14, 15, 8, 9);
    return _mm256_shuffle_epi8(x, bytes);
}

inline __m256i rotr63(__m256i x)
{
    return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
}

// G on the four columns of (a, b, c, d) with message words x then y.
inline void columns(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m256i x, __m256i y)
{
    a = _mm256_add_epi64(_mm256_add_epi64(a, x), b);
    d = rotr32(_mm256_xor_si256(d, a));
    c = _mm256_add_epi64(c, d);
    b = rotr24(_mm256_xor_si256(b, c));
    a = _mm256_add_epi64(_mm256_add_epi64(a, y), b);
    d = rotr16(_mm256_xor_si256(d, a));
    c = _mm256_add_epi64(c, d);
    b = rotr63(_mm256_xor_si256(b, c));
}

inline __m256i words(const uint64_t* m, int w0, int w1, int w2, int w3)
{
    return _mm256_setr_epi64x(static_cast<long long>(m[w0]), static_cast<long long>(m[w1]),
                              static_cast<long long>(m[w2]), static_cast<long long>(m[w3]));
}

} // namespace

void blake2b_compress_avx2(blake2b_small_state* S, const uint8_t* block)
{
    uint64_t m[16];
    std::memcpy(m, block, sizeof(m));
    __m256i a, b, c, d;
    startRows(S, a, b, c, d);

    for (const auto& s : kBlake2bSigma) {
        columns(a, b, c, d, words(m, s[0], s[2], s[4], s[6]), words(m, s[1], s[3], s[5], s[7]));
        toDiagonals(a, c, d);
        columns(a, b, c, d, words(m, s[14], s[8], s[10], s[12]), words(m, s[15], s[9], s[11], s[13]));
        toColumns(a, c, d);
    }

    finishRows(S, a, b, c, d);
}
