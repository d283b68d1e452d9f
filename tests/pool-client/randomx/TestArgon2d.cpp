#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "RandomXVectors.h"
#include "randomx/argon2.h"

using RandomXVectors::Bytes;
using RandomXVectors::fromHex;
using RandomXVectors::toHex;

namespace {

// The RFC 9106 section 5.1 case, with the buffers that the input points into.
struct Rfc9106Case
{
    Bytes password, salt, secret, associatedData;
    std::string h0, tag;
    randomx::Argon2Input input{};

    Rfc9106Case()
    {
        const auto fields = RandomXVectors::read("argon2d.txt", "ARGON2D").at(0);
        password = fromHex(fields[4]);
        salt = fromHex(fields[5]);
        secret = fromHex(fields[6]);
        associatedData = fromHex(fields[7]);
        h0 = fields[8];
        tag = fields[9];
        input.passes = std::stoul(fields[0]);
        input.memoryKiB = std::stoul(fields[1]);
        input.lanes = std::stoul(fields[2]);
        input.tagLength = std::stoul(fields[3]);
        input.password = password.data();
        input.passwordSize = password.size();
        input.salt = salt.data();
        input.saltSize = salt.size();
        input.secret = secret.data();
        input.secretSize = secret.size();
        input.associatedData = associatedData.data();
        input.associatedDataSize = associatedData.size();
    }
};

} // namespace

TEST(Argon2d, Rfc9106Answer)
{
    Rfc9106Case c;
    uint8_t h0[64];
    randomx::argon2dPrehash(h0, c.input);
    EXPECT_EQ(c.h0, toHex(h0, sizeof(h0)));

    std::vector<uint8_t> memory(c.input.memoryKiB * randomx::Argon2BlockSize);
    Bytes tag(c.input.tagLength);
    randomx::argon2dHash(tag.data(), memory.data(), c.input);
    EXPECT_EQ(c.tag, toHex(tag.data(), tag.size()));
}

// Every word of every block after each of the three passes, four lanes: the fill order, the
// lane choice and the XOR from the second pass on.
TEST(Argon2d, EveryBlockWordAfterEachPass)
{
    Rfc9106Case c;
    const auto expected = RandomXVectors::argon2dPassWords();
    ASSERT_EQ(3u, expected.size());

    std::vector<uint64_t> memory(c.input.memoryKiB * randomx::Argon2BlockSize / 8);
    randomx::argon2dFirstBlocks(memory.data(), c.input);
    for (uint32_t pass = 0; pass < c.input.passes; ++pass) {
        randomx::argon2dPass(memory.data(), c.input, pass);
        const auto& words = expected.at(static_cast<int>(pass));
        ASSERT_EQ(memory.size(), words.size());
        int wrong = 0;
        for (const auto& [where, value] : words) {
            if (memory[where.first * 128 + where.second] != value && ++wrong <= 3)
                ADD_FAILURE() << "pass " << pass << " block " << where.first << " word " << where.second;
        }
        EXPECT_EQ(0, wrong) << "pass " << pass;
    }
}
