#include "hash/blake2b.h"

#include <cstring>

#include "hash/CpuFeatures.h"
#include "hash/blake2b_constants.h"

namespace {

inline uint64_t rotr64(uint64_t x, int n)
{
    return (x >> n) | (x << (64 - n));
}

inline void mix(uint64_t* v, int a, int b, int c, int d, uint64_t x, uint64_t y)
{
    v[a] = v[a] + v[b] + x;
    v[d] = rotr64(v[d] ^ v[a], 32);
    v[c] = v[c] + v[d];
    v[b] = rotr64(v[b] ^ v[c], 24);
    v[a] = v[a] + v[b] + y;
    v[d] = rotr64(v[d] ^ v[a], 16);
    v[c] = v[c] + v[d];
    v[b] = rotr64(v[b] ^ v[c], 63);
}

blake2b_compress_fn bestCompress()
{
    const CpuFeatures& cpu = CpuFeatures::host();
    if (cpu.hasAvx512())
        return blake2b_compress_avx512;
    if (cpu.hasAvx2())
        return blake2b_compress_avx2;
    return cpu.hasSse41() ? blake2b_compress_sse41 : blake2b_compress_portable;
}

} // namespace

void blake2b_compress_portable(blake2b_small_state* S, const uint8_t* block)
{
    uint64_t m[16];
    std::memcpy(m, block, sizeof(m));
    uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = S->h[i];
        v[i + 8] = kBlake2bIv[i];
    }
    v[12] ^= S->t;
    if (S->last)
        v[14] = ~v[14];
    for (const auto& s : kBlake2bSigma) {
        mix(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
        mix(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
        mix(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
        mix(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
        mix(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
        mix(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
        mix(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
        mix(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 8; ++i)
        S->h[i] ^= v[i] ^ v[i + 8];
}

void blake2b_compress(blake2b_small_state* S, const uint8_t* block)
{
    static const blake2b_compress_fn best = bestCompress();
    best(S, block);
}

int blake2b_init_with_params(blake2b_small_state* S, const uint8_t params[64])
{
    std::memset(S, 0, sizeof(*S));
    for (int i = 0; i < 8; ++i) {
        uint64_t word;
        std::memcpy(&word, params + 8 * i, 8);
        S->h[i] = kBlake2bIv[i] ^ word;
    }
    return 0;
}

int blake2b_update(blake2b_small_state* S, const void* in, size_t inlen, blake2b_compress_fn compress)
{
    const auto* p = static_cast<const uint8_t*>(in);
    if (inlen == 0)
        return 0;
    // A full buffer is compressed only once more input follows, so the final block is always
    // still buffered when the caller stops.
    size_t free = sizeof(S->buf) - S->buflen;
    while (inlen > free) {
        std::memcpy(S->buf + S->buflen, p, free);
        S->t = static_cast<uint16_t>(S->t + sizeof(S->buf));
        compress(S, S->buf);
        S->buflen = 0;
        p += free;
        inlen -= free;
        free = sizeof(S->buf);
    }
    std::memcpy(S->buf + S->buflen, p, inlen);
    S->buflen = static_cast<uint8_t>(S->buflen + inlen);
    return 0;
}

int blake2b_update(blake2b_small_state* S, const void* in, size_t inlen)
{
    return blake2b_update(S, in, inlen, blake2b_compress);
}

int blake2b_init(blake2b_small_state* S, size_t outlen)
{
    if (outlen == 0 || outlen > 64)
        return -1;
    uint8_t params[64] = {static_cast<uint8_t>(outlen), 0, 1, 1};
    return blake2b_init_with_params(S, params);
}

int blake2b_init_key(blake2b_small_state* S, size_t outlen, const void* key, size_t keylen,
                     blake2b_compress_fn compress)
{
    if (outlen == 0 || outlen > 64 || key == nullptr || keylen == 0 || keylen > 64)
        return -1;
    uint8_t params[64] = {static_cast<uint8_t>(outlen), static_cast<uint8_t>(keylen), 1, 1};
    blake2b_init_with_params(S, params);
    uint8_t block[128] = {};
    std::memcpy(block, key, keylen);
    blake2b_update(S, block, sizeof(block), compress);
    // The key must not linger on the stack.
    volatile uint8_t* wipe = block;
    for (size_t i = 0; i < sizeof(block); ++i)
        wipe[i] = 0;
    return 0;
}

int blake2b_init_key(blake2b_small_state* S, size_t outlen, const void* key, size_t keylen)
{
    return blake2b_init_key(S, outlen, key, keylen, blake2b_compress);
}

int blake2b_final(blake2b_small_state* S, void* out, size_t outlen, blake2b_compress_fn compress)
{
    if (outlen > 64)
        return -1;
    S->t = static_cast<uint16_t>(S->t + S->buflen);
    S->last = 1;
    std::memset(S->buf + S->buflen, 0, sizeof(S->buf) - S->buflen);
    compress(S, S->buf);
    std::memcpy(out, S->h, outlen);
    S->last = 0;
    return 0;
}

int blake2b_final(blake2b_small_state* S, void* out, size_t outlen)
{
    return blake2b_final(S, out, outlen, blake2b_compress);
}
