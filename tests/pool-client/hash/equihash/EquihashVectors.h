#pragma once

// The Equihash known-answer files ("KIND fields | field | ..." one case a line); the verifier
// that judges what the solver returns lives with the test fakes.

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "EquihashVerifier.h"
#include "ReferenceVectors.h"
#include "VectorFile.h"

namespace EquihashVectors {

using VectorFile::fromHex;

inline std::string path(const char* name)
{
    return referenceVectorPath(name);
}

struct Line
{
    std::string kind; // first word
    std::string tag; // rest of the first field: "96 5", "64", a quoted input, ...
    std::vector<std::string> fields;
    int number = 0;

    // The two numbers of a small-parameter tag "n k".
    unsigned n() const { return static_cast<unsigned>(std::stoul(tag)); }
    unsigned k() const { return static_cast<unsigned>(std::stoul(tag.substr(tag.find(' ') + 1))); }
};

inline std::vector<Line> read(const char* name)
{
    std::ifstream file(path(name));
    if (!file)
        throw std::runtime_error(std::string("cannot open ") + name);
    std::vector<Line> lines;
    std::string text;
    for (int number = 1; std::getline(file, text); ++number) {
        if (text.empty() || text[0] == '#')
            continue;
        Line line;
        line.number = number;
        for (size_t start = 0;;) {
            const size_t bar = text.find(" | ", start);
            line.fields.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 3;
        }
        const std::string head = line.fields.front();
        line.fields.erase(line.fields.begin());
        const size_t space = head.find(' ');
        line.kind = head.substr(0, space);
        line.tag = space == std::string::npos ? std::string() : head.substr(space + 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

inline std::vector<Line> withKind(const char* name, const std::string& kind)
{
    std::vector<Line> out;
    for (auto& line : read(name))
        if (line.kind == kind)
            out.push_back(line);
    return out;
}

// A quoted ASCII input or hex.
inline Bytes inputBytes(const std::string& field)
{
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        return Bytes(field.begin() + 1, field.end() - 1);
    return fromHex(field);
}

inline std::vector<uint32_t> indexList(const std::string& field)
{
    std::vector<uint32_t> out;
    for (size_t pos = 0; pos < field.size();) {
        const size_t comma = field.find(',', pos);
        out.push_back(static_cast<uint32_t>(std::stoul(field.substr(pos, comma - pos))));
        pos = comma == std::string::npos ? field.size() : comma + 1;
    }
    return out;
}

} // namespace EquihashVectors
