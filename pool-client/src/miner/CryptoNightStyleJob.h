#pragma once

// Job and share handling shared by the miners of CryptoNight-style pools (CryptoNight, RandomX):
// the job map's texts, the 32-bit nonce at bytes 39..42 of the blob, and the share map.

#include "IMiner.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace spdlog {
class logger;
}

namespace CryptoNightStyle {

constexpr size_t NonceOffset = 39;
constexpr size_t HashSize = 32;
// The blob lengths a job may have: the nonce ends at byte 42, and no device input holds more.
constexpr size_t MinBlobSize = 43;
constexpr size_t MaxBlobSize = 128;

// The map's value, or an empty text for an absent key.
std::string mapValue(const JobMap& map, const char* key);
// Leading decimal digits; 0 when there are none.
uint64_t leadingDecimal(const std::string& text);

// The 32-bit target of exactly 8 hex digits, little-endian; 0 for any other text (and for zero,
// which no share can meet).
uint32_t poolTarget(const std::string& text);
// The pool target of the job map's "target"; a job without a valid one is refused (logged, thrown).
uint32_t jobPoolTarget(const JobMap& map, const std::string& jobId, const std::shared_ptr<spdlog::logger>& logger);

// The job map's "blob"; one that is no hex text or of a length outside the bounds is refused.
std::vector<uint8_t> jobBlob(const JobMap& map, const std::string& jobId,
                             const std::shared_ptr<spdlog::logger>& logger);

uint32_t readNonce(const uint8_t* blob);
void writeNonce(uint8_t* blob, uint32_t nonce);

// Fills `share` when the 32-byte hash of `blob` reads below `target` in its bytes 24..31.
bool findShare(const std::string& jobId, uint64_t target, const uint8_t* blob, const uint8_t* hash, ShareMap& share);

} // namespace CryptoNightStyle
