#pragma once

#include <atomic>

#include <cstddef>
#include <cstdint>

// Argon2d, version 0x13 (RFC 9106), run on memory the caller owns. The RandomX cache uses the
// memory fill alone; the tag is there for the published known answers.
namespace randomx {

constexpr size_t Argon2BlockSize = 1024;
constexpr uint32_t Argon2Version = 0x13;
constexpr uint32_t Argon2SyncPoints = 4;

struct Argon2Input
{
    uint32_t passes; // t
    uint32_t memoryKiB; // m: blocks of 1024 bytes; a multiple of 4 * lanes
    uint32_t lanes; // p, at least 1
    uint32_t tagLength; // T, 0 for a memory fill
    const void* password;
    size_t passwordSize;
    const void* salt;
    size_t saltSize;
    const void* secret;
    size_t secretSize;
    const void* associatedData;
    size_t associatedDataSize;
};

// Fills memoryKiB * 1024 bytes at memory (no finalisation, nothing wiped). With `proceed`, the
// fill is given up between segments once it reads false; false then, and the memory is half built.
bool argon2dFill(void* memory, const Argon2Input& input, const std::atomic<bool>* proceed = nullptr);

// Whole Argon2d: the fill, then the tag of input.tagLength bytes.
void argon2dHash(void* tag, void* memory, const Argon2Input& input);

// The steps of the fill, for checking the memory after each pass.
void argon2dPrehash(uint8_t h0[64], const Argon2Input& input);
void argon2dFirstBlocks(void* memory, const Argon2Input& input);
void argon2dPass(void* memory, const Argon2Input& input, uint32_t pass);

} // namespace randomx
