#include "hash/equihash/equihash_candidates.h"

#include <algorithm>
#include <cstring>

#include "hash/blake2b.h"

namespace Equihash {

void headerMidstate(const uint8_t* header, size_t length, uint64_t out[8])
{
    uint8_t params[64] = {50, 0, 1, 1};
    std::memcpy(params + 48, "ZcashPoW", 8);
    const uint8_t nk[8] = {200, 0, 0, 0, 9, 0, 0, 0};
    std::memcpy(params + 56, nk, sizeof(nk));
    blake2b_small_state state;
    blake2b_init_with_params(&state, params);
    blake2b_update(&state, header, length);
    std::memcpy(out, state.h, sizeof(state.h));
}

bool validIndices(const uint32_t indices[kSolutionIndices])
{
    uint32_t sorted[kSolutionIndices];
    std::copy(indices, indices + kSolutionIndices, sorted);
    std::sort(sorted, sorted + kSolutionIndices);
    return sorted[kSolutionIndices - 1] < (1u << kIndexBits)
        && std::adjacent_find(sorted, sorted + kSolutionIndices) == sorted + kSolutionIndices;
}

void canonicalOrder(uint32_t indices[kSolutionIndices])
{
    for (size_t half = 1; half < kSolutionIndices; half *= 2) {
        for (size_t start = 0; start < kSolutionIndices; start += 2 * half) {
            uint32_t* first = indices + start;
            uint32_t* second = first + half;
            const auto diff = std::mismatch(first, second, second);
            // Positions before the first difference are equal; only the rest need exchanging.
            if (diff.first != second && *diff.first > *diff.second)
                std::swap_ranges(diff.first, second, diff.second);
        }
    }
}

} // namespace Equihash
