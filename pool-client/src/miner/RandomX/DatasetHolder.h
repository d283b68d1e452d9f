#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MemoryRoom.h"
#include "miner/RandomX/CacheHolder.h"

struct randomx_dataset;

namespace RandomX {

// Owns the RandomX dataset that all workers of a miner share, and its cache; builds both for a
// seed, spreading the items over threads when asked. Nothing may read cache or dataset while
// init runs.
class DatasetHolder
{
public:
    DatasetHolder(bool hugePages, bool withCache);
    ~DatasetHolder();

    DatasetHolder(const DatasetHolder&) = delete;
    DatasetHolder& operator=(const DatasetHolder&) = delete;

    // Large pages when asked and to be had, else 64-byte aligned heap memory; null when neither,
    // or when the process's memory account (MemoryRoom::claim) has no room for heap memory:
    // granted under overcommit, it would get the process killed as the fill reaches a limit.
    randomx_dataset* allocate(bool hugePages);
    // Why the last allocation left no dataset ("needs 2336 MiB, has 1400 MiB (memory cgroup
    // limit)"); empty when there is a dataset or tests keep holders without one.
    const std::string& shortfall() const { return m_shortfall; }
    // Why the last allocation that asked for reserved huge pages went without them ("the kernel
    // could not fill the slice at 1024 MiB of 2080 MiB"); empty when it got them or did not ask.
    const std::string& hugePagesFallback() const { return m_hugePagesFallback; }

    // The dataset's items, or null without a dataset; valid until the next init.
    void* memory() const;
    // Bytes held: dataset 0x82000000, plus the cache's 0x10000000 when withCache and there is one.
    uint64_t memorySize(bool withCache) const;

    // Brings the cache up to the seed and fills every dataset item, on the calling thread for 0
    // or 1 threads. False when there is no cache to build from. With `proceed`, the fill is
    // given up between chunks of items once it reads false, leaving the dataset half built.
    bool init(const std::vector<uint8_t>& seed, unsigned threads, const std::atomic<bool>* proceed = nullptr);

    // The contiguous item range (first, count) of each fill thread.
    static std::vector<std::pair<uint32_t, uint32_t>> splitItems(uint32_t items, unsigned threads);
    // Test seam: with false, holders made from now on get no dataset, as when memory is short
    // (light mode from the cache).
    static void allowDatasetForTest(bool allowed);
    // The dataset bytes a holder is made for: RandomXDatasetSize, or while tests keep holders
    // without a dataset the size they plan for (0 unless set).
    static uint64_t wantedSize();
    // Test seam: what wantedSize() gives while holders get no dataset.
    static void setPlannedSizeForTest(uint64_t bytes);
    // Test seam: called on the thread that allocates a holder's dataset, before it does.
    static void setAllocationHookForTest(std::function<void()> hook);

    int32_t hugePages() const { return m_hugePages; }
    randomx_dataset* dataset() const { return m_dataset; }
    CacheHolder* cacheHolder() const { return m_cacheHolder.get(); }

private:
    // `cacheBytes`: the cache memory that is not counted as taken yet.
    randomx_dataset* allocate(bool hugePages, uint64_t cacheBytes);

    int32_t m_hugePages = 0;
    randomx_dataset* m_dataset = nullptr;
    std::unique_ptr<CacheHolder> m_cacheHolder;
    std::string m_shortfall;
    std::string m_hugePagesFallback;
    // The heap dataset's share of the memory account; reserved huge pages take none.
    MemoryRoom::Claim m_claim;
};

} // namespace RandomX
