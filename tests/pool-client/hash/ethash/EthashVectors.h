#pragma once

// Reads the Ethash known-answer files: "<KIND> <field> | <field> | ...", '#' lines are comments,
// and the size table "<epoch> <cache bytes> <dataset bytes>".

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ReferenceVectors.h"
#include "VectorFile.h"
#include "hash/ethash/hash_types.h"

namespace EthashVectors {

inline std::string path(const char* name)
{
    return referenceVectorPath(name);
}

inline std::ifstream open(const char* name)
{
    std::ifstream in(path(name));
    if (!in)
        throw std::runtime_error("cannot open " + path(name));
    return in;
}

struct Record
{
    std::vector<std::string> fields;
    int line = 0;
};

inline std::string trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Every record of ethash.txt of the given kind, its fields in order.
inline std::vector<Record> read(const std::string& kind)
{
    std::ifstream in = open("ethash.txt");
    std::vector<Record> records;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.compare(0, kind.size() + 1, kind + " ") != 0)
            continue;
        Record record;
        record.line = number;
        std::istringstream rest(line.substr(kind.size() + 1));
        for (std::string field; std::getline(rest, field, '|');)
            record.fields.push_back(trim(field));
        records.push_back(std::move(record));
    }
    return records;
}

struct Sizes
{
    int epoch;
    uint64_t cacheBytes;
    uint64_t datasetBytes;
};

inline std::vector<Sizes> readSizes()
{
    std::ifstream in = open("ethash-sizes.txt");
    std::vector<Sizes> sizes;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        Sizes s{};
        if (!(fields >> s.epoch >> s.cacheBytes >> s.datasetBytes))
            throw std::runtime_error("malformed line in ethash-sizes.txt: " + line);
        sizes.push_back(s);
    }
    return sizes;
}

template <typename Hash> Hash hashFromHex(const std::string& hex)
{
    const VectorFile::Bytes bytes = VectorFile::fromHex(hex);
    if (bytes.size() != sizeof(Hash))
        throw std::runtime_error("wrong length: " + hex);
    Hash out;
    std::memcpy(out.bytes, bytes.data(), sizeof(Hash));
    return out;
}

template <typename Hash> std::string hex(const Hash& hash)
{
    return VectorFile::toHex(hash.bytes, sizeof(hash.bytes));
}

} // namespace EthashVectors
