#pragma once

// Host work the graphics Equihash solvers share: the header's BLAKE2b midstate that the device
// finishes, and the checks and ordering of the index sets the device returns.

#include <cstddef>
#include <cstdint>

#include "hash/equihash/EquihashSolver.h"

namespace Equihash {

// Chaining words of the Equihash (200,9) BLAKE2b state after absorbing `length` header bytes.
// The last block stays in the state's buffer, so for the 140-byte header these are the words
// after bytes 0..127, and bytes 128..139 never reach them.
void headerMidstate(const uint8_t* header, size_t length, uint64_t out[8]);

// False when an index is 2^21 or more or occurs twice.
bool validIndices(const uint32_t indices[kSolutionIndices]);

// Puts the indices in canonical tree order: bottom up, in every aligned block the half that
// compares lower (element by element) goes first.
void canonicalOrder(uint32_t indices[kSolutionIndices]);

} // namespace Equihash
