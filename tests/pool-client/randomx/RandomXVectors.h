#pragma once

// Reads the tagged known-answer files of the reference folder (randomx.txt, argon2d.txt,
// blake2b.txt): "TAG field | field | ...", '#' lines are comments.

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReferenceVectors.h"
#include "VectorFile.h"

namespace RandomXVectors {

using Bytes = VectorFile::Bytes;
using Fields = std::vector<std::string>;

inline std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

using VectorFile::toHex;

// Hex digits, "-" for nothing.
inline Bytes fromHex(const std::string& hex)
{
    return VectorFile::fromHex(hex == "-" ? "x" : hex);
}

// "quoted ASCII" (no terminating NUL) or hex:<digits>.
inline Bytes fromText(const std::string& field)
{
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        return Bytes(field.begin() + 1, field.end() - 1);
    if (field.rfind("hex:", 0) == 0)
        return fromHex(field.substr(4));
    throw std::runtime_error("unknown field form: " + field);
}

inline std::string path(const std::string& file)
{
    return referenceVectorPath(file);
}

// The fields of every line that starts with the tag.
inline std::vector<Fields> read(const std::string& file, const std::string& tag)
{
    std::ifstream in(path(file));
    if (!in)
        throw std::runtime_error("cannot open " + path(file));
    std::vector<Fields> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line.rfind(tag + " ", 0) != 0)
            continue;
        Fields fields;
        std::string rest = line.substr(tag.size() + 1);
        size_t start = 0;
        for (size_t bar; (bar = rest.find('|', start)) != std::string::npos; start = bar + 1)
            fields.push_back(trim(rest.substr(start, bar - start)));
        fields.push_back(trim(rest.substr(start)));
        cases.push_back(fields);
    }
    if (cases.empty())
        throw std::runtime_error("no " + tag + " lines in " + file);
    return cases;
}

// Argon2d's block words after each pass, from the full reference KAT (argon2d-kat-full.txt):
// pass -> (block, word) -> value.
inline std::map<int, std::map<std::pair<int, int>, uint64_t>> argon2dPassWords()
{
    std::ifstream in(path("argon2d-kat-full.txt"));
    if (!in)
        throw std::runtime_error("cannot open " + path("argon2d-kat-full.txt"));
    std::map<int, std::map<std::pair<int, int>, uint64_t>> passes;
    int pass = -1;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("After pass ") != std::string::npos) {
            pass = std::stoi(line.substr(line.find("pass ") + 5));
        } else if (pass >= 0 && line.rfind("Block ", 0) == 0) {
            const int block = std::stoi(line.substr(6, 4));
            const int word = std::stoi(line.substr(line.find('[') + 1));
            const uint64_t value = std::stoull(line.substr(line.find("]: ") + 3), nullptr, 16);
            passes[pass][{block, word}] = value;
        }
    }
    return passes;
}

} // namespace RandomXVectors
