#include "hash/equihash/EquihashSolver.h"

namespace Equihash {

void encodeSolution(const uint32_t indices[kSolutionIndices], uint8_t out[kSolutionSize])
{
    encodeIndices(indices, kSolutionIndices, kIndexBits, out);
}

void encodeIndices(const uint32_t* indices, size_t count, unsigned bits, uint8_t* out)
{
    uint64_t acc = 0;
    unsigned held = 0;
    size_t pos = 0;
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    for (size_t i = 0; i < count; ++i) {
        acc = (acc << bits) | (indices[i] & mask);
        held += bits;
        while (held >= 8) {
            held -= 8;
            out[pos++] = static_cast<uint8_t>(acc >> held);
        }
    }
    if (held > 0) {
        out[pos] = static_cast<uint8_t>(acc << (8 - held));
    }
}

} // namespace Equihash
