#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hash/ethash/ethash.h"
#include "hash/ethash/ethash_cache.h"

namespace {

constexpr int kEpoch = 0; // the cheapest light cache to build

// True when both pointers share one control block, i.e. one build. Addresses alone could repeat
// once a freed context's memory is handed out again.
template <typename T> bool sameOwner(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b)
{
    return !a.owner_before(b) && !b.owner_before(a);
}

// Runs get on several threads released at once and returns what each received.
template <typename Context>
std::vector<std::shared_ptr<Context>> requestTogether(std::shared_ptr<Context> (*get)(int), int epoch, int threads)
{
    std::promise<void> start;
    std::shared_future<void> go = start.get_future().share();
    std::vector<std::future<std::shared_ptr<Context>>> results;
    for (int i = 0; i < threads; ++i) {
        results.push_back(std::async(std::launch::async, [go, get, epoch] {
            go.wait();
            return get(epoch);
        }));
    }
    start.set_value();
    std::vector<std::shared_ptr<Context>> contexts;
    for (auto& result : results)
        contexts.push_back(result.get());
    return contexts;
}

template <typename Fn> auto onOtherThread(Fn fn)
{
    return std::async(std::launch::async, fn).get();
}

} // namespace

TEST(EthashCache, ConcurrentRequestsShareOneBuildPerKind)
{
    const auto full = requestTogether(ethash_cached_epoch_context_full, kEpoch, 4);
    const auto light = requestTogether(ethash_cached_epoch_context, kEpoch, 4);
    for (size_t i = 0; i < full.size(); ++i) {
        ASSERT_NE(full[i], nullptr);
        ASSERT_NE(light[i], nullptr);
        EXPECT_TRUE(sameOwner(full[i], full[0]));
        EXPECT_TRUE(sameOwner(light[i], light[0]));
    }
    EXPECT_EQ(full[0]->epoch_number, kEpoch);
    EXPECT_NE(full[0]->full_dataset, nullptr);
    EXPECT_EQ(ethash_context_dataset(full[0]), full[0]->full_dataset);
    EXPECT_EQ(light[0]->full_dataset, nullptr);
    EXPECT_EQ(light[0]->full_dataset_num_items, full[0]->full_dataset_num_items);
    // The light and the full context are separate allocations with equal light caches.
    EXPECT_NE(static_cast<const void*>(light[0].get()), static_cast<const void*>(full[0].get()));
    EXPECT_EQ(std::memcmp(light[0]->light_cache, full[0]->light_cache, 64 * 16), 0);
    // A thread asking again gets the same context from its own map.
    EXPECT_TRUE(sameOwner(ethash_cached_epoch_context(kEpoch), light[0]));
}

// Miners look for a full context held elsewhere while another thread builds and drops one: every
// look is under the cache's lock (the thread run sees one that is not) and finds the live one.
TEST(EthashCache, HeldFullContextIsLookedUpWhileOthersBuildIt)
{
    std::atomic<bool> building{true};
    auto looking = std::async(std::launch::async, [&building] {
        size_t found = 0;
        while (building.load()) {
            found += ethash_held_epoch_context_full(kEpoch) != nullptr;
            found += ethash_held_epoch_context_full(kEpoch + 1) != nullptr;
        }
        return found;
    });
    for (int round = 0; round < 2; ++round) {
        const auto built = onOtherThread([] { return ethash_cached_epoch_context_full(kEpoch); });
        ASSERT_NE(built, nullptr);
        EXPECT_TRUE(sameOwner(ethash_held_epoch_context_full(kEpoch), built));
    }
    building.store(false);
    looking.get();
    EXPECT_EQ(ethash_held_epoch_context_full(kEpoch), nullptr) << "held by nobody";
}

