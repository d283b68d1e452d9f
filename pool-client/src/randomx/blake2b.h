#pragma once

#include <cstddef>
#include <cstdint>

// BLAKE2b (RFC 7693) of the RandomX core, with Argon2's variable-length hash H'. Every
// operation returns 0, or -1 for a bad argument (output length outside 1..64, key longer than 64
// bytes, a null pointer with a non-zero length, use after finalisation, a short output buffer).
namespace randomx {

constexpr size_t Blake2bBlockBytes = 128;
constexpr size_t Blake2bOutBytes = 64;
constexpr size_t Blake2bKeyBytes = 64;

struct blake2b_state
{
    uint64_t h[8];
    uint8_t buf[Blake2bBlockBytes];
    uint64_t t[2]; // byte counter
    uint64_t f[2]; // finalisation flags
    size_t buflen;
    size_t outlen;
};

int blake2b_init(blake2b_state* state, size_t outlen);
int blake2b_init_key(blake2b_state* state, size_t outlen, const void* key, size_t keylen);
int blake2b_update(blake2b_state* state, const void* in, size_t inlen);
int blake2b_final(blake2b_state* state, void* out, size_t outlen);

int blake2b(void* out, size_t outlen, const void* in, size_t inlen, const void* key, size_t keylen);

// Argon2's H' for outputs of 1 to 2^32 - 1 bytes.
int blake2b_long(void* out, size_t outlen, const void* in, size_t inlen);

} // namespace randomx
