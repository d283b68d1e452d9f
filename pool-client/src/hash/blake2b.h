#pragma once

// Streaming BLAKE2b (RFC 7693) with a compact state for short messages: the graphics Equihash
// solvers turn the 140-byte block header into a midstate with it on the host.

#include <cstddef>
#include <cstdint>

struct blake2b_small_state
{
    uint64_t h[8]; // chaining words first: callers copy these 64 bytes as the midstate
    uint8_t buf[128]; // bytes not yet compressed
    uint16_t t; // message bytes compressed so far; messages stay below 64 KiB
    uint8_t buflen; // 0..128
    uint8_t last; // 1 while the final block is compressed
};

// One compression of the 128-byte block into h, counter t, final flag from the state.
using blake2b_compress_fn = void (*)(blake2b_small_state* S, const uint8_t* block);

void blake2b_compress_portable(blake2b_small_state* S, const uint8_t* block);
// Needs SSE4.1; blake2b_compress only takes it where the processor has it.
void blake2b_compress_sse41(blake2b_small_state* S, const uint8_t* block);
// Needs AVX2 (with the system saving its registers); blake2b_compress only takes it there.
void blake2b_compress_avx2(blake2b_small_state* S, const uint8_t* block);
// Needs AVX-512 F and VL (with the system saving its registers).
void blake2b_compress_avx512(blake2b_small_state* S, const uint8_t* block);
// The fastest form this processor runs, chosen once.
void blake2b_compress(blake2b_small_state* S, const uint8_t* block);

// The 64-byte parameter block (digest length, key length, fanout, depth, ..., salt, personal).
int blake2b_init_with_params(blake2b_small_state* S, const uint8_t params[64]);
int blake2b_update(blake2b_small_state* S, const void* in, size_t inlen);

// Sequential hashing with a digest of outlen bytes (1..64); -1 for a bad length.
int blake2b_init(blake2b_small_state* S, size_t outlen);
// Keyed (1..64 key bytes); -1 for a bad digest or key length.
int blake2b_init_key(blake2b_small_state* S, size_t outlen, const void* key, size_t keylen);
// Writes the first outlen bytes (at most 64) of the digest; -1 for a longer outlen.
int blake2b_final(blake2b_small_state* S, void* out, size_t outlen);

// The same with an explicit compression form, so every form can be held to the vectors.
int blake2b_update(blake2b_small_state* S, const void* in, size_t inlen, blake2b_compress_fn compress);
int blake2b_init_key(blake2b_small_state* S, size_t outlen, const void* key, size_t keylen,
                     blake2b_compress_fn compress);
int blake2b_final(blake2b_small_state* S, void* out, size_t outlen, blake2b_compress_fn compress);
