// The RandomX AES functions: published AesGenerator1R answer, the generator-4R key layout, and
// the software form against the processor's instructions.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "RandomXVectors.h"
#include "hash/AesSbox.h"
#include "hash/CpuFeatures.h"
#include "randomx/aes_hash.h"
#include "randomx/configuration.h"
#include "randomx/soft_aes.h"

namespace {

using RandomXVectors::Bytes;

struct alignas(64) State
{
    uint8_t bytes[64];
};

// A 64-byte aligned buffer of the given size.
struct Buffer
{
    explicit Buffer(size_t size)
        : storage(size + 64)
    {
    }
    uint8_t* data() { return storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64; }
    std::vector<uint8_t> storage;
};

void fillRandom(uint8_t* data, size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(rng());
}

bool hardwareAes()
{
    return CpuFeatures::host().hasHardwareAes();
}

class AesGenerators : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { randomx::applyConfigRandomX(); }
};

TEST_F(AesGenerators, SoftwareTablesMatchTheStandardSbox)
{
    EXPECT_EQ(0, std::memcmp(randomx::aesSbox, kAesSbox, 256));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, randomx::aesInvSbox[kAesSbox[i]]) << i;
}

TEST_F(AesGenerators, Generator1RKnownAnswers)
{
    for (const auto& c : RandomXVectors::read("randomx.txt", "AES1R")) {
        const Bytes input = RandomXVectors::fromHex(c[0]);
        const Bytes expected = RandomXVectors::fromHex(c[1]);
        for (const bool soft : {true, false}) {
            if (!soft && !hardwareAes())
                continue;
            State state{};
            std::memcpy(state.bytes, input.data(), input.size());
            soft ? fillAes1Rx4<true>(state.bytes, 64, state.bytes) : fillAes1Rx4<false>(state.bytes, 64, state.bytes);
            EXPECT_EQ(RandomXVectors::toHex(expected.data(), expected.size()),
                      RandomXVectors::toHex(state.bytes, expected.size()))
                << c[0] << (soft ? " software" : " hardware");
        }
    }
}

// One block of AesGenerator4R worked out lane by lane from the single rounds.
TEST_F(AesGenerators, Generator4RUsesKeys0To3ForLanes0And1And4To7ForLanes2And3)
{
    State state;
    fillRandom(state.bytes, 64, 7);
    const State before = state;
    alignas(64) uint8_t out[64];
    fillAes4Rx4<true>(state.bytes, 64, out);
    EXPECT_EQ(0, std::memcmp(before.bytes, state.bytes, 64)) << "the state stays unchanged";

    const auto lane = [](const uint8_t* p) {
        randomx::AesLane l;
        std::memcpy(l.w, p, 16);
        return l;
    };
    const auto& keys = randomx::currentConfig.AesGeneratorKeys;
    for (int column = 0; column < 4; ++column) {
        randomx::AesLane s = lane(before.bytes + 16 * column);
        const int firstKey = column < 2 ? 0 : 4;
        for (int k = firstKey; k < firstKey + 4; ++k)
            s = (column % 2 == 0) ? randomx::softAesDecrypt(s, lane(keys[k]))
                                  : randomx::softAesEncrypt(s, lane(keys[k]));
        EXPECT_EQ(0, std::memcmp(s.w, out + 16 * column, 16)) << "lane " << column;
    }
}

TEST_F(AesGenerators, Generator1RWritesItsFinalStateBack)
{
    State state{};
    const State before = state;
    Buffer pad(2 << 20);
    fillAes1Rx4<true>(state.bytes, 2 << 20, pad.data());
    EXPECT_NE(0, std::memcmp(before.bytes, state.bytes, 64));
    EXPECT_EQ(0, std::memcmp(pad.data() + (2 << 20) - 64, state.bytes, 64)) << "the state is the last block written";
}

// Software and hardware forms give identical bytes: zero and random scratchpads and seeds.
TEST_F(AesGenerators, SoftwareAndHardwareFormsAgree)
{
    if (!hardwareAes())
        GTEST_SKIP() << "no AES instructions on this processor";
    constexpr size_t scratchpadSize = 2 << 20;
    const size_t programBytes = 128 + 8 * randomx::currentConfig.ProgramSize;
    for (const uint32_t seed : {0u, 1u, 2u}) {
        SCOPED_TRACE(seed);
        Buffer input(scratchpadSize);
        State state{};
        if (seed != 0) {
            fillRandom(input.data(), scratchpadSize, seed);
            fillRandom(state.bytes, 64, seed + 100);
        }

        State soft;
        State hard;
        hashAes1Rx4<true>(input.data(), scratchpadSize, soft.bytes);
        hashAes1Rx4<false>(input.data(), scratchpadSize, hard.bytes);
        EXPECT_EQ(0, std::memcmp(soft.bytes, hard.bytes, 64)) << "hashAes1Rx4";

        Buffer softOut(scratchpadSize);
        Buffer hardOut(scratchpadSize);
        State softState = state;
        State hardState = state;
        fillAes1Rx4<true>(softState.bytes, scratchpadSize, softOut.data());
        fillAes1Rx4<false>(hardState.bytes, scratchpadSize, hardOut.data());
        EXPECT_EQ(0, std::memcmp(softOut.data(), hardOut.data(), scratchpadSize)) << "fillAes1Rx4 output";
        EXPECT_EQ(0, std::memcmp(softState.bytes, hardState.bytes, 64)) << "fillAes1Rx4 state";

        fillAes4Rx4<true>(state.bytes, programBytes, softOut.data());
        fillAes4Rx4<false>(state.bytes, programBytes, hardOut.data());
        EXPECT_EQ(0, std::memcmp(softOut.data(), hardOut.data(), programBytes)) << "fillAes4Rx4";
    }
}

} // namespace
