#pragma once

#include <cstddef>
#include <cstdint>

// Keccak-f[1600] on 25 little-endian lanes, rounds 0..rounds-1 (callers pass 24, at most 24).
using keccakf_fn = void (*)(uint64_t st[25], int rounds);
void keccakf_portable(uint64_t st[25], int rounds);
// Needs BMI1 and BMI2 (and-not, flagless rotations); keccakf only takes it where the processor
// has both.
void keccakf_bmi2(uint64_t st[25], int rounds);
// The fastest form this processor runs, chosen once.
void keccakf(uint64_t st[25], int rounds);

// Keccak sponge of the original submission (padding 0x01 .. 0x80), rate 136 bytes; the first
// mdlen bytes of the final state (at most 200) go to md, which may alias nothing of the input.
void keccak(const uint8_t* in, int inlen, uint8_t* md, int mdlen);

// The same with an explicit permutation, so every form can be held to the vectors.
void keccak(const uint8_t* in, int inlen, uint8_t* md, int mdlen, keccakf_fn permute);

// Keccak-512 of the original submission (same padding, rate 72 bytes): 64 bytes to md.
void keccak512(const uint8_t* in, size_t inlen, uint8_t md[64]);
