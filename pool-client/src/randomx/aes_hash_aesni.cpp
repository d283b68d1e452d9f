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

inline void store(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

} // namespace

template <>
void hashAes1Rx4<false>(const void* input, size_t inputSize, void* hash)
{
    const uint8_t* in = static_cast<const uint8_t*>(input);
    const uint8_t* end = in + inputSize;
    __m128i s0 = load(randomx::aesHash1RState[0]);
    __m128i s1 = load(randomx::aesHash1RState[1]);
    __m128i s2 = load(randomx::aesHash1RState[2]);
    __m128i s3 = load(randomx::aesHash1RState[3]);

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

    uint8_t* out = static_cast<uint8_t*>(hash);
    store(out, s0);
    store(out + 16, s1);
    store(out + 32, s2);
    store(out + 48, s3);
}

template <>
void fillAes1Rx4<false>(void* state, size_t outputSize, void* buffer)
{
    uint8_t* st = static_cast<uint8_t*>(state);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t* end = out + outputSize;
    const __m128i k0 = load(randomx::aesGenerator1RKeys[0]);
    const __m128i k1 = load(randomx::aesGenerator1RKeys[1]);
    const __m128i k2 = load(randomx::aesGenerator1RKeys[2]);
    const __m128i k3 = load(randomx::aesGenerator1RKeys[3]);
    __m128i s0 = load(st);
    __m128i s1 = load(st + 16);
    __m128i s2 = load(st + 32);
    __m128i s3 = load(st + 48);

    for (; out < end; out += 64) {
        s0 = _mm_aesdec_si128(s0, k0);
        s1 = _mm_aesenc_si128(s1, k1);
        s2 = _mm_aesdec_si128(s2, k2);
        s3 = _mm_aesenc_si128(s3, k3);
        store(out, s0);
        store(out + 16, s1);
        store(out + 32, s2);
        store(out + 48, s3);
    }

    store(st, s0);
    store(st + 16, s1);
    store(st + 32, s2);
    store(st + 48, s3);
}

template <>
void fillAes4Rx4<false>(void* state, size_t outputSize, void* buffer)
{
    const uint8_t* st = static_cast<const uint8_t*>(state);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint8_t* end = out + outputSize;
    const auto& keys = randomx::currentConfig.AesGeneratorKeys;
    const __m128i k0 = load(keys[0]);
    const __m128i k1 = load(keys[1]);
    const __m128i k2 = load(keys[2]);
    const __m128i k3 = load(keys[3]);
    const __m128i k4 = load(keys[4]);
    const __m128i k5 = load(keys[5]);
    const __m128i k6 = load(keys[6]);
    const __m128i k7 = load(keys[7]);
    __m128i s0 = load(st);
    __m128i s1 = load(st + 16);
    __m128i s2 = load(st + 32);
    __m128i s3 = load(st + 48);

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
        store(out, s0);
        store(out + 16, s1);
        store(out + 32, s2);
        store(out + 48, s3);
    }
}