TEST(EthashCache, ContextLivesOnlyWhileHeld)
{
    std::weak_ptr<ethash_epoch_context> first = ethash_cached_epoch_context(kEpoch);
    EXPECT_TRUE(first.expired()) << "the cache must not keep a context alive";

    const auto rebuilt = ethash_cached_epoch_context(kEpoch);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(rebuilt->light_cache_num_items, 262139);
    // Other threads now find the rebuilt context, and so does this one.
    EXPECT_TRUE(sameOwner(onOtherThread([] { return ethash_cached_epoch_context(kEpoch); }), rebuilt));
    EXPECT_TRUE(sameOwner(ethash_cached_epoch_context(kEpoch), rebuilt));
}

TEST(EthashCache, ExpiredThreadEntryGivesWayToAContextRebuiltElsewhere)
{
    // The requesting thread keeps its map between the two requests.
    std::promise<void> released;
    std::promise<void> rebuiltElsewhere;
    std::future<std::shared_ptr<ethash_epoch_context>> second =
        std::async(std::launch::async, [&released, waitFor = rebuiltElsewhere.get_future()]() mutable {
            ethash_cached_epoch_context(kEpoch).reset();
            released.set_value();
            waitFor.wait();
            return ethash_cached_epoch_context(kEpoch);
        });
    released.get_future().wait();
    const auto rebuilt = ethash_cached_epoch_context(kEpoch);
    rebuiltElsewhere.set_value();
    EXPECT_TRUE(sameOwner(second.get(), rebuilt));
}

TEST(EthashCache, BuildGivenUpForAStopLeavesTheEpochToTheNextCaller)
{
    const std::atomic<bool> stopped{false};
    EXPECT_EQ(ethash_cached_epoch_context_until(kEpoch, stopped), nullptr);
    EXPECT_EQ(ethash_cached_epoch_context_full_until(kEpoch, stopped), nullptr);

    // Built in full this time, never from the half-built items.
    const auto light = ethash_cached_epoch_context(kEpoch);
    std::unique_ptr<ethash_epoch_context, void (*)(ethash_epoch_context*)> fresh(ethash_context_new(kEpoch),
                                                                                 ethash_context_free);
    ASSERT_NE(light, nullptr);
    ASSERT_EQ(light->light_cache_num_items, fresh->light_cache_num_items);
    EXPECT_EQ(std::memcmp(light->light_cache, fresh->light_cache, size_t(fresh->light_cache_num_items) * 64), 0);
}

TEST(EthashCache, EpochsOutsideTheRangeAreRefused)
{
    for (int epoch : {-1, ethash_max_epoch}) {
        EXPECT_THROW(ethash_cached_epoch_context(epoch), std::runtime_error) << epoch;
        EXPECT_THROW(ethash_cached_epoch_context_full(epoch), std::runtime_error) << epoch;
    }
}

TEST(EthashProgress, CountsPerEpoch)
{
    constexpr int kCounted = 29000;
    constexpr int kCopied = 29001;
    EXPECT_EQ(ethash_epoch_progress_get(kCounted), 0);
    ethash_epoch_progress_increment(kCounted);
    ethash_epoch_progress_increment(kCounted);
    EXPECT_EQ(ethash_epoch_progress_get(kCounted), 2);

    // A dataset copied whole from a graphics device sets the count; counting goes on from there.
    const int items = ethash_dataset_item_count(kCopied);
    ethash_epoch_progress_set(kCopied, items);
    EXPECT_EQ(ethash_epoch_progress_get(kCopied), items);
    ethash_epoch_progress_increment(kCopied);
    EXPECT_EQ(ethash_epoch_progress_get(kCopied), items + 1);
    EXPECT_EQ(ethash_epoch_progress_get(kCounted), 2);
}

TEST(EthashProgress, ConcurrentIncrementsAreAllCounted)
{
    constexpr int kEpochCounted = 29002;
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kEach; ++i)
                ethash_epoch_progress_increment(kEpochCounted);
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(ethash_epoch_progress_get(kEpochCounted), kThreads * kEach);
}
