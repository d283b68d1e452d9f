// Hardware forms of the RandomX AES functions (built with -maes -msse4.1): the whole state and
// every key stay in vector registers for the entire buffer.

#include <wmmintrin.h>

#include "randomx/aes_hash.h"
#include "randomx/configuration.h"

namespace {

inline __m128i load(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// The four lanes of a 64-byte state or block.
inline void load4(const void* p, __m128i& s0, __m128i& s1, __m128i& s2, __m128i& s3)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    s0 = load(b);
    s1 = load(b + 16);
    s2 = load(b + 32);
    s3 = load(b + 48);
}

inline void store4(void* p, __m128i s0, __m128i s1, __m128i s2, __m128i s3)
{
    __m128i* b = static_cast<__m128i*>(p);
    _mm_storeu_si128(b, s0);
    _mm_storeu_si128(b + 1, s1);
    _mm_storeu_si128(b + 2, s2);
    _mm_storeu_si128(b + 3, s3);
}

} // namespace

template <> void hashAes1Rx4<false>(const void* input, size_t inputSize, void* hash)
{
    const uint8_t* in = static_cast<const uint8_t*>(input);
    const uint8_t* end = in + inputSize;
    __m128i s0, s1, s2, s3;
    load4(randomx::aesHash1RState, s0, s1, s2, s3);

    for (; in < end; in += 64) {
        s0 = _mm_aesenc_si128(s0, load(in));
        s1 = _mm_aesdec_si128(s1, load(in + 16));
        s2 = _mm_aesenc_si128(s2, load(in + 32));
        s3 = _mm_aesdec_si128(s3, load(in + 48));
    }

    for (const auto& k : randomx::aesHash1RFinalKeys) {
        const __m128i key = load(k);
        s0 = _mm_aesenc_si128(s0, key);
        s1 = _mm_aesdec_si128(s1, key);
        s2 = _mm_aesenc_si128(s2, key);
        s3 = _mm_aesdec_si128(s3, key);
    }

    store4(hash, s0, s1, s2, s3);
}

template <> void fillAes1Rx4<false>(void* state, size_t outputSize, void* buffer)
{
    uint8_t* st = static_cast<uint8_t*>(state);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t* end = out + outputSize;
    __m128i k0, k1, k2, k3;
    load4(randomx::aesGenerator1RKeys, k0, k1, k2, k3);
    __m128i s0, s1, s2, s3;
    load4(st, s0, s1, s2, s3);

    for (; out < end; out += 64) {
        s0 = _mm_aesdec_si128(s0, k0);
        s1 = _mm_aesenc_si128(s1, k1);
        s2 = _mm_aesdec_si128(s2, k2);
        s3 = _mm_aesenc_si128(s3, k3);
        store4(out, s0, s1, s2, s3);
    }

    store4(st, s0, s1, s2, s3);
}

template <> void fillAes4Rx4<false>(void* state, size_t outputSize, void* buffer)
{
    const uint8_t* st = static_cast<const uint8_t*>(state);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t* end = out + outputSize;
    const auto& keys = randomx::currentConfig.AesGeneratorKeys;
    __m128i k0, k1, k2, k3, k4, k5, k6, k7;
    load4(keys[0], k0, k1, k2, k3);
    load4(keys[4], k4, k5, k6, k7);
    __m128i s0, s1, s2, s3;
    load4(st, s0, s1, s2, s3);

    for (; out < end; out += 64) {
        s0 = _mm_aesdec_si128(s0, k0);
        s1 = _mm_aesenc_si128(s1, k0);
        s2 = _mm_aesdec_si128(s2, k4);
        s3 = _mm_aesenc_si128(s3, k4);
        s0 = _mm_aesdec_si128(s0, k1);
        s1 = _mm_aesenc_si128(s1, k1);
        s2 = _mm_aesdec_si128(s2, k5);
        s3 = _mm_aesenc_si128(s3, k5);
        s0 = _mm_aesdec_si128(s0, k2);
        s1 = _mm_aesenc_si128(s1, k2);
        s2 = _mm_aesdec_si128(s2, k6);
        s3 = _mm_aesenc_si128(s3, k6);
        s0 = _mm_aesdec_si128(s0, k3);
        s1 = _mm_aesenc_si128(s1, k3);
        s2 = _mm_aesdec_si128(s2, k7);
        s3 = _mm_aesenc_si128(s3, k7);
        store4(out, s0, s1, s2, s3);
    }
}
