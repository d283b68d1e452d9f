#pragma once

#include <cstdint>

// Arithmetic shared by the superscalar interpreter, the bytecode machine and the compiler.
namespace randomx {

inline uint64_t mulh(uint64_t a, uint64_t b)
{
    return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
}

inline int64_t smulh(int64_t a, int64_t b)
{
    return static_cast<int64_t>((static_cast<__int128>(a) * b) >> 64);
}

inline uint64_t rotr(uint64_t value, unsigned count)
{
    count &= 63;
    return count == 0 ? value : (value >> count) | (value << (64 - count));
}

inline uint64_t rotl(uint64_t value, unsigned count)
{
    count &= 63;
    return count == 0 ? value : (value << count) | (value >> (64 - count));
}

inline bool isZeroOrPowerOf2(uint32_t x)
{
    return (x & (x - 1)) == 0;
}

// floor(2^(63 + b) / divisor), b the bit length of the divisor: the largest such quotient that
// fits in 64 bits. The divisor is neither 0 nor a power of two.
uint64_t reciprocal(uint32_t divisor);

} // namespace randomx
