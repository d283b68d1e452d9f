#pragma once

#include <cstddef>
#include <cstdint>

namespace Equihash {

// Equihash (200,9): 2^21 hashes of 200 bits, a solution is 512 indices of 21 bits.
constexpr size_t kHeaderSize = 140;
constexpr size_t kNonceOffset = 136; // the 32-bit nonce being solved, little-endian
constexpr size_t kSolutionIndices = 512;
constexpr unsigned kIndexBits = 21;
constexpr size_t kSolutionSize = 1344; // 512 x 21 bits
// Block buffer: header, compact-size prefix fd 40 05, solution.
constexpr size_t kSolutionPrefixOffset = 140;
constexpr size_t kSolutionOffset = 143;
constexpr size_t kBlockSize = kSolutionOffset + kSolutionSize; // 1487

// Writes the indices as 21-bit big-endian fields, packed without gaps (the minimal encoding).
void encodeSolution(const uint32_t indices[kSolutionIndices], uint8_t out[kSolutionSize]);
// The same for `count` indices of `bits` bits each (their low bits): count * bits / 8 bytes.
void encodeIndices(const uint32_t* indices, size_t count, unsigned bits, uint8_t* out);

// A solver of Equihash (200,9). Owners hold and destroy the concrete type, so there is
// deliberately no virtual destructor.
class EquihashSolver
{
public:
    // Once per header (other than its nonce) before the first solve of it.
    virtual void prepare(const uint8_t* header) = 0;
    // Whole search for one nonce (equal to header bytes 136..139); returns the solution count.
    virtual uint32_t solve(const uint8_t* header, uint32_t nonce) = 0;
    // Writes solution n (below the last count) at offset 143 of the 1,487-byte block; false
    // tells the caller to skip it.
    virtual bool getSolution(uint8_t* block, uint32_t n) = 0;

protected:
    EquihashSolver() = default;
    ~EquihashSolver() = default;
    EquihashSolver(const EquihashSolver&) = default;
    EquihashSolver& operator=(const EquihashSolver&) = default;
};

} // namespace Equihash
