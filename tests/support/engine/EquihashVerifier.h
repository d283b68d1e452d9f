#pragma once

// A verifier of the published Equihash rules for any (n, k) with n a multiple of 8, shared by the
// solver tests and the fake Equihash pool that judges submitted solutions.

#include <cstdint>
#include <string>
#include <vector>

#include "hash/blake2b.h"

namespace EquihashVectors {

using Bytes = std::vector<uint8_t>;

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
class Verifier
{
public:
    // input: the bytes hashed before the 32-bit index g (header with its nonce).
    Verifier(unsigned n, unsigned k, Bytes input)
        : m_n(n)
        , m_k(k)
        , m_input(std::move(input))
    {
    }

    // Bytes of X(index): n bits out of the BLAKE2b digest of input || LE32(index / per-digest).
    Bytes hash(uint32_t index) const
    {
        const unsigned perDigest = 512 / m_n;
        const size_t outlen = perDigest * m_n / 8;
        uint8_t params[64] = {static_cast<uint8_t>(outlen), 0, 1, 1};
        const uint8_t personal[16] = {'Z',
                                      'c',
                                      'a',
                                      's',
                                      'h',
                                      'P',
                                      'o',
                                      'W',
                                      static_cast<uint8_t>(m_n),
                                      static_cast<uint8_t>(m_n >> 8),
                                      0,
                                      0,
                                      static_cast<uint8_t>(m_k),
                                      0,
                                      0,
                                      0};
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
    struct Node
    {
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
