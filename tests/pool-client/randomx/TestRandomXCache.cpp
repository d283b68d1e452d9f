#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "RandomXVectors.h"
#include "randomx/allocation.h"
#include "randomx/arithmetic.h"
#include "randomx/blake2_stream.h"
#include "randomx/blake2b.h"
#include "randomx/configuration.h"
#include "randomx/dataset.h"

using RandomXVectors::Bytes;
using RandomXVectors::fromText;
using RandomXVectors::toHex;

namespace {

struct CacheDeleter
{
    void operator()(randomx_cache* cache) const
    {
        randomx::alignedFree(cache->memory, RandomXCacheSize);
        delete cache;
    }
};
using CachePtr = std::unique_ptr<randomx_cache, CacheDeleter>;

CachePtr makeCache()
{
    CachePtr cache(new randomx_cache);
    cache->memory = static_cast<uint8_t*>(randomx::alignedAlloc(RandomXCacheSize));
    return cache;
}

// One interpreting cache of "test key 000" for the whole executable: building it is the
// Argon2d fill of 256 MiB.
class RandomXCache : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        randomx::applyConfigRandomX();
        cache = makeCache().release();
        const Bytes key = fromText("\"test key 000\"");
        randomx::fillCache(cache, key.data(), key.size());
    }

    static void TearDownTestSuite()
    {
        CachePtr owner(cache);
        CachePtr spareOwner(spare);
        cache = nullptr;
        spare = nullptr;
    }

    // A second cache that tests rebuild as they please.
    static randomx_cache* spareCache()
    {
        if (spare == nullptr)
            spare = makeCache().release();
        return spare;
    }

    static void build(randomx_cache* target, const std::string& key)
    {
        randomx::fillCache(target, key.data(), key.size());
    }

    // The cache's programs are the stream's, with each IMUL_RCP divisor replaced by the index of
    // its reciprocal; the indices count up from 0 across all programs.
    static void expectProgramsOf(const randomx_cache* target, randomx::Blake2Stream stream)
    {
        uint32_t nextIndex = 0;
        for (uint32_t i = 0; i < randomx::currentConfig.CacheAccesses; ++i) {
            randomx::SuperscalarProgram fresh;
            randomx::buildSuperscalarProgram(fresh, stream);
            const auto& built = target->programs[i];
            ASSERT_EQ(fresh.size, built.size) << "program " << i;
            EXPECT_EQ(fresh.addressRegister, built.addressRegister);
            for (uint32_t j = 0; j < fresh.size; ++j) {
                const auto& a = fresh.instructions[j];
                const auto& b = built.instructions[j];
                ASSERT_TRUE(a.opcode == b.opcode && a.dst == b.dst && a.src == b.src && a.mod == b.mod)
                    << "program " << i << " instruction " << j;
                if (a.opcode == static_cast<uint8_t>(randomx::SuperscalarInstructionType::IMUL_RCP)) {
                    ASSERT_EQ(nextIndex++, b.imm32);
                    EXPECT_EQ(randomx::reciprocal(a.imm32), target->reciprocalCache.at(b.imm32));
                } else {
                    ASSERT_EQ(a.imm32, b.imm32);
                }
            }
        }
        EXPECT_EQ(nextIndex, target->reciprocalCache.size());
    }

    static uint64_t word(const uint8_t* memory, uint64_t index)
    {
        uint64_t value;
        std::memcpy(&value, memory + 8 * index, 8);
        return value;
    }

    static randomx_cache* cache;
    static randomx_cache* spare;
};

randomx_cache* RandomXCache::cache = nullptr;
randomx_cache* RandomXCache::spare = nullptr;

} // namespace

TEST_F(RandomXCache, CacheWordsOfTheStandardSet)
{
    for (const auto& c : RandomXVectors::read("randomx.txt", "CACHE")) {
        ASSERT_EQ("\"test key 000\"", c[0]);
        EXPECT_EQ(std::stoull(c[2], nullptr, 16), word(cache->memory, std::stoull(c[1]))) << "word " << c[1];
    }
}

TEST_F(RandomXCache, DatasetItemsFromTheCache)
{
    for (const auto& c : RandomXVectors::read("randomx.txt", "DATASET")) {
        uint8_t item[64];
        randomx::computeDatasetItem(cache, item, std::stoull(c[1]));
        EXPECT_EQ(std::stoull(c[2], nullptr, 16), word(item, 0)) << "item " << c[1];
    }
}

TEST_F(RandomXCache, ItemRangesFillConsecutiveSlots)
{
    uint8_t items[3 * 64];
    randomx::computeDatasetItems(cache, items, 9999999, 10000002);
    for (uint32_t i = 0; i < 3; ++i) {
        uint8_t single[64];
        randomx::computeDatasetItem(cache, single, 9999999 + i);
        EXPECT_EQ(0, std::memcmp(single, items + 64 * i, 64)) << i;
    }
    EXPECT_EQ(0x7943a1f6186ffb72ULL, word(items + 64, 0));

    uint8_t untouched[64] = {};
    randomx::computeDatasetItems(cache, untouched, 5, 5);
    randomx::computeDatasetItems(cache, untouched, 6, 5);
    EXPECT_EQ(0, std::memcmp(untouched, std::string(64, '\0').data(), 64));
}

TEST_F(RandomXCache, ProgramsAndReciprocalsOfTheKey)
{
    expectProgramsOf(cache, randomx::Blake2Stream("test key 000", 12, 0));
}

// Argon2d takes the whole key, the program stream its first 60 bytes.
TEST_F(RandomXCache, KeysLongerThanSixtyBytes)
{
    const std::string keyA = std::string(60, 'x') + "AAAA";
    const std::string keyB = std::string(60, 'x') + "BBBB";
    randomx_cache* target = spareCache();
    build(target, keyA);
    const std::vector<uint8_t> memoryA(target->memory, target->memory + 4096);
    build(target, keyB);
    expectProgramsOf(target, randomx::Blake2Stream(keyA.data(), keyA.size(), 0));
    EXPECT_NE(0, std::memcmp(memoryA.data(), target->memory, memoryA.size()));
}

// The empty key seeds the stream with 60 zero bytes, as a one-byte zero key does, while Argon2d
// hashes a password of length 0.
TEST_F(RandomXCache, EmptyKey)
{
    randomx_cache* target = spareCache();
    build(target, std::string(1, '\0'));
    const std::vector<uint8_t> memoryZero(target->memory, target->memory + 4096);
    randomx::fillCache(target, nullptr, 0);
    const uint8_t zeros[60] = {};
    expectProgramsOf(target, randomx::Blake2Stream(zeros, sizeof(zeros), 0));
    EXPECT_NE(0, std::memcmp(memoryZero.data(), target->memory, memoryZero.size()));
}
