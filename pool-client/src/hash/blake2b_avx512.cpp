// BLAKE2b compression for processors with AVX-512 (F and VL): rows of the work matrix in 256-bit
// registers as in the AVX2 form, but every rotation is one instruction and each half-round's
// eight message words come out of the 16-word block with a single two-source permutation
// instead of being assembled word by word.

#include "hash/blake2b.h"

#include <immintrin.h>

#include "hash/blake2b_constants.h"
#include "hash/blake2b_rows.h"

// The compiler's own 512-to-256-bit extract starts from a deliberately undefined register and
// warns about it wherever it is inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace {

// Permutation indices per round: the column words then the diagonal ones, each as x0..x3,
// y0..y3. Lane i of the diagonal half works on b[i], which is diagonal G (i + 3) mod 4. An index
// of 8 or more takes from the second 64 bytes of the block.
struct MessageOrder
{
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
    __m256i a, b, c, d;
    startRows(S, a, b, c, d);

    for (int r = 0; r < 12; ++r) {
        const __m512i first = _mm512_load_si512(kOrder.index[r][0]);
        const __m512i second = _mm512_load_si512(kOrder.index[r][1]);
        columns(a, b, c, d, _mm512_permutex2var_epi64(low, first, high));
        toDiagonals(a, c, d);
        columns(a, b, c, d, _mm512_permutex2var_epi64(low, second, high));
        toColumns(a, c, d);
    }

    finishRows(S, a, b, c, d);
}
