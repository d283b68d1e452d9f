#pragma once

// Moves between column and diagonal order for the BLAKE2b forms that keep each row of the work
// matrix in one 256-bit register. Rows a, c and d move and b, the row G writes last, stays, so
// the slow cross-lane moves overlap b's final steps; in diagonal order lane i holds a[i-1], b[i],
// c[i+1], d[i+2], the diagonal G (i + 3) mod 4.
//
// Included by files built for different instruction sets: the functions stay file-local so the
// linker can never hand one form another form's copy.

#include <immintrin.h>

#include "hash/blake2b.h"
#include "hash/blake2b_constants.h"

namespace {

// The work matrix at the start of a compression: chaining words, then the IV with the counter
// and the final-block flag folded into row d.
inline void startRows(const blake2b_small_state* S, __m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    const auto* h = reinterpret_cast<const __m256i*>(S->h);
    const auto* iv = reinterpret_cast<const __m256i*>(kBlake2bIv);
    a = _mm256_loadu_si256(h);
    b = _mm256_loadu_si256(h + 1);
    c = _mm256_loadu_si256(iv);
    d = _mm256_xor_si256(_mm256_loadu_si256(iv + 1), _mm256_setr_epi64x(S->t, 0, S->last ? -1 : 0, 0));
}

// Folds both halves of the matrix into the chaining words.
inline void finishRows(blake2b_small_state* S, __m256i a, __m256i b, __m256i c, __m256i d)
{
    auto* h = reinterpret_cast<__m256i*>(S->h);
    _mm256_storeu_si256(h, _mm256_xor_si256(_mm256_loadu_si256(h), _mm256_xor_si256(a, c)));
    _mm256_storeu_si256(h + 1, _mm256_xor_si256(_mm256_loadu_si256(h + 1), _mm256_xor_si256(b, d)));
}

inline void toDiagonals(__m256i& a, __m256i& c, __m256i& d)
{
    a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(2, 1, 0, 3));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(0, 3, 2, 1));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
}

inline void toColumns(__m256i& a, __m256i& c, __m256i& d)
{
    a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 3, 2, 1));
    c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(2, 1, 0, 3));
    d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
}

} // namespace
