#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "ReferenceVectors.h"
#include "VectorFile.h"
#include "hash/CpuFeatures.h"
#include "hash/CryptoNight.h"
#include "hash/blake256.h"
#include "hash/groestl.h"
#include "hash/jh.h"
#include "hash/keccak.h"
#include "hash/skein.h"

using VectorFile::Bytes;
using VectorFile::toHex;

namespace {

std::string vectorPath(const char* name)
{
    return referenceVectorPath(name);
}

// One helper per primitive: each returns the 32-byte digest as hex.
std::string keccak256Hex(const Bytes& in)
{
    uint8_t state[200];
    keccak(in.data(), static_cast<int>(in.size()), state, 200);
    return toHex(state, 32);
}

std::string blake256Hex(const Bytes& in)
{
    uint8_t out[32];
    blake256_hash(out, in.data(), in.size());
    return toHex(out, 32);
}

std::string groestl256Hex(const Bytes& in)
{
    uint8_t out[32];
    groestl256_hash(in.data(), in.size() * 8, out);
    return toHex(out, 32);
}

std::string jh256Hex(const Bytes& in)
{
    uint8_t out[32];
    EXPECT_EQ(jh_hash(256, in.data(), in.size() * 8, out), 0);
    return toHex(out, 32);
}

std::string skein512_256Hex(const Bytes& in)
{
    uint8_t out[32];
    skein512_256(in.data(), in.size(), out);
    return toHex(out, 32);
}

using HexFn = std::string (*)(const Bytes&);

struct VectorSet
{
    const char* file;
    HexFn hash;
};

class PublishedVectors : public ::testing::TestWithParam<VectorSet>
{
};

TEST_P(PublishedVectors, EveryCaseMatches)
{
    const auto cases = VectorFile::read(vectorPath(GetParam().file));
    ASSERT_EQ(cases.size(), 321u);
    for (const auto& c : cases)
        EXPECT_EQ(GetParam().hash(c.input), toHex(c.expected)) << GetParam().file << " line " << c.line;
}

INSTANTIATE_TEST_SUITE_P(FinalHashes, PublishedVectors,
                         ::testing::Values(VectorSet{"keccak256.txt", keccak256Hex},
                                           VectorSet{"blake256.txt", blake256Hex},
                                           VectorSet{"groestl256.txt", groestl256Hex}, VectorSet{"jh256.txt", jh256Hex},
                                           VectorSet{"skein512-256.txt", skein512_256Hex}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

TEST(Keccak, EmptyInputGivesKeccak256OfNothing)
{
    EXPECT_EQ(keccak256Hex({}), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
}

// Padding edges: the published Keccak-256 file has no 135- or 136-byte message, so compare
// with the sponge done by hand through keccakf.
TEST(Keccak, PaddingAtTheBlockEdges)
{
    for (size_t length : {0u, 1u, 134u, 135u, 136u, 137u, 271u, 272u}) {
        Bytes in(length);
        for (size_t i = 0; i < length; ++i)
            in[i] = static_cast<uint8_t>(i * 7 + 1);

        uint8_t padded[3 * 136] = {};
        std::copy(in.begin(), in.end(), padded); // no memcpy: an empty vector's data() is null
        const size_t blocks = length / 136 + 1;
        padded[length] ^= 0x01;
        padded[blocks * 136 - 1] ^= 0x80;
        uint64_t expected[25] = {};
        for (size_t b = 0; b < blocks; ++b) {
            for (size_t lane = 0; lane < 17; ++lane) {
                uint64_t word;
                std::memcpy(&word, padded + b * 136 + lane * 8, 8);
                expected[lane] ^= word;
            }
            keccakf(expected, 24);
        }

        uint8_t state[200];
        keccak(in.data(), static_cast<int>(length), state, 200);
        EXPECT_EQ(0, std::memcmp(state, expected, 200)) << "length " << length;
    }
}

TEST(Keccak, FewerRoundsAndZeroRounds)
{
    uint64_t st[25] = {};
    keccakf(st, 0);
    for (uint64_t lane : st)
        EXPECT_EQ(lane, 0u);
    // One round on the zero state only adds the first round constant.
    keccakf(st, 1);
    EXPECT_EQ(st[0], 1u);
    for (int i = 1; i < 25; ++i)
        EXPECT_EQ(st[i], 0u);
}

TEST(Keccak, PermutationOfZeroState)
{
    // Published Keccak-f[1600] of the all-zero state, first lanes.
    uint64_t st[25] = {};
    keccakf(st, 24);
    EXPECT_EQ(st[0], 0xF1258F7940E1DDE7ULL);
    EXPECT_EQ(st[1], 0x84D5CCF933C0478AULL);
    EXPECT_EQ(st[24], 0xEAF1FF7B5CECA249ULL);
}

namespace {

struct KeccakForm
{
    const char* name;
    keccakf_fn permute;
    bool needsBmi;
};

const KeccakForm kKeccakForms[] = {
    {"portable", keccakf_portable, false},
    {"bmi2", keccakf_bmi2, true},
    {"chosen", keccakf, false},
};

class KeccakForms : public ::testing::TestWithParam<KeccakForm>
{
protected:
    void SetUp() override
    {
        if (GetParam().needsBmi && !(CpuFeatures::host().hasBmi1() && CpuFeatures::host().hasBmi2()))
            GTEST_SKIP() << "no BMI1 and BMI2 on this processor";
    }
};

} // namespace

TEST_P(KeccakForms, PublishedVectors)
{
    const auto cases = VectorFile::read(vectorPath("keccak256.txt"));
    ASSERT_EQ(cases.size(), 321u);
    for (const auto& c : cases) {
        uint8_t state[200];
        keccak(c.input.data(), static_cast<int>(c.input.size()), state, 200, GetParam().permute);
        EXPECT_EQ(toHex(state, 32), toHex(c.expected)) << "line " << c.line;
    }
}

TEST_P(KeccakForms, ZeroStatePermutation)
{
    uint64_t st[25] = {};
    GetParam().permute(st, 24);
    EXPECT_EQ(st[0], 0xF1258F7940E1DDE7ULL);
    EXPECT_EQ(st[1], 0x84D5CCF933C0478AULL);
    EXPECT_EQ(st[24], 0xEAF1FF7B5CECA249ULL);
}

// Odd counts end half-way through a pair of rounds; every count must agree with the portable form.
TEST_P(KeccakForms, EveryRoundCountAgrees)
{
    for (int rounds = 0; rounds <= 24; ++rounds) {
        uint64_t expected[25];
        for (int i = 0; i < 25; ++i)
            expected[i] = 0x0123456789abcdefULL * static_cast<uint64_t>(i + 1);
        uint64_t st[25];
        std::memcpy(st, expected, sizeof(st));
        keccakf_portable(expected, rounds);
        GetParam().permute(st, rounds);
        EXPECT_EQ(0, std::memcmp(st, expected, sizeof(st))) << rounds << " rounds";
    }
}

INSTANTIATE_TEST_SUITE_P(Keccak, KeccakForms, ::testing::ValuesIn(kKeccakForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Blake256, InPlaceEqualsSeparateBuffers)
{
    uint8_t buffer[32];
    for (int i = 0; i < 32; ++i)
        buffer[i] = static_cast<uint8_t>(i * 13 + 5);
    uint8_t separate[32];
    blake256_hash(separate, buffer, 32);
    blake256_hash(buffer, buffer, 32);
    EXPECT_EQ(toHex(buffer, 32), toHex(separate, 32));
}

} // namespace
