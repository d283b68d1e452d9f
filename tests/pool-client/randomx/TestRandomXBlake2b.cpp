#include <gtest/gtest.h>

#include <cstring>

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
