#include "miner/RandomX/DatasetHolder.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>

#include "MemoryRoom.h"
#include "hash/PageMemory.h"
#include "randomx/dataset.h"
#include "randomx/randomx.h"

namespace RandomX {

namespace {

std::atomic<bool> datasetAllowed{true};
std::atomic<uint64_t> plannedSize{0};
std::mutex allocationHookMutex;
std::function<void()> allocationHook;

// Items filled between two looks at the stop flag: some tens of milliseconds.
constexpr uint32_t FillChunk = 16384;

void fill(randomx_dataset* dataset, randomx_cache* cache, uint32_t first, uint32_t count,
          const std::atomic<bool>* proceed)
{
    if (proceed == nullptr) {
        randomx_dataset_fill(dataset, cache, first, count);
        return;
    }
    for (uint32_t done = 0; done < count && proceed->load(std::memory_order_relaxed); done += FillChunk) {
        randomx_dataset_fill(dataset, cache, first + done, std::min(FillChunk, count - done));
    }
}

} // namespace

void DatasetHolder::allowDatasetForTest(bool allowed)
{
    datasetAllowed.store(allowed);
}

uint64_t DatasetHolder::wantedSize()
{
    return datasetAllowed.load() ? RandomXDatasetSize : plannedSize.load();
}

void DatasetHolder::setPlannedSizeForTest(uint64_t bytes)
{
    plannedSize.store(bytes);
}

void DatasetHolder::setAllocationHookForTest(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(allocationHookMutex);
    allocationHook = std::move(hook);
}

DatasetHolder::DatasetHolder(bool hugePages, bool withCache)
{
    allocate(hugePages, withCache ? RandomXCacheSize : 0);
    if (withCache) {
        m_cacheHolder = std::make_unique<CacheHolder>(hugePages);
    }
}

DatasetHolder::~DatasetHolder()
{
    if (m_dataset != nullptr) {
        randomx_dataset_destroy(m_dataset);
    }
    m_claim.release();
}

randomx_dataset* DatasetHolder::allocate(bool hugePages)
{
    // A cache not built yet has not touched its memory.
    const bool cacheUntouched = m_cacheHolder && m_cacheHolder->seed().empty();
    return allocate(hugePages, cacheUntouched ? RandomXCacheSize : 0);
}

randomx_dataset* DatasetHolder::allocate(bool hugePages, uint64_t cacheBytes)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(allocationHookMutex);
        hook = allocationHook;
    }
    if (hook) {
        hook();
    }
    if (!datasetAllowed.load()) {
        return m_dataset;
    }
    m_shortfall.clear();
    m_hugePagesFallback.clear();
    if (hugePages) {
        m_hugePages = 1;
        // Reserved huge pages are taken whole at the mapping, or the mapping fails.
        m_dataset = randomx_dataset_create(RANDOMX_LARGE_PAGES);
        if (m_dataset != nullptr) {
            return m_dataset;
        }
        m_hugePagesFallback = PageMemory::reservedFailure();
        if (m_hugePagesFallback.empty()) {
            m_hugePagesFallback = "no memory for the dataset's record";
        }
    } else if (m_dataset != nullptr) {
        return m_dataset;
    }
    m_hugePages = 0;
    MemoryRoom::Claim claim = MemoryRoom::claim(RandomXDatasetSize, cacheBytes);
    if (!claim) {
        m_shortfall = claim.shortfall();
        return m_dataset;
    }
    m_dataset = randomx_dataset_create(0);
    if (m_dataset == nullptr) {
        m_shortfall = "no memory for it";
        return m_dataset;
    }
    claim.place(randomx_dataset_memory(m_dataset), RandomXDatasetSize);
    m_claim = std::move(claim);
    return m_dataset;
}

void* DatasetHolder::memory() const
{
    return m_dataset != nullptr ? randomx_dataset_memory(m_dataset) : nullptr;
}

uint64_t DatasetHolder::memorySize(bool withCache) const
{
    uint64_t size = m_dataset != nullptr ? RandomXDatasetSize : 0;
    if (withCache && m_cacheHolder) {
        size += RandomXCacheSize;
    }
    return size;
}

std::vector<std::pair<uint32_t, uint32_t>> DatasetHolder::splitItems(uint32_t items, unsigned threads)
{
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    if (threads <= 1) {
        ranges.emplace_back(0, items);
        return ranges;
    }
    for (unsigned i = 0; i < threads; ++i) {
        const auto start = static_cast<uint32_t>(uint64_t(i) * items / threads);
        const auto end = static_cast<uint32_t>(uint64_t(i + 1) * items / threads);
        ranges.emplace_back(start, end - start);
    }
    return ranges;
}

bool DatasetHolder::init(const std::vector<uint8_t>& seed, unsigned threads, const std::atomic<bool>* proceed)
{
    if (!m_cacheHolder || m_cacheHolder->cache() == nullptr) {
        return false;
    }
    // The dataset is filled again whether or not the cache had to be rebuilt.
    m_cacheHolder->init(seed, proceed);
    if (m_dataset == nullptr || (proceed != nullptr && !proceed->load())) {
        return true;
    }
    randomx_cache* cache = m_cacheHolder->cache();
    const auto ranges = splitItems(randomx_dataset_items(), threads);
    std::vector<std::thread> workers;
    if (ranges.size() > 1) {
        try {
            for (const auto& range : ranges) {
                workers.emplace_back(
                    [this, cache, range, proceed] { fill(m_dataset, cache, range.first, range.second, proceed); });
            }
        } catch (const std::system_error&) {
            // The calling thread fills the ranges no thread could be started for.
        }
    }
    for (size_t i = workers.size(); i < ranges.size(); ++i) {
        fill(m_dataset, cache, ranges[i].first, ranges[i].second, proceed);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return true;
}

} // namespace RandomX
