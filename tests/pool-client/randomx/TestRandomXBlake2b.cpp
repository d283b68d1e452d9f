#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "RandomXVectors.h"
#include "randomx/blake2b.h"

using RandomXVectors::Bytes;
using RandomXVectors::fromHex;
using RandomXVectors::toHex;

namespace {

std::string hashHex(size_t outlen, const Bytes& key, const Bytes& input)
{
    Bytes out(outlen);
    EXPECT_EQ(0, randomx::blake2b(out.data(), outlen, input.data(), input.size(), key.data(), key.size()));
    return toHex(out.data(), out.size());
}

std::string longHashHex(size_t outlen, const Bytes& input)
{
    Bytes out(outlen);
    EXPECT_EQ(0, randomx::blake2b_long(out.data(), outlen, input.data(), input.size()));
    return toHex(out.data(), out.size());
}

// A 1 KiB block of the reference Argon2d run after a pass, as bytes.
Bytes argon2dBlock(const std::map<std::pair<int, int>, uint64_t>& words, int block)
{
    Bytes out;
    for (int w = 0; w < 128; ++w) {
        const uint64_t value = words.at({block, w});
        for (int b = 0; b < 8; ++b)
            out.push_back(static_cast<uint8_t>(value >> (8 * b)));
    }
    return out;
}

} // namespace

TEST(RandomXBlake2b, PublishedAnswers)
{
    const auto cases = RandomXVectors::read("blake2b.txt", "BLAKE2B");
    ASSERT_EQ(258u, cases.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c[2]);
        EXPECT_EQ(c[3], hashHex(std::stoul(c[0]), fromHex(c[1]), fromHex(c[2])));
    }
}

TEST(RandomXBlake2b, StreamingInPiecesEqualsOneShot)
{
    Bytes input(1000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<uint8_t>(i * 7);
    // Splits around the 128-byte block edge, where the last block must stay buffered.
    for (size_t split : {0, 1, 127, 128, 129, 256, 999, 1000}) {
        randomx::blake2b_state state;
        ASSERT_EQ(0, randomx::blake2b_init(&state, 32));
        ASSERT_EQ(0, randomx::blake2b_update(&state, input.data(), split));
        ASSERT_EQ(0, randomx::blake2b_update(&state, input.data() + split, input.size() - split));
        uint8_t out[32];
        ASSERT_EQ(0, randomx::blake2b_final(&state, out, sizeof(out)));
        EXPECT_EQ(hashHex(32, {}, input), toHex(out, sizeof(out))) << "split " << split;
    }
}

TEST(RandomXBlake2b, BadArgumentsAreRefused)
{
    uint8_t out[64];
    uint8_t key[65] = {};
    randomx::blake2b_state state;
    EXPECT_EQ(-1, randomx::blake2b(out, 0, "abc", 3, nullptr, 0));
    EXPECT_EQ(-1, randomx::blake2b(out, 65, "abc", 3, nullptr, 0));
    EXPECT_EQ(-1, randomx::blake2b(out, 64, "abc", 3, key, 65));
    EXPECT_EQ(-1, randomx::blake2b(out, 64, nullptr, 3, nullptr, 0));
    EXPECT_EQ(-1, randomx::blake2b(out, 64, "abc", 3, nullptr, 5));

    // A failed initialisation leaves a state that refuses updates.
    EXPECT_EQ(-1, randomx::blake2b_init(&state, 0));
    EXPECT_EQ(-1, randomx::blake2b_update(&state, "abc", 3));

    ASSERT_EQ(0, randomx::blake2b_init(&state, 64));
    EXPECT_EQ(-1, randomx::blake2b_final(&state, out, 32)); // shorter than the output length
    ASSERT_EQ(0, randomx::blake2b_final(&state, out, 64));
    EXPECT_EQ(-1, randomx::blake2b_update(&state, "abc", 3));
    EXPECT_EQ(-1, randomx::blake2b_final(&state, out, 64));
}

// Argon2's variable-length hash against the reference Argon2d run (4 lanes of 8 blocks): the
// first two blocks of each lane are H'(H0 || LE32(column) || LE32(lane)) of 1 KiB, and the 32-byte
// tag is H' of the XOR of the lanes' last blocks after the last pass.
TEST(RandomXBlake2b, LongOutputsGiveArgon2dsBlocksAndTag)
{
    const auto argon2d = RandomXVectors::read("argon2d.txt", "ARGON2D").at(0);
    const Bytes h0 = fromHex(argon2d[8]);
    const auto passes = RandomXVectors::argon2dPassWords();
    for (uint8_t lane = 0; lane < 4; ++lane) {
        for (uint8_t column = 0; column < 2; ++column) {
            Bytes input = h0;
            input.insert(input.end(), {column, 0, 0, 0, lane, 0, 0, 0});
            EXPECT_EQ(toHex(argon2dBlock(passes.at(0), lane * 8 + column)), longHashHex(1024, input))
                << "lane " << int(lane) << " column " << int(column);
        }
    }
    Bytes last = argon2dBlock(passes.at(2), 7);
    for (int block : {15, 23, 31}) {
        const Bytes other = argon2dBlock(passes.at(2), block);
        for (size_t i = 0; i < last.size(); ++i)
            last[i] ^= other[i];
    }
    EXPECT_EQ(argon2d[9], longHashHex(32, last));
}
