#include "hash/ethash/ethash_cache.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

template <typename Context> using EpochMap = std::map<int, std::weak_ptr<Context>>;

template <typename Context> struct ProcessCache
{
    std::mutex mutex;
    EpochMap<Context> contexts;
};

template <typename Context>
std::shared_ptr<Context> cachedContext(int epoch, ProcessCache<Context>& process, EpochMap<Context>& thread,
                                       Context* (*create)(int, const std::atomic<bool>&), void (*destroy)(Context*),
                                       const std::atomic<bool>& proceed)
{
    if (epoch < 0 || epoch >= ethash_max_epoch)
        throw std::runtime_error("Ethash epoch out of range: " + std::to_string(epoch));

    // Lock-free while this thread already knows a live context of the epoch.
    const auto known = thread.find(epoch);
    if (known != thread.end()) {
        if (auto context = known->second.lock())
            return context;
    }

    std::lock_guard<std::mutex> lock(process.mutex);
    std::weak_ptr<Context>& entry = process.contexts[epoch];
    if (auto context = entry.lock()) {
        thread[epoch] = entry;
        return context;
    }

    Context* raw = create(epoch, proceed);
    if (!raw && !proceed.load())
        return nullptr; // given up: the entry stays empty for the next caller to build
    if (!raw)
        throw std::runtime_error("Not enough memory for the Ethash context of epoch " + std::to_string(epoch));
    std::shared_ptr<Context> context(raw, destroy);
    entry = context;
    thread[epoch] = context;
    return context;
}

ProcessCache<ethash_epoch_context>& lightCache()
{
    static ProcessCache<ethash_epoch_context> cache;
    return cache;
}

ProcessCache<ethash_epoch_context_full>& fullCache()
{
    static ProcessCache<ethash_epoch_context_full> cache;
    return cache;
}

struct Progress
{
    std::mutex mutex;
    std::map<int, int> counts;
};

Progress& progress()
{
    static Progress instance;
    return instance;
}

const std::atomic<bool> alwaysProceed{true};

} // namespace

std::shared_ptr<ethash_epoch_context> ethash_cached_epoch_context_until(int epoch, const std::atomic<bool>& proceed)
{
    thread_local EpochMap<ethash_epoch_context> known;
    return cachedContext(epoch, lightCache(), known, ethash_context_new_until, ethash_context_free, proceed);
}

std::shared_ptr<ethash_epoch_context_full> ethash_cached_epoch_context_full_until(int epoch,
                                                                                  const std::atomic<bool>& proceed)
{
    thread_local EpochMap<ethash_epoch_context_full> known;
    return cachedContext(epoch, fullCache(), known, ethash_context_new_full_until, ethash_context_free_full, proceed);
}

std::shared_ptr<ethash_epoch_context> ethash_cached_epoch_context(int epoch)
{
    return ethash_cached_epoch_context_until(epoch, alwaysProceed);
}

std::shared_ptr<ethash_epoch_context_full> ethash_cached_epoch_context_full(int epoch)
{
    return ethash_cached_epoch_context_full_until(epoch, alwaysProceed);
}

std::shared_ptr<ethash_epoch_context_full> ethash_held_epoch_context_full(int epoch)
{
    ProcessCache<ethash_epoch_context_full>& process = fullCache();
    std::lock_guard<std::mutex> lock(process.mutex);
    const auto found = process.contexts.find(epoch);
    return found == process.contexts.end() ? nullptr : found->second.lock();
}

ethash_hash1024* ethash_context_dataset(const std::shared_ptr<ethash_epoch_context_full>& context)
{
    return context ? context->full_dataset : nullptr;
}

int ethash_epoch_progress_get(int epoch)
{
    Progress& p = progress();
    std::lock_guard<std::mutex> lock(p.mutex);
    const auto found = p.counts.find(epoch);
    return found == p.counts.end() ? 0 : found->second;
}

void ethash_epoch_progress_increment(int epoch)
{
    Progress& p = progress();
    std::lock_guard<std::mutex> lock(p.mutex);
    ++p.counts[epoch];
}

void ethash_epoch_progress_set(int epoch, int count)
{
    Progress& p = progress();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.counts[epoch] = count;
}
