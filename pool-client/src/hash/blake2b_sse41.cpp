// BLAKE2b compression on pairs of state words in 128-bit registers (SSE4.1).

#include "hash/blake2b.h"

#include <cstring>
#include <smmintrin.h>

#include "hash/blake2b_constants.h"

namespace {

inline __m128i rotr32(__m128i x)
{
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
}

inline __m128i rotr24(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10));
}

inline __m128i rotr16(__m128i x)
{
    return _mm_shuffle_epi8(x, _mm_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9));
}

inline __m128i rotr63(__m128i x)
{
    return _mm_xor_si128(_mm_srli_epi64(x, 63), _mm_add_epi64(x, x));
}

struct Rows
{
    // row r holds words 4r..4r+3: l = (4r, 4r+1), h = (4r+2, 4r+3)
    __m128i al, ah, bl, bh, cl, ch, dl, dh;
};

// Both halves of G on all four columns (or diagonals) at once; x and y carry the message words.
template <bool Second> inline void half(Rows& r, __m128i xl, __m128i xh)
{
    r.al = _mm_add_epi64(_mm_add_epi64(r.al, xl), r.bl);
    r.ah = _mm_add_epi64(_mm_add_epi64(r.ah, xh), r.bh);
    r.dl = _mm_xor_si128(r.dl, r.al);
    r.dh = _mm_xor_si128(r.dh, r.ah);
    r.dl = Second ? rotr16(r.dl) : rotr32(r.dl);
    r.dh = Second ? rotr16(r.dh) : rotr32(r.dh);
    r.cl = _mm_add_epi64(r.cl, r.dl);
    r.ch = _mm_add_epi64(r.ch, r.dh);
    r.bl = _mm_xor_si128(r.bl, r.cl);
    r.bh = _mm_xor_si128(r.bh, r.ch);
    r.bl = Second ? rotr63(r.bl) : rotr24(r.bl);
    r.bh = Second ? rotr63(r.bh) : rotr24(r.bh);
}

// Moves rows b, c, d so that the diagonals line up as columns, and back.
inline void diagonalize(Rows& r)
{
    const __m128i b0 = _mm_alignr_epi8(r.bh, r.bl, 8); // (5, 6)
    const __m128i b1 = _mm_alignr_epi8(r.bl, r.bh, 8); // (7, 4)
    r.bl = b0;
    r.bh = b1;
    const __m128i c = r.cl;
    r.cl = r.ch;
    r.ch = c;
    const __m128i d0 = _mm_alignr_epi8(r.dh, r.dl, 8); // (13, 14)
    const __m128i d1 = _mm_alignr_epi8(r.dl, r.dh, 8); // (15, 12)
    r.dl = d1;
    r.dh = d0;
}

inline void undiagonalize(Rows& r)
{
    const __m128i b0 = _mm_alignr_epi8(r.bl, r.bh, 8); // (4, 5)
    const __m128i b1 = _mm_alignr_epi8(r.bh, r.bl, 8); // (6, 7)
    r.bl = b0;
    r.bh = b1;
    const __m128i c = r.cl;
    r.cl = r.ch;
    r.ch = c;
    const __m128i d0 = _mm_alignr_epi8(r.dl, r.dh, 8); // (14, 15)
    const __m128i d1 = _mm_alignr_epi8(r.dh, r.dl, 8); // (12, 13)
    r.dl = d1;
    r.dh = d0;
}

inline __m128i pair(const uint64_t* m, int lo, int hi)
{
    return _mm_set_epi64x(static_cast<long long>(m[hi]), static_cast<long long>(m[lo]));
}

} // namespace

void blake2b_compress_sse41(blake2b_small_state* S, const uint8_t* block)
{
    uint64_t m[16];
    std::memcpy(m, block, sizeof(m));
    const auto* iv = reinterpret_cast<const __m128i*>(kBlake2bIv);

    Rows r;
    r.al = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S->h));
    r.ah = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S->h + 2));
    r.bl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S->h + 4));
    r.bh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(S->h + 6));
    r.cl = _mm_loadu_si128(iv);
    r.ch = _mm_loadu_si128(iv + 1);
    r.dl = _mm_xor_si128(_mm_loadu_si128(iv + 2), _mm_set_epi64x(0, S->t));
    r.dh = _mm_xor_si128(_mm_loadu_si128(iv + 3), _mm_set_epi64x(0, S->last ? -1 : 0));

    for (const auto& s : kBlake2bSigma) {
        half<false>(r, pair(m, s[0], s[2]), pair(m, s[4], s[6]));
        half<true>(r, pair(m, s[1], s[3]), pair(m, s[5], s[7]));
        diagonalize(r);
        half<false>(r, pair(m, s[8], s[10]), pair(m, s[12], s[14]));
        half<true>(r, pair(m, s[9], s[11]), pair(m, s[13], s[15]));
        undiagonalize(r);
    }

    auto* h = reinterpret_cast<__m128i*>(S->h);
    const __m128i out[4] = {
        _mm_xor_si128(r.al, r.cl),
        _mm_xor_si128(r.ah, r.ch),
        _mm_xor_si128(r.bl, r.dl),
        _mm_xor_si128(r.bh, r.dh),
    };
    for (int i = 0; i < 4; ++i)
        _mm_storeu_si128(h + i, _mm_xor_si128(_mm_loadu_si128(h + i), out[i]));
}
