#include "randomx/blake2b.h"

#include <algorithm>
#include <cstring>

#include "hash/blake2b_constants.h"

namespace randomx {

namespace {

inline uint64_t load64(const uint8_t* p)
{
    uint64_t value;
    std::memcpy(&value, p, 8);
    return value;
}

inline void store32(uint8_t* p, uint32_t value)
{
    std::memcpy(p, &value, 4);
}

inline uint64_t rotr64(uint64_t x, unsigned n)
{
    return (x >> n) | (x << (64 - n));
}

void compress(blake2b_state* s, const uint8_t* block)
{
    uint64_t m[16];
    uint64_t v[16];
    for (int i = 0; i < 16; ++i) {
        m[i] = load64(block + 8 * i);
    }
    for (int i = 0; i < 8; ++i) {
        v[i] = s->h[i];
        v[i + 8] = kBlake2bIv[i];
    }
    v[12] ^= s->t[0];
    v[13] ^= s->t[1];
    v[14] ^= s->f[0];
    v[15] ^= s->f[1];

    auto g = [&](int r, int i, int a, int b, int c, int d) {
        v[a] = v[a] + v[b] + m[kBlake2bSigma[r][2 * i]];
        v[d] = rotr64(v[d] ^ v[a], 32);
        v[c] = v[c] + v[d];
        v[b] = rotr64(v[b] ^ v[c], 24);
        v[a] = v[a] + v[b] + m[kBlake2bSigma[r][2 * i + 1]];
        v[d] = rotr64(v[d] ^ v[a], 16);
        v[c] = v[c] + v[d];
        v[b] = rotr64(v[b] ^ v[c], 63);
    };
    for (int r = 0; r < 12; ++r) {
        g(r, 0, 0, 4, 8, 12);
        g(r, 1, 1, 5, 9, 13);
        g(r, 2, 2, 6, 10, 14);
        g(r, 3, 3, 7, 11, 15);
        g(r, 4, 0, 5, 10, 15);
        g(r, 5, 1, 6, 11, 12);
        g(r, 6, 2, 7, 8, 13);
        g(r, 7, 3, 4, 9, 14);
    }
    for (int i = 0; i < 8; ++i) {
        s->h[i] ^= v[i] ^ v[i + 8];
    }
}

void incrementCounter(blake2b_state* s, uint64_t inc)
{
    s->t[0] += inc;
    s->t[1] += (s->t[0] < inc);
}

bool isFinal(const blake2b_state* s)
{
    return s->f[0] != 0;
}

// A state that refuses every later update and finalisation.
void invalidate(blake2b_state* s)
{
    std::memset(s, 0, sizeof(*s));
    s->f[0] = ~0ULL;
}

} // namespace

int blake2b_init(blake2b_state* state, size_t outlen)
{
    return blake2b_init_key(state, outlen, nullptr, 0);
}

int blake2b_init_key(blake2b_state* state, size_t outlen, const void* key, size_t keylen)
{
    if (state == nullptr) {
        return -1;
    }
    if (outlen == 0 || outlen > Blake2bOutBytes || keylen > Blake2bKeyBytes || (key == nullptr && keylen > 0)) {
        invalidate(state);
        return -1;
    }
    std::memset(state, 0, sizeof(*state));
    for (int i = 0; i < 8; ++i) {
        state->h[i] = kBlake2bIv[i];
    }
    state->h[0] ^= 0x01010000ULL ^ (static_cast<uint64_t>(keylen) << 8) ^ outlen;
    state->outlen = outlen;
    if (keylen > 0) {
        uint8_t block[Blake2bBlockBytes] = {};
        std::memcpy(block, key, keylen);
        blake2b_update(state, block, sizeof(block));
        std::memset(block, 0, sizeof(block));
    }
    return 0;
}

int blake2b_update(blake2b_state* state, const void* in, size_t inlen)
{
    if (state == nullptr || (in == nullptr && inlen > 0) || isFinal(state)) {
        return -1;
    }
    const uint8_t* input = static_cast<const uint8_t*>(in);
    // The last block stays buffered so that finalisation can flag it.
    while (inlen > 0) {
        if (state->buflen == Blake2bBlockBytes) {
            incrementCounter(state, Blake2bBlockBytes);
            compress(state, state->buf);
            state->buflen = 0;
        }
        const size_t take = std::min(inlen, Blake2bBlockBytes - state->buflen);
        std::memcpy(state->buf + state->buflen, input, take);
        state->buflen += take;
        input += take;
        inlen -= take;
    }
    return 0;
}

int blake2b_final(blake2b_state* state, void* out, size_t outlen)
{
    if (state == nullptr || out == nullptr || outlen < state->outlen || isFinal(state)) {
        return -1;
    }
    incrementCounter(state, state->buflen);
    state->f[0] = ~0ULL;
    std::memset(state->buf + state->buflen, 0, Blake2bBlockBytes - state->buflen);
    compress(state, state->buf);
    uint8_t buffer[Blake2bOutBytes];
    std::memcpy(buffer, state->h, sizeof(buffer));
    std::memcpy(out, buffer, state->outlen);
    return 0;
}

int blake2b(void* out, size_t outlen, const void* in, size_t inlen, const void* key, size_t keylen)
{
    if ((in == nullptr && inlen > 0) || out == nullptr) {
        return -1;
    }
    blake2b_state state;
    if (blake2b_init_key(&state, outlen, key, keylen) != 0 || blake2b_update(&state, in, inlen) != 0) {
        return -1;
    }
    return blake2b_final(&state, out, outlen);
}

int blake2b_long(void* out, size_t outlen, const void* in, size_t inlen)
{
    if (out == nullptr || outlen == 0 || outlen > 0xFFFFFFFFULL || (in == nullptr && inlen > 0)) {
        return -1;
    }
    uint8_t* output = static_cast<uint8_t*>(out);
    uint8_t lengthBytes[4];
    store32(lengthBytes, static_cast<uint32_t>(outlen));

    blake2b_state state;
    if (outlen <= Blake2bOutBytes) {
        if (blake2b_init(&state, outlen) != 0 || blake2b_update(&state, lengthBytes, 4) != 0
            || blake2b_update(&state, in, inlen) != 0) {
            return -1;
        }
        return blake2b_final(&state, output, outlen);
    }

    // 32 bytes out of every 64-byte hash in the chain, all of the last one.
    uint8_t v[Blake2bOutBytes];
    if (blake2b_init(&state, Blake2bOutBytes) != 0 || blake2b_update(&state, lengthBytes, 4) != 0
        || blake2b_update(&state, in, inlen) != 0 || blake2b_final(&state, v, Blake2bOutBytes) != 0) {
        return -1;
    }
    std::memcpy(output, v, Blake2bOutBytes / 2);
    output += Blake2bOutBytes / 2;
    size_t remaining = outlen - Blake2bOutBytes / 2;
    while (remaining > Blake2bOutBytes) {
        uint8_t next[Blake2bOutBytes];
        if (blake2b(next, Blake2bOutBytes, v, Blake2bOutBytes, nullptr, 0) != 0) {
            return -1;
        }
        std::memcpy(v, next, Blake2bOutBytes);
        std::memcpy(output, v, Blake2bOutBytes / 2);
        output += Blake2bOutBytes / 2;
        remaining -= Blake2bOutBytes / 2;
    }
    uint8_t last[Blake2bOutBytes];
    if (blake2b(last, remaining, v, Blake2bOutBytes, nullptr, 0) != 0) {
        return -1;
    }
    std::memcpy(output, last, remaining);
    return 0;
}

} // namespace randomx
