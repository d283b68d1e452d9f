// The published Equihash rules and encodings, and the solver's BLAKE2b against plain BLAKE2b.

#include <gtest/gtest.h>

#include <cstring>

#include "EquihashVectors.h"
#include "hash/blake2b.h"
#include "hash/equihash/EquihashCpuSolver.h"
#include "hash/equihash/EquihashSolver.h"
#include "hash/equihash/equihash_blake.h"

using namespace EquihashVectors;
using VectorFile::toHex;

namespace {

const char* const k2009 = "equihash-200-9.txt";
const char* const kSmall = "equihash-small-params.txt";

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The published 140-byte header of the mainnet block and its solution.
struct PublishedBlock
{
    Bytes header;
    Bytes solution;
    std::vector<uint32_t> indices;
};

PublishedBlock block415000()
{
    const auto block = withKind(k2009, "BLOCK");
    const auto indices = withKind(k2009, "BLOCK-INDICES");
    if (block.size() != 1 || indices.size() != 1)
        throw std::runtime_error("block 415000 missing");
    return {concat(fromHex(block[0].fields[0]), fromHex(block[0].fields[1])), fromHex(block[0].fields[2]),
            indexList(indices[0].fields[0])};
}

TEST(EquihashRules, PublishedSolutionsVerify)
{
    int checked = 0;
    for (const auto& line : withKind(k2009, "VALID")) {
        const Verifier verifier(200, 9, concat(inputBytes(line.tag), fromHex(line.fields[0])));
        EXPECT_EQ(name(verifier.verify(indexList(line.fields[1]))), std::string("Ok")) << "line " << line.number;
        ++checked;
    }
    for (const auto& line : withKind(kSmall, "VALID")) {
        const Verifier verifier(line.n(), line.k(), concat(inputBytes(line.fields[0]), fromHex(line.fields[1])));
        EXPECT_EQ(name(verifier.verify(indexList(line.fields[2]))), std::string("Ok")) << "line " << line.number;
        ++checked;
    }
    const PublishedBlock block = block415000();
    EXPECT_EQ(name(Verifier(200, 9, block.header).verify(block.indices)), std::string("Ok"));
    for (const auto& line : withKind(kSmall, "BLOCK")) {
        const unsigned n = line.n(), k = line.k();
        const Verifier verifier(n, k, concat(fromHex(line.fields[0]), fromHex(line.fields[1])));
        EXPECT_EQ(name(verifier.verify(decodeIndices(fromHex(line.fields[2]), n / (k + 1) + 1))), std::string("Ok"));
        ++checked;
    }
    EXPECT_EQ(checked, 8 + 38 + 1);
}

TEST(EquihashRules, InvalidSolutionsFailWithTheirClass)
{
    const auto lines = withKind(kSmall, "INVALID");
    ASSERT_EQ(lines.size(), 9u);
    for (const auto& line : lines) {
        const Verifier verifier(line.n(), line.k(), concat(inputBytes(line.fields[0]), fromHex(line.fields[1])));
        const std::string expected = line.fields[3].substr(0, line.fields[3].find(' '));
        EXPECT_EQ(name(verifier.verify(indexList(line.fields[2]))), expected) << "line " << line.number;
    }
}

TEST(EquihashEncoding, PublishedEncodings)
{
    uint8_t out[Equihash::kSolutionSize];
    for (const auto& line : withKind(k2009, "VALID")) {
        const auto indices = indexList(line.fields[1]);
        ASSERT_EQ(indices.size(), Equihash::kSolutionIndices);
        Equihash::encodeSolution(indices.data(), out);
        EXPECT_EQ(toHex(out, sizeof(out)), line.fields[2]) << "line " << line.number;
    }
    const PublishedBlock block = block415000();
    EXPECT_EQ(decodeIndices(block.solution, Equihash::kIndexBits), block.indices);
    Equihash::encodeSolution(block.indices.data(), out);
    EXPECT_EQ(toHex(out, sizeof(out)), toHex(block.solution));
}

TEST(EquihashEncoding, IndexBitsPackBigEndian)
{
    uint32_t indices[Equihash::kSolutionIndices] = {68, 41, (1u << 21) - 1};
    uint8_t out[Equihash::kSolutionSize];
    Equihash::encodeSolution(indices, out);
    EXPECT_EQ(toHex(out, 7), "000220000a7fff") << "the published example [68, 41, 2^21 - 1]";

    indices[0] = (1u << 21) - 1;
    Equihash::encodeSolution(indices, out);
    uint64_t first = 0;
    for (int i = 0; i < 8; ++i)
        first = (first << 8) | out[i];
    EXPECT_EQ(first >> 43, (1u << 21) - 1) << "the first index fills the top 21 bits";
    EXPECT_EQ((first >> 22) & ((1u << 21) - 1), 41u);
}

// The solver's precomputation and each hashing form against streaming BLAKE2b of the header
// with the nonce in bytes 136..139 and the index g.
class EquihashSolverBlake : public ::testing::TestWithParam<Equihash::EquihashCpuSolver::Form>
{
};

TEST_P(EquihashSolverBlake, DigestsMatchPlainBlake2b)
{
    if (!Equihash::EquihashCpuSolver::formSupported(GetParam()))
        GTEST_SKIP() << "form not supported on this processor";
    const Equihash::DigestFn digests =
        GetParam() == Equihash::EquihashCpuSolver::Form::Avx ? Equihash::digestsAvx : Equihash::digestsPortable;

    const Bytes header = block415000().header;
    Equihash::BlakePrecomp pre;
    Equihash::prepareBlake(pre, header.data());

    uint8_t params[64] = {50, 0, 1, 1};
    std::memcpy(params + 48, "ZcashPoW\xc8\0\0\0\x09\0\0\0", 16);
    blake2b_small_state midstate;
    blake2b_init_with_params(&midstate, params);
    blake2b_update(&midstate, header.data(), header.size());
    EXPECT_EQ(std::memcmp(pre.chain, midstate.h, sizeof(pre.chain)), 0) << "first-block chaining value";

    const struct
    {
        uint32_t nonce, g;
    } cases[] = {{0, 0}, {1, 0}, {0, 2}, {0x12345678, 0x3a5c6}, {0xffffffff, Equihash::kBlakeCalls - 2}};
    for (const auto& c : cases) {
        uint64_t words[2][Equihash::kDigestWords];
        digests(pre, c.nonce, c.g, words);
        for (uint32_t lane = 0; lane < 2; ++lane) {
            Bytes message(header.begin(), header.begin() + 136);
            const uint32_t tail[2] = {c.nonce, c.g + lane};
            message.insert(message.end(), reinterpret_cast<const uint8_t*>(tail),
                           reinterpret_cast<const uint8_t*>(tail) + 8);
            blake2b_small_state state;
            blake2b_init_with_params(&state, params);
            blake2b_update(&state, message.data(), message.size());
            uint8_t expected[50];
            blake2b_final(&state, expected, sizeof(expected));
            EXPECT_EQ(toHex(reinterpret_cast<const uint8_t*>(words[lane]), 50), toHex(expected, 50))
                << "nonce " << c.nonce << " g " << c.g + lane;
        }
    }

    // The nonce sits in the low, the index in the high half of one message word.
    uint64_t nonce0[2][Equihash::kDigestWords], nonce1[2][Equihash::kDigestWords];
    digests(pre, 0, 0, nonce0);
    digests(pre, 1, 0, nonce1);
    EXPECT_NE(std::memcmp(nonce0[1], nonce1[0], 50), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, EquihashSolverBlake,
                         ::testing::Values(Equihash::EquihashCpuSolver::Form::Avx,
                                           Equihash::EquihashCpuSolver::Form::Portable),
                         [](const auto& info) {
                             return std::string(info.param == Equihash::EquihashCpuSolver::Form::Avx ? "Avx"
                                                                                                     : "Portable");
                         });

} // namespace
