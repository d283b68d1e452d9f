#include "randomx/arithmetic.h"

namespace randomx {

uint64_t reciprocal(uint32_t divisor)
{
    const uint64_t p2exp63 = 1ULL << 63;
    uint64_t quotient = p2exp63 / divisor;
    uint64_t remainder = p2exp63 % divisor;

    unsigned bitLength = 0;
    for (uint32_t d = divisor; d != 0; d >>= 1) {
        ++bitLength;
    }
    // One more quotient bit per step, without a 128-bit division.
    for (unsigned shift = 0; shift < bitLength; ++shift) {
        if (remainder >= divisor - remainder) {
            quotient = quotient * 2 + 1;
            remainder = remainder * 2 - divisor;
        } else {
            quotient = quotient * 2;
            remainder = remainder * 2;
        }
    }
    return quotient;
}

} // namespace randomx
