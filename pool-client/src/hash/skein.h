#pragma once

#include <cstddef>
#include <cstdint>

// Skein-512-256 (v1.3) of any number of bytes.
void skein512_256(const uint8_t* in, size_t length, uint8_t* out);

// Skein-512-256 of exactly 200 bytes, the CryptoNight state.
void skein512_256_hash(const uint8_t* in, uint8_t* out);
