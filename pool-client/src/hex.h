#pragma once

// Hex text to bytes and back: pools send blobs, targets and seeds as hex, and shares go back
// the same way. Both letter cases are read; lower case is written.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Throw std::runtime_error "fromHex: invalid string size" (odd length), "fromHex: invalid
// buffer size" (more bytes than the buffer holds) or "fromHex: invalid character".
void fromHex(const std::string& text, uint8_t* buffer, size_t bufferSize);
std::vector<uint8_t> fromHex(const std::string& text);

// Report problems only as false; `written` is set on success alone.
bool tryFromHex(const std::string& text, uint8_t* buffer, size_t bufferSize, size_t& written);
bool tryFromHex(const std::string& text, std::vector<uint8_t>& bytes);

std::string toHex(const uint8_t* data, size_t length);
void toHex(const uint8_t* data, size_t length, std::string& out);
std::string toHex(const std::vector<uint8_t>& bytes);
void toHex(const std::vector<uint8_t>& bytes, std::string& out);

// Decodes exactly sizeof(T) bytes into a plain record; throws "podFromHex failed" otherwise.
void podFromHex(const std::string& text, void* pod, size_t size);
template <typename T> void podFromHex(const std::string& text, T& pod)
{
    podFromHex(text, &pod, sizeof(T));
}
