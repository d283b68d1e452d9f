#pragma once

#include <cstdint>

// BLAKE-256 (final SHA-3 round version, 14 rounds, zero salt). out may be the input buffer.
void blake256_hash(uint8_t* out, const uint8_t* in, uint64_t inlen);
