#pragma once

// The Equihash known-answer files ("KIND fields | field | ..." one case a line) and a verifier
// of the published rules for any (n, k) with n a multiple of 8, used to judge what the solver
// returns.

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "VectorFile.h"
#include "hash/blake2b.h"

namespace EquihashVectors {

using VectorFile::Bytes;
using VectorFile::fromHex;

inline std::string path(const char* name)
{
    return std::string(ORVANTA_REFERENCE_DIR) + "/vectors/" + name;
}

struct Line {
    std::string kind;              // first word
    std::string tag;               // rest of the first field: "96 5", "64", a quoted input, ...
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

// Big-endian fields of `bits` bits packed without gaps.
inline std::vector<uint32_t> decodeIndices(const Bytes& in, unsigned bits)
{
    std::vector<uint32_t> out;
    uint64_t acc = 0;
    unsigned held = 0;
    for (uint8_t byte : in) {
        acc = (acc << 8) | byte;
        held += 8;
        if (held >= bits) {
            held -= bits;
            out.push_back(static_cast<uint32_t>(acc >> held) & ((1u << bits) - 1));
        }
    }
    return out;
}

enum class Verdict { Ok, Collision, OutOfOrder, DuplicateIdxs, BadLength };

inline const char* name(Verdict v)
{
    switch (v) {
    case Verdict::Ok: return "Ok";
    case Verdict::Collision: return "Collision";
    case Verdict::OutOfOrder: return "OutOfOrder";
    case Verdict::DuplicateIdxs: return "DuplicateIdxs";
    case Verdict::BadLength: return "BadLength";
    }
    return "?";
}

// Checks the rules bottom up and depth first, as the published invalid cases are classified:
// at each merge the collision, then the order of the halves, then distinct indices.
class Verifier {
public:
    // input: the bytes hashed before the 32-bit index g (header with its nonce).
    Verifier(unsigned n, unsigned k, Bytes input)
        : m_n(n), m_k(k), m_input(std::move(input))
    {
    }

    // Bytes of X(index): n bits out of the BLAKE2b digest of input || LE32(index / per-digest).
    Bytes hash(uint32_t index) const
    {
        const unsigned perDigest = 512 / m_n;
        const size_t outlen = perDigest * m_n / 8;
        uint8_t params[64] = {static_cast<uint8_t>(outlen), 0, 1, 1};
        const uint8_t personal[16] = {'Z', 'c', 'a', 's', 'h', 'P', 'o', 'W',
                                      static_cast<uint8_t>(m_n), static_cast<uint8_t>(m_n >> 8), 0, 0,
                                      static_cast<uint8_t>(m_k), 0, 0, 0};
        std::copy(personal, personal + 16, params + 48);
        blake2b_small_state state;
        blake2b_init_with_params(&state, params);
        blake2b_update(&state, m_input.data(), m_input.size());
        const uint32_t g = index / perDigest;
        const uint8_t le[4] = {uint8_t(g), uint8_t(g >> 8), uint8_t(g >> 16), uint8_t(g >> 24)};
        blake2b_update(&state, le, 4);
        uint8_t digest[64];
        blake2b_final(&state, digest, outlen);
        const size_t offset = (index % perDigest) * m_n / 8;
        return Bytes(digest + offset, digest + offset + m_n / 8);
    }

    Verdict verify(const std::vector<uint32_t>& indices) const
    {
        if (indices.size() != (size_t(1) << m_k))
            return Verdict::BadLength;
        Node root;
        const Verdict v = check(indices, 0, indices.size(), root);
        if (v != Verdict::Ok)
            return v;
        for (uint8_t byte : root.hash)
            if (byte != 0)
                return Verdict::Collision;
        return Verdict::Ok;
    }

private:
    struct Node {
        Bytes hash;
        std::vector<uint32_t> indices;
    };

    bool leadingZeros(const Bytes& h, unsigned bits) const
    {
        for (unsigned i = 0; i < bits; ++i)
            if (h[i / 8] & (0x80 >> (i % 8)))
                return false;
        return true;
    }

    Verdict check(const std::vector<uint32_t>& all, size_t start, size_t count, Node& out) const
    {
        if (count == 1) {
            out.hash = hash(all[start]);
            out.indices = {all[start]};
            return Verdict::Ok;
        }
        Node left, right;
        Verdict v = check(all, start, count / 2, left);
        if (v == Verdict::Ok)
            v = check(all, start + count / 2, count / 2, right);
        if (v != Verdict::Ok)
            return v;
        unsigned level = 0;
        while ((size_t(1) << level) < count)
            ++level;
        out.hash = left.hash;
        for (size_t i = 0; i < out.hash.size(); ++i)
            out.hash[i] ^= right.hash[i];
        if (!leadingZeros(out.hash, level * (m_n / (m_k + 1))))
            return Verdict::Collision;
        if (right.indices.front() < left.indices.front())
            return Verdict::OutOfOrder;
        for (uint32_t a : left.indices)
            for (uint32_t b : right.indices)
                if (a == b)
                    return Verdict::DuplicateIdxs;
        out.indices = left.indices;
        out.indices.insert(out.indices.end(), right.indices.begin(), right.indices.end());
        return Verdict::Ok;
    }

    unsigned m_n, m_k;
    Bytes m_input;
};

} // namespace EquihashVectors
