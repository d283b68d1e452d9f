#pragma once

#include <cstddef>
#include <cstdint>

#include "hash/ethash/hash_types.h"

// Ethash's "sha3" is Keccak with the original padding (0x01 .. 0x80), not FIPS 202 SHA-3.

// Keccak-f[1600], 24 rounds.
void ethash_keccak_permute(uint64_t state[25]);

ethash_hash256 ethash_keccak_hash256(const uint8_t* data, size_t size);
ethash_hash512 ethash_keccak_hash512(const uint8_t* data, size_t size);

// Fixed-size forms for the hot paths: one permutation, no absorb loop.
ethash_hash256 ethash_keccak_hash256(const ethash_hash256& input);
ethash_hash512 ethash_keccak_hash512(const ethash_hash512& input);
