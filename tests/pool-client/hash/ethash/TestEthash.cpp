#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "EthashVectors.h"
#include "VectorFile.h"
#include "hash/ethash/ethash.h"
#include "hash/ethash/ethash_cache.h"
#include "hash/ethash/ethash_keccak.h"

using EthashVectors::hashFromHex;
using EthashVectors::hex;

namespace {

// Runs fn on a thread of its own, so it meets a fresh epoch-search memo.
template <typename Fn> void onFreshThread(Fn fn)
{
    std::thread thread(fn);
    thread.join();
}

// A context over a light cache and a dataset of any size, for paths that do not need a real epoch.
class ArtificialContext
{
public:
    ArtificialContext(int epochNumber, int lightItems, int datasetItems)
        : m_light(static_cast<size_t>(lightItems))
        , m_dataset(static_cast<size_t>(datasetItems))
    {
        std::memset(m_dataset.data(), 0, m_dataset.size() * sizeof(ethash_hash1024));
        m_context.epoch_number = epochNumber;
        m_context.light_cache_num_items = lightItems;
        m_context.light_cache = m_light.data();
        m_context.full_dataset_num_items = datasetItems;
        m_context.full_dataset = m_dataset.data();
    }

    std::vector<ethash_hash512>& light() { return m_light; }
    std::vector<ethash_hash1024>& dataset() { return m_dataset; }
    const ethash_epoch_context_full& context() const { return m_context; }

private:
    std::vector<ethash_hash512> m_light;
    std::vector<ethash_hash1024> m_dataset;
    ethash_epoch_context_full m_context{};
};

bool operator==(const ethash_result& a, const ethash_result& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

} // namespace

TEST(EthashKeccak, GeneralFormsGiveTheOriginalKeccakDigests)
{
    const auto cases = VectorFile::read(EthashVectors::path("keccak256.txt"));
    ASSERT_EQ(cases.size(), 321u);
    for (const auto& c : cases) {
        EXPECT_EQ(hex(ethash_keccak_hash256(c.input.data(), c.input.size())), VectorFile::toHex(c.expected))
            << "line " << c.line;
    }
    // Pre-SHA-3 padding: the empty input already differs from SHA3-512 (a69f73cc...).
    EXPECT_EQ(hex(ethash_keccak_hash512(nullptr, 0)),
              "0eab42de4c3ceb9235fc91acffe746b29c29a8c366b7c60e4e67c466f36a4304"
              "c00fa9caf9d87976ba469bcbe06713b435f091ef2769fb160cdab33d3670680e");
}

TEST(EthashKeccak, FixedSizeFormsEqualTheGeneralForms)
{
    ethash_hash512 input;
    for (int round = 0; round < 8; ++round) {
        for (int i = 0; i < 64; ++i)
            input.bytes[i] = static_cast<uint8_t>(round * 37 + i * 11);
        ethash_hash256 half;
        std::memcpy(half.bytes, input.bytes, 32);
        EXPECT_EQ(hex(ethash_keccak_hash512(input)), hex(ethash_keccak_hash512(input.bytes, 64)));
        EXPECT_EQ(hex(ethash_keccak_hash256(half)), hex(ethash_keccak_hash256(half.bytes, 32)));
    }
}

TEST(EthashParameters, LargestPrime)
{
    // 49 and 121 are squares of primes: a divisor search that stops below the root misses them.
    const struct
    {
        int upper;
        int expected;
    } cases[] = {{-5, 0},
                 {0, 0},
                 {1, 0},
                 {2, 2},
                 {3, 3},
                 {4, 3},
                 {8, 7},
                 {9, 7},
                 {25, 23},
                 {49, 47},
                 {121, 113},
                 {262144, 262139},
                 {8388608, 8388593}};
    for (const auto& c : cases)
        EXPECT_EQ(ethash_largest_prime(c.upper), c.expected) << c.upper;
}

TEST(EthashParameters, SizesAndSeedsOfEveryTabulatedEpoch)
{
    const auto table = EthashVectors::readSizes();
    ASSERT_EQ(table.size(), 2048u);
    ethash_hash256 seed{};
    for (size_t i = 0; i < table.size(); ++i) {
        const auto& row = table[i];
        ASSERT_EQ(row.epoch, static_cast<int>(i));
        EXPECT_EQ(static_cast<uint64_t>(ethash_light_cache_item_count(row.epoch)) * ethash_light_cache_item_size,
                  row.cacheBytes)
            << "epoch " << row.epoch;
        EXPECT_EQ(static_cast<uint64_t>(ethash_dataset_item_count(row.epoch)) * ethash_dataset_item_size,
                  row.datasetBytes)
            << "epoch " << row.epoch;
        EXPECT_EQ(ethash_epoch_from_seed(seed), row.epoch);
        seed = ethash_keccak_hash256(seed);
    }
}

TEST(EthashSeeds, PublishedSeedsBothWays)
{
    const auto records = EthashVectors::read("SEED");
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) {
        const int epoch = std::stoi(r.fields[0]);
        EXPECT_EQ(hex(ethash_epoch_seed(epoch)), r.fields[1]) << "line " << r.line;
        EXPECT_EQ(ethash_epoch_from_seed(hashFromHex<ethash_hash256>(r.fields[1])), epoch) << "line " << r.line;
    }
}

