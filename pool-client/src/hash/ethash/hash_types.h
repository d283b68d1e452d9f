#pragma once

#include <cstdint>

// Ethash values, each also read as little-endian 32-bit (and 64-bit) words; the engine runs on
// little-endian x86-64 only, so the words are the host's.
union ethash_hash256 {
    uint8_t bytes[32];
    uint32_t words[8];
    uint64_t words64[4];
};

union ethash_hash512 {
    uint8_t bytes[64];
    uint32_t words[16];
    uint64_t words64[8];
};

union ethash_hash1024 {
    uint8_t bytes[128];
    uint32_t words[32];
    uint64_t words64[16];
    ethash_hash512 halves[2];
};

static_assert(sizeof(ethash_hash256) == 32 && sizeof(ethash_hash512) == 64 && sizeof(ethash_hash1024) == 128,
              "Ethash values are packed byte arrays");
