#pragma once

// Reads the known-answer files of the reference folder: one case per line,
// "<expected hex> <input hex or x for the empty input>", '#' lines are comments.

#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace VectorFile {

using Bytes = std::vector<uint8_t>;

struct Case
{
    std::string prefix; // optional leading tag such as "V0"
    Bytes expected;
    Bytes input;
    int line = 0;
};

inline Bytes fromHex(const std::string& hex)
{
    if (hex == "x")
        return {};
    if (hex.size() % 2 != 0)
        throw std::runtime_error("odd hex length: " + hex);
    Bytes out(hex.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    return out;
}

inline std::string toHex(const uint8_t* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 15];
    }
    return out;
}

inline std::string toHex(const Bytes& data)
{
    return toHex(data.data(), data.size());
}

// All cases of the file whose prefix equals wantedPrefix (empty: lines without a prefix).
inline std::vector<Case> read(const std::string& path, const std::string& wantedPrefix = {})
{
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot open " + path);
    std::vector<Case> cases;
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::vector<std::string> words;
        for (std::string w; fields >> w;)
            words.push_back(w);
        Case c;
        c.line = number;
        if (words.size() == 3) {
            c.prefix = words[0];
            words.erase(words.begin());
        }
        if (words.size() != 2)
            throw std::runtime_error("malformed line " + std::to_string(number) + " in " + path);
        if (c.prefix != wantedPrefix)
            continue;
        c.expected = fromHex(words[0]);
        c.input = fromHex(words[1]);
        cases.push_back(std::move(c));
    }
    return cases;
}

} // namespace VectorFile
