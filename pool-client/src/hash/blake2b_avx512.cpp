// BLAKE2b compression for processors with AVX-512 (F and VL): rows of the work matrix in 256-bit
// registers as in the AVX2 form, but every rotation is one instruction and each half-round's
// eight message words come out of the 16-word block with a single two-source permutation
// instead of being assembled word by word.

#include "hash/blake2b.h"

#include <immintrin.h>

#include "hash/blake2b_constants.h"

// The compiler's own 512-to-256-bit extract starts from a deliberately undefined register and
// warns about it wherever it is inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace {

// Permutation indices per round: the column words then the diagonal ones, each as x0..x3,
// y0..y3. Lane i of the diagonal half works on b[i], which is diagonal G (i + 3) mod 4. An index
// of 8 or more takes from the second 64 bytes of the block.
struct MessageOrder {
    alignas(64) int64_t index[12][2][8];
};

constexpr MessageOrder makeMessageOrder()
{
    MessageOrder order{};
    for (int r = 0; r < 12; ++r) {
        for (int half = 0; half < 2; ++half) {
            for (int i = 0; i < 4; ++i) {
                const int g = half == 0 ? i : (i + 3) % 4;
                order.index[r][half][i] = kBlake2bSigma[r][8 * half + 2 * g];
                order.index[r][half][4 + i] = kBlake2bSigma[r][8 * half + 2 * g + 1];
            }
        }
    }
    return order;
}

constexpr MessageOrder kOrder = makeMessageOrder();

inline void columns(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m512i xy)
{
    const __m256i x = _mm512_castsi512_si256(xy);
    const __m256i y = _mm512_extracti64x4_epi64(xy, 1);
    a = _mm256_add_epi64(_mm256_add_epi64(a, x), b);
    d = _mm256_ror_epi64(_mm256_xor_si256(d, a), 32);
    c = _mm256_add_epi64(c, d);
    b = _mm256_ror_epi64(_mm256_xor_si256(b, c), 24);
    a = _mm256_add_epi64(_mm256_add_epi64(a, y), b);
    d = _mm256_ror_epi64(_mm256_xor_si256(d, a), 16);
    c = _mm256_add_epi64(c, d);
    b = _mm256_ror_epi64(_mm256_xor_si256(b, c), 63);
}

} // namespace

void blake2b_compress_avx512(blake2b_small_state* S, const uint8_t* block)
{
    const __m512i low = _mm512_loadu_si512(block);
    const __m512i high = _mm512_loadu_si512(block + 64);
    const auto* h = reinterpret_cast<const __m256i*>(S->h);
    const auto* iv = reinterpret_cast<const __m256i*>(kBlake2bIv);

    __m256i a = _mm256_loadu_si256(h);
    __m256i b = _mm256_loadu_si256(h + 1);
    __m256i c = _mm256_loadu_si256(iv);
    __m256i d = _mm256_xor_si256(_mm256_loadu_si256(iv + 1),
                                 _mm256_setr_epi64x(S->t, 0, S->last ? -1 : 0, 0));

    for (int r = 0; r < 12; ++r) {
        const __m512i first = _mm512_load_si512(kOrder.index[r][0]);
        const __m512i second = _mm512_load_si512(kOrder.index[r][1]);
        columns(a, b, c, d, _mm512_permutex2var_epi64(low, first, high));
        // The diagonals become columns by moving a, c and d and leaving b, the last row G
        // writes, in place: the slow cross-lane moves then overlap b's final steps. Lane i
        // then holds a[i-1], b[i], c[i+1], d[i+2].
        a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(2, 1, 0, 3));
        c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(0, 3, 2, 1));
        d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
        columns(a, b, c, d, _mm512_permutex2var_epi64(low, second, high));
        a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 3, 2, 1));
        c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(2, 1, 0, 3));
        d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
    }

    auto* out = reinterpret_cast<__m256i*>(S->h);
    _mm256_storeu_si256(out, _mm256_xor_si256(_mm256_loadu_si256(h), _mm256_xor_si256(a, c)));
    _mm256_storeu_si256(out + 1, _mm256_xor_si256(_mm256_loadu_si256(h + 1), _mm256_xor_si256(b, d)));
}
