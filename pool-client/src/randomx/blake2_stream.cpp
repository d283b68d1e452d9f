#include "randomx/blake2_stream.h"

#include <algorithm>
#include <cstring>

#include "randomx/blake2b.h"

namespace randomx {

Blake2Stream::Blake2Stream(const void* seed, size_t seedSize, int32_t nonce)
{
    std::memset(m_data, 0, sizeof(m_data));
    if (seedSize > 0) {
        std::memcpy(m_data, seed, std::min<size_t>(seedSize, 60));
    }
    const uint32_t nonceWord = static_cast<uint32_t>(nonce);
    std::memcpy(m_data + 60, &nonceWord, 4);
    m_position = sizeof(m_data);
}

uint8_t Blake2Stream::getByte()
{
    checkData(1);
    return m_data[m_position++];
}

uint32_t Blake2Stream::getUInt32()
{
    checkData(4);
    uint32_t value;
    std::memcpy(&value, m_data + m_position, 4);
    m_position += 4;
    return value;
}

// Bytes left at the end of a buffer are skipped, never joined with the next buffer's.
void Blake2Stream::checkData(size_t bytesNeeded)
{
    if (m_position + bytesNeeded > sizeof(m_data)) {
        uint8_t next[sizeof(m_data)];
        blake2b(next, sizeof(next), m_data, sizeof(m_data), nullptr, 0);
        std::memcpy(m_data, next, sizeof(m_data));
        m_position = 0;
    }
}

} // namespace randomx