TEST(EthashSeeds, EpochSearchFromAFreshThread)
{
    onFreshThread([] { EXPECT_EQ(ethash_epoch_from_seed(ethash_hash256{}), 0); });
    onFreshThread([] { EXPECT_EQ(ethash_epoch_from_seed(ethash_epoch_seed(1)), 1); });
    onFreshThread([] {
        const ethash_hash256 last = ethash_epoch_seed(ethash_max_epoch - 1);
        const ethash_hash256 beyond = ethash_keccak_hash256(last);
        EXPECT_EQ(ethash_epoch_from_seed(last), ethash_max_epoch - 1);
        // The successor of the last recognised epoch is not recognised, not even through the memo.
        EXPECT_EQ(ethash_epoch_from_seed(beyond), -1);
        EXPECT_EQ(ethash_epoch_from_seed(last), ethash_max_epoch - 1);
    });
    onFreshThread([] {
        EXPECT_EQ(ethash_epoch_from_seed(ethash_epoch_seed(40)), 40);
        EXPECT_EQ(ethash_epoch_from_seed(ethash_epoch_seed(ethash_max_epoch)), -1);
        // The failed search left the memo at 40: its successor and an earlier epoch still resolve.
        EXPECT_EQ(ethash_epoch_from_seed(ethash_epoch_seed(41)), 41);
        EXPECT_EQ(ethash_epoch_from_seed(ethash_epoch_seed(3)), 3);
    });
    // Jobs as a pool sends them across two epoch changes: each seed more than once.
    onFreshThread([] {
        for (const int epoch : {7, 7, 8, 8, 8, 9, 9})
            EXPECT_EQ(ethash_epoch_from_seed(ethash_epoch_seed(epoch)), epoch);
    });
}

