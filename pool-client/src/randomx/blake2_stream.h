#pragma once

#include <cstddef>
#include <cstdint>

namespace randomx {

// The superscalar generator's source of randomness: a 64-byte buffer rehashed with BLAKE2b-512
// whenever a read would run past its end.
class Blake2Stream
{
public:
    // Uses the first 60 bytes of the seed at most; the nonce fills bytes 60..63.
    Blake2Stream(const void* seed, size_t seedSize, int32_t nonce = 0);

    uint8_t getByte();
    uint32_t getUInt32();

private:
    void checkData(size_t bytesNeeded);

    uint8_t m_data[64];
    size_t m_position;
};

} // namespace randomx
