#pragma once

#include <cstdint>

// Groestl-256 (round-3 tweaked version). Only whole bytes are hashed: bitlen is a multiple of 8.
void groestl256_hash(const uint8_t* in, uint64_t bitlen, uint8_t* out);
