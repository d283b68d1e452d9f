#pragma once

#include <cstdint>

// JH (round-3 version, 42 rounds) with a 256-bit digest. Only whole bytes are hashed: bitlen is a
// multiple of 8. Returns 0 on success, 1 for a digest size other than 256.
int jh_hash(int hashbitlen, const uint8_t* in, uint64_t bitlen, uint8_t* out);
