#include "hash/equihash/EquihashSolver.h"

namespace Equihash {

void encodeSolution(const uint32_t indices[kSolutionIndices], uint8_t out[kSolutionSize])
{
    uint64_t acc = 0;
    unsigned bits = 0;
    size_t pos = 0;
    for (size_t i = 0; i < kSolutionIndices; ++i) {
        acc = (acc << kIndexBits) | (indices[i] & ((1u << kIndexBits) - 1));
        bits += kIndexBits;
        while (bits >= 8) {
            bits -= 8;
            out[pos++] = static_cast<uint8_t>(acc >> bits);
        }
    }
}

} // namespace Equihash
