#pragma once

#include <cstdint>

// Table-driven AES rounds for processors without the AES instructions. Each round gives exactly
// the bytes of the processor's single-round encryption or decryption instruction.

namespace randomx {

extern uint8_t aesSbox[256];
extern uint8_t aesInvSbox[256];
extern uint32_t aesEncTable[4][256];
extern uint32_t aesDecTable[4][256];

// Fills the S-boxes and the round tables; runs once before main.
void buildSoftAesTables();

// One 16-byte lane as four little-endian words.
struct AesLane
{
    uint32_t w[4];
};

inline AesLane softAesEncrypt(const AesLane& in, const AesLane& key)
{
    AesLane out;
    for (int c = 0; c < 4; ++c) {
        out.w[c] = aesEncTable[0][in.w[c] & 0xFF] ^ aesEncTable[1][(in.w[(c + 1) & 3] >> 8) & 0xFF]
            ^ aesEncTable[2][(in.w[(c + 2) & 3] >> 16) & 0xFF] ^ aesEncTable[3][in.w[(c + 3) & 3] >> 24] ^ key.w[c];
    }
    return out;
}

inline AesLane softAesDecrypt(const AesLane& in, const AesLane& key)
{
    AesLane out;
    for (int c = 0; c < 4; ++c) {
        out.w[c] = aesDecTable[0][in.w[c] & 0xFF] ^ aesDecTable[1][(in.w[(c + 3) & 3] >> 8) & 0xFF]
            ^ aesDecTable[2][(in.w[(c + 2) & 3] >> 16) & 0xFF] ^ aesDecTable[3][in.w[(c + 1) & 3] >> 24] ^ key.w[c];
    }
    return out;
}

} // namespace randomx