// Miners of two coins follow their pools' epochs on threads of their own, at the same time: each
// thread's search remembers its own last epoch.
TEST(EthashSeeds, ThreadsFollowTheirOwnEpochsAtOnce)
{
    constexpr int Steps = 300;
    std::vector<ethash_hash256> seeds(2 * Steps + 500);
    for (size_t epoch = 0; epoch < seeds.size(); ++epoch)
        seeds[epoch] = epoch == 0 ? ethash_hash256{} : ethash_keccak_hash256(seeds[epoch - 1]);
    std::atomic<int> wrong{0};
    const auto follow = [&](int first) {
        for (int epoch = first; epoch < first + Steps; ++epoch) {
            // Jobs of one epoch come more than once.
            for (int job = 0; job < 2; ++job)
                wrong += ethash_epoch_from_seed(seeds[static_cast<size_t>(epoch)]) == epoch ? 0 : 1;
        }
    };
    std::thread second(follow, Steps + 500);
    follow(3);
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(EthashSeeds, OnlyTheFirstWordIsCompared)
{
    ethash_hash256 lookalike = ethash_epoch_seed(7);
    for (int i = 4; i < 32; ++i)
        lookalike.bytes[i] ^= 0xa5;
    EXPECT_EQ(ethash_epoch_from_seed(lookalike), 7);

    ethash_hash256 stranger{};
    stranger.words[0] = 0xdeadbeef;
    EXPECT_EQ(ethash_epoch_from_seed(stranger), -1);
}

TEST(EthashDataset, ItemsOfTheArtificialCache)
{
    // Every light item of the published artificial cache is 64 bytes of 0x55; the vectors are the
    // 64-byte nodes, node j being half j % 2 of item j / 2.
    constexpr int kItems = 6133493;
    std::vector<ethash_hash512> cache(kItems);
    std::memset(cache.data(), 0x55, cache.size() * sizeof(ethash_hash512));
    ethash_epoch_context context{};
    context.light_cache_num_items = kItems;
    context.light_cache = cache.data();

    const auto records = EthashVectors::read("FAKE_DATASET_ITEM");
    ASSERT_EQ(records.size(), 13u);
    for (const auto& r : records) {
        const uint32_t node = static_cast<uint32_t>(std::stoul(r.fields[0]));
        const ethash_hash1024 item = ethash_dataset_item(context, node / 2);
        EXPECT_EQ(hex(item.halves[node % 2]), r.fields[1]) << "node " << node;
    }
}

TEST(EthashDataset, FullHashEqualsLightHashAndFillsTheDataset)
{
    constexpr int kEpochNumber = 20001; // counted in its own progress entry
    ArtificialContext artificial(kEpochNumber, 1021, 4093);
    ethash_fill_light_cache(artificial.light().data(), 1021, ethash_epoch_seed(3));
    const ethash_epoch_context_full& context = artificial.context();
    ethash_hash256 header{};
    header.words[0] = 0x12345678;

    ASSERT_EQ(ethash_epoch_progress_get(kEpochNumber), 0);
    for (uint64_t nonce = 0; nonce < 16; ++nonce) {
        const int before = ethash_epoch_progress_get(kEpochNumber);
        const ethash_result full = ethash_hash_full(context, header, nonce);
        const int computed = ethash_epoch_progress_get(kEpochNumber) - before;
        EXPECT_GE(computed, 0);
        EXPECT_LE(computed, 64);
        EXPECT_TRUE(full == ethash_hash_light(context, header, nonce)) << "nonce " << nonce;
        // The second time every item it reads is already there.
        EXPECT_TRUE(ethash_hash_full(context, header, nonce) == full);
        EXPECT_EQ(ethash_epoch_progress_get(kEpochNumber) - before, computed);
    }

    int filled = 0;
    for (uint32_t i = 0; i < artificial.dataset().size(); ++i) {
        if (artificial.dataset()[i].words64[0] == 0)
            continue;
        ++filled;
        EXPECT_EQ(hex(artificial.dataset()[i]), hex(ethash_dataset_item(context, i))) << "item " << i;
    }
    EXPECT_EQ(filled, ethash_epoch_progress_get(kEpochNumber));
    EXPECT_GT(filled, 64);
}

TEST(EthashDataset, ThreadsShareOneFullDataset)
{
    constexpr int kEpochNumber = 20002;
    constexpr int kThreads = 4;
    constexpr uint64_t kNoncesPerThread = 24;
    ArtificialContext artificial(kEpochNumber, 509, 2039);
    ethash_fill_light_cache(artificial.light().data(), 509, ethash_epoch_seed(5));
    const ethash_epoch_context_full& context = artificial.context();
    const ethash_hash256 header = ethash_epoch_seed(11);

    // Every thread walks the same nonces, so they keep meeting on the same missing items.
    std::vector<std::vector<ethash_result>> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint64_t nonce = 0; nonce < kNoncesPerThread; ++nonce)
                results[t].push_back(ethash_hash_full(context, header, nonce));
        });
    }
    for (auto& thread : threads)
        thread.join();

    for (uint64_t nonce = 0; nonce < kNoncesPerThread; ++nonce) {
        const ethash_result expected = ethash_hash_light(context, header, nonce);
        for (int t = 0; t < kThreads; ++t)
            EXPECT_TRUE(results[t][nonce] == expected) << "thread " << t << " nonce " << nonce;
    }
    // An item computed by two threads at once is counted twice.
    int filled = 0;
    for (const auto& item : artificial.dataset())
        filled += item.words64[0] != 0;
    EXPECT_GE(ethash_epoch_progress_get(kEpochNumber), filled);
}

TEST(EthashContext, LightContextLayoutAndRefusedEpochs)
{
    ethash_epoch_context* context = ethash_context_new(0);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->epoch_number, 0);
    EXPECT_EQ(context->light_cache_num_items, 262139);
    EXPECT_EQ(context->full_dataset_num_items, 8388593);
    EXPECT_EQ(context->full_dataset, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(context->light_cache), reinterpret_cast<const uint8_t*>(context) + 64);
    const auto first = EthashVectors::read("CACHE_ITEM").front();
    ASSERT_EQ(first.fields[0], "0");
    ASSERT_EQ(first.fields[1], "0");
    EXPECT_EQ(hex(context->light_cache[0]), first.fields[2]);
    ethash_context_free(context);

    EXPECT_EQ(ethash_context_new(-1), nullptr);
    EXPECT_EQ(ethash_context_new_full(ethash_max_epoch), nullptr);
}
