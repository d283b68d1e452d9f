// Published light-cache items and block hashes, over the real light caches of their epochs.

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <memory>
#include <set>

#include "EthashVectors.h"
#include "hash/ethash/ethash.h"
#include "hash/ethash/ethash_cache.h"
#include "hash/ethash/ethash_keccak.h"

using EthashVectors::hashFromHex;
using EthashVectors::hex;

namespace {

constexpr int kEpochLength = 30000;

using LightContext = std::unique_ptr<ethash_epoch_context, void (*)(ethash_epoch_context*)>;

// Every epoch the vectors name, built once and in parallel: epoch 2047 alone (a 285 MB cache)
// takes several seconds.
class EthashVectorsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::set<int> epochs;
        for (const auto& r : EthashVectors::read("CACHE_ITEM"))
            epochs.insert(std::stoi(r.fields[0]));
        for (const auto& r : EthashVectors::read("HASH"))
            epochs.insert(std::stoi(r.fields[0]) / kEpochLength);
        std::map<int, std::future<ethash_epoch_context*>> builds;
        for (int epoch : epochs)
            builds[epoch] = std::async(std::launch::async, ethash_context_new, epoch);
        for (auto& build : builds)
            s_contexts->emplace(build.first, LightContext(build.second.get(), ethash_context_free));
    }

    static void TearDownTestSuite() { s_contexts->clear(); }

    static const ethash_epoch_context& light(int epoch)
    {
        const auto found = s_contexts->find(epoch);
        if (found == s_contexts->end() || !found->second)
            throw std::runtime_error("no light context for epoch " + std::to_string(epoch));
        return *found->second;
    }

    static std::map<int, LightContext>* s_contexts;
};

std::map<int, LightContext>* EthashVectorsTest::s_contexts = new std::map<int, LightContext>;

uint64_t nonceFromHex(const std::string& hex)
{
    return std::stoull(hex, nullptr, 16); // written as the header's big-endian value
}

} // namespace

TEST_F(EthashVectorsTest, LightCacheItems)
{
    const auto records = EthashVectors::read("CACHE_ITEM");
    ASSERT_EQ(records.size(), 21u);
    for (const auto& r : records) {
        const ethash_epoch_context& context = light(std::stoi(r.fields[0]));
        const int index = std::stoi(r.fields[1]);
        ASSERT_LT(index, context.light_cache_num_items);
        EXPECT_EQ(hex(context.light_cache[index]), r.fields[2]) << "line " << r.line;
    }
}

TEST_F(EthashVectorsTest, BlockHashesFromTheLightCache)
{
    const auto records = EthashVectors::read("HASH");
    ASSERT_GE(records.size(), 6u);
    for (const auto& r : records) {
        const int epoch = std::stoi(r.fields[0]) / kEpochLength;
        const ethash_result result =
            ethash_hash_light(light(epoch), hashFromHex<ethash_hash256>(r.fields[1]), nonceFromHex(r.fields[2]));
        EXPECT_EQ(hex(result.mix_hash), r.fields[3]) << "line " << r.line;
        EXPECT_EQ(hex(result.final_hash), r.fields[4]) << "line " << r.line;
    }
}

TEST_F(EthashVectorsTest, HeaderCaseWithItsWholeCache)
{
    const auto records = EthashVectors::read("HEADER");
    ASSERT_EQ(records.size(), 1u);
    // name | RLP header | header hash | nonce | mix hash | result | seed | cache bytes | dataset bytes | cache hash
    const auto& f = records[0].fields;
    ASSERT_EQ(f.size(), 10u);
    const ethash_hash256 seed = hashFromHex<ethash_hash256>(f[6]);
    const int epoch = ethash_epoch_from_seed(seed);
    ASSERT_EQ(epoch, 0);
    const ethash_epoch_context& context = light(epoch);
    EXPECT_EQ(std::to_string(static_cast<uint64_t>(context.light_cache_num_items) * 64), f[7]);
    EXPECT_EQ(std::to_string(static_cast<uint64_t>(context.full_dataset_num_items) * 128), f[8]);
    EXPECT_EQ(hex(ethash_keccak_hash256(context.light_cache[0].bytes,
                                        static_cast<size_t>(context.light_cache_num_items) * 64)),
              f[9]);

    const ethash_result result = ethash_hash_light(context, hashFromHex<ethash_hash256>(f[2]), nonceFromHex(f[3]));
    EXPECT_EQ(hex(result.mix_hash), f[4]);
    EXPECT_EQ(hex(result.final_hash), f[5]);
}

// A fresh full context of epoch 0 reserves its 1 GiB dataset untouched; the hash computes only
// the items it reads.
TEST_F(EthashVectorsTest, FullContextComputesOnlyWhatItReads)
{
    const auto record = EthashVectors::read("HASH").front();
    ASSERT_EQ(record.fields[0], "0");
    const ethash_hash256 header = hashFromHex<ethash_hash256>(record.fields[1]);
    const uint64_t nonce = nonceFromHex(record.fields[2]);

    std::unique_ptr<ethash_epoch_context_full, void (*)(ethash_epoch_context_full*)> full(ethash_context_new_full(0),
                                                                                          ethash_context_free_full);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(full->full_dataset, nullptr);
    EXPECT_EQ(hex(full->light_cache[1]), hex(light(0).light_cache[1]));

    const int before = ethash_epoch_progress_get(0);
    const ethash_result result = ethash_hash_full(*full, header, nonce);
    const int computed = ethash_epoch_progress_get(0) - before;
    EXPECT_GE(computed, 1);
    EXPECT_LE(computed, 64);
    EXPECT_EQ(hex(result.mix_hash), record.fields[3]);
    EXPECT_EQ(hex(result.final_hash), record.fields[4]);

    const ethash_result again = ethash_hash_full(*full, header, nonce);
    EXPECT_EQ(ethash_epoch_progress_get(0) - before, computed);
    EXPECT_EQ(hex(again.final_hash), record.fields[4]);
}
