#include "hex.h"

#include <array>
#include <stdexcept>

namespace {

constexpr uint8_t Invalid = 255;

constexpr std::array<uint8_t, 256> makeDigitTable()
{
    std::array<uint8_t, 256> table{};
    for (auto& entry : table)
        entry = Invalid;
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 6; ++i) {
        table['a' + i] = static_cast<uint8_t>(10 + i);
        table['A' + i] = static_cast<uint8_t>(10 + i);
    }
    return table;
}

constexpr std::array<uint8_t, 256> DigitTable = makeDigitTable();

// Decodes byte `index` of the text; false for a character that is not a hex digit.
bool decodeByte(const std::string& text, size_t index, uint8_t& byte)
{
    const uint8_t high = DigitTable[static_cast<uint8_t>(text[2 * index])];
    const uint8_t low = DigitTable[static_cast<uint8_t>(text[2 * index + 1])];
    if (high > 15 || low > 15)
        return false;
    byte = static_cast<uint8_t>(high * 16 + low);
    return true;
}

} // namespace

void fromHex(const std::string& text, uint8_t* buffer, size_t bufferSize)
{
    if (text.size() % 2 != 0)
        throw std::runtime_error("fromHex: invalid string size");
    const size_t count = text.size() / 2;
    if (bufferSize < count)
        throw std::runtime_error("fromHex: invalid buffer size");
    for (size_t i = 0; i < count; ++i) {
        if (!decodeByte(text, i, buffer[i]))
            throw std::runtime_error("fromHex: invalid character");
    }
}

std::vector<uint8_t> fromHex(const std::string& text)
{
    if (text.size() % 2 != 0)
        throw std::runtime_error("fromHex: invalid string size");
    std::vector<uint8_t> bytes(text.size() / 2);
    fromHex(text, bytes.data(), bytes.size());
    return bytes;
}

bool tryFromHex(const std::string& text, uint8_t* buffer, size_t bufferSize, size_t& written)
{
    const size_t count = text.size() / 2;
    if (text.size() % 2 != 0 || bufferSize < count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        if (!decodeByte(text, i, buffer[i]))
            return false;
    }
    written = count;
    return true;
}

bool tryFromHex(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    const size_t count = text.size() / 2;
    bytes.reserve(bytes.size() + count);
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        if (!decodeByte(text, i, byte))
            return false;
        bytes.push_back(byte);
    }
    return true;
}

void toHex(const uint8_t* data, size_t length, std::string& out)
{
    static const char alphabet[] = "0123456789abcdef";
    out.reserve(out.size() + 2 * length);
    for (size_t i = 0; i < length; ++i) {
        out.push_back(alphabet[data[i] >> 4]);
        out.push_back(alphabet[data[i] & 0x0F]);
    }
}

std::string toHex(const uint8_t* data, size_t length)
{
    std::string out;
    toHex(data, length, out);
    return out;
}

std::string toHex(const std::vector<uint8_t>& bytes)
{
    return toHex(bytes.data(), bytes.size());
}

void toHex(const std::vector<uint8_t>& bytes, std::string& out)
{
    toHex(bytes.data(), bytes.size(), out);
}

void podFromHex(const std::string& text, void* pod, size_t size)
{
    size_t written = 0;
    if (text.size() != 2 * size || !tryFromHex(text, static_cast<uint8_t*>(pod), size, written))
        throw std::runtime_error("podFromHex failed");
}
