#include "hash/ethash/ethash.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hash/PageMemory.h"
#include "hash/ethash/ethash_cache.h"
#include "hash/ethash/ethash_keccak.h"

namespace {

// Items of the contexts made from now on; 0 gives every epoch its own count.
std::atomic<int> datasetItemsOverride{0};

constexpr int kLightCacheRounds = 3;
constexpr uint32_t kDatasetParents = 256;
constexpr uint32_t kAccesses = 64;
constexpr uint32_t kFnvPrime = 0x01000193;
constexpr size_t kHeaderBytes = 64;

static_assert(sizeof(ethash_epoch_context_full) <= kHeaderBytes, "the record must fit its header");

inline uint32_t fnv(uint32_t u, uint32_t v)
{
    return (u * kFnvPrime) ^ v;
}

bool isOddPrime(int candidate)
{
    if (candidate < 9)
        return true; // 3, 5 and 7
    if (candidate % 3 == 0)
        return false;
    for (int64_t d = 5; d * d <= candidate; d += 2) {
        if (candidate % d == 0)
            return false;
    }
    return true;
}

// Loads a dataset item that another thread may be storing: its first word is published last.
bool loadComputedItem(const ethash_hash1024& slot, ethash_hash1024& item)
{
    item.words64[0] = __atomic_load_n(&slot.words64[0], __ATOMIC_ACQUIRE);
    if (item.words64[0] == 0)
        return false;
    for (int k = 1; k < 16; ++k)
        item.words64[k] = __atomic_load_n(&slot.words64[k], __ATOMIC_RELAXED);
    return true;
}

void storeComputedItem(ethash_hash1024& slot, const ethash_hash1024& item)
{
    for (int k = 1; k < 16; ++k)
        __atomic_store_n(&slot.words64[k], item.words64[k], __ATOMIC_RELAXED);
    __atomic_store_n(&slot.words64[0], item.words64[0], __ATOMIC_RELEASE);
}

template <typename Lookup>
ethash_result hashimoto(const ethash_hash256& header_hash, uint64_t nonce, uint32_t item_count, Lookup&& lookup)
{
    uint8_t init[40];
    std::memcpy(init, header_hash.bytes, 32);
    std::memcpy(init + 32, &nonce, 8); // little-endian on the host
    const ethash_hash512 seed = ethash_keccak_hash512(init, sizeof(init));

    ethash_hash1024 mix;
    mix.halves[0] = seed;
    mix.halves[1] = seed;
    for (uint32_t i = 0; i < kAccesses; ++i) {
        const uint32_t index = fnv(i ^ seed.words[0], mix.words[i % 32]) % item_count;
        const ethash_hash1024 item = lookup(index);
        for (int k = 0; k < 32; ++k)
            mix.words[k] = fnv(mix.words[k], item.words[k]);
    }

    ethash_result result;
    for (int k = 0; k < 8; ++k) {
        const uint32_t* w = mix.words + 4 * k;
        result.mix_hash.words[k] = fnv(fnv(fnv(w[0], w[1]), w[2]), w[3]);
    }
    uint8_t final_input[96];
    std::memcpy(final_input, seed.bytes, 64);
    std::memcpy(final_input + 64, result.mix_hash.bytes, 32);
    result.final_hash = ethash_keccak_hash256(final_input, sizeof(final_input));
    return result;
}

size_t lightBlockBytes(int light_items)
{
    return kHeaderBytes + static_cast<size_t>(light_items) * ethash_light_cache_item_size;
}

size_t datasetBytes(int dataset_items)
{
    return static_cast<size_t>(dataset_items) * ethash_dataset_item_size;
}

ethash_epoch_context_full* createContext(int epoch, bool full, const std::atomic<bool>* proceed)
{
    if (epoch < 0 || epoch >= ethash_max_epoch)
        return nullptr;
    const int light_items = ethash_light_cache_item_count(epoch);
    const int shortened = datasetItemsOverride.load();
    const int dataset_items = shortened > 0 ? shortened : ethash_dataset_item_count(epoch);

    // Both are read at random while hashing: on huge pages where the system gives them.
    void* block = PageMemory::mapLarge(lightBlockBytes(light_items));
    if (!block)
        return nullptr;
    ethash_hash1024* dataset = nullptr;
    if (full) {
        // Fresh anonymous pages read as zero and cost nothing until an item is written there.
        void* pages = PageMemory::mapLarge(datasetBytes(dataset_items));
        if (!pages) {
            PageMemory::unmapLarge(block, lightBlockBytes(light_items));
            return nullptr;
        }
        dataset = static_cast<ethash_hash1024*>(pages);
    }

    auto* light_cache = reinterpret_cast<ethash_hash512*>(static_cast<uint8_t*>(block) + kHeaderBytes);
    const ethash_hash256 seed = ethash_epoch_seed(epoch);
    if (proceed) {
        if (!ethash_fill_light_cache_until(light_cache, light_items, seed, *proceed)) {
            if (dataset)
                PageMemory::unmapLarge(dataset, datasetBytes(dataset_items));
            PageMemory::unmapLarge(block, lightBlockBytes(light_items));
            return nullptr;
        }
    } else {
        ethash_fill_light_cache(light_cache, light_items, seed);
    }
    return new (block) ethash_epoch_context_full{{epoch, light_items, light_cache, dataset_items, dataset}};
}

} // namespace

int ethash_largest_prime(int upper)
{
    if (upper < 2)
        return 0;
    if (upper == 2)
        return 2;
    int candidate = upper % 2 == 0 ? upper - 1 : upper;
    while (!isOddPrime(candidate))
        candidate -= 2;
    return candidate;
}

int ethash_light_cache_item_count(int epoch)
{
    return ethash_largest_prime((epoch + 128) * 2048);
}

int ethash_dataset_item_count(int epoch)
{
    return ethash_largest_prime(8388608 + epoch * 65536);
}

ethash_hash256 ethash_epoch_seed(int epoch)
{
    ethash_hash256 seed{};
    for (int i = 0; i < epoch; ++i)
        seed = ethash_keccak_hash256(seed);
    return seed;
}

int ethash_epoch_from_seed(const ethash_hash256& seed)
{
    struct Memo
    {
        ethash_hash256 seed;
        int epoch;
    };
    thread_local Memo memo{ethash_hash256{}, 0};

    const uint32_t word = seed.words[0];
    if (memo.seed.words[0] == word)
        return memo.epoch;

    // A pool moves to the next epoch far more often than anywhere else. The last recognised
    // epoch has no successor: its next seed belongs to an epoch outside the range.
    if (memo.epoch + 1 < ethash_max_epoch) {
        const ethash_hash256 next = ethash_keccak_hash256(memo.seed);
        if (next.words[0] == word) {
            memo.seed = next;
            return ++memo.epoch;
        }
    }

    ethash_hash256 candidate{};
    for (int epoch = 0; epoch < ethash_max_epoch; ++epoch) {
        if (candidate.words[0] == word) {
            memo.seed = candidate;
            memo.epoch = epoch;
            return epoch;
        }
        candidate = ethash_keccak_hash256(candidate);
    }
    return -1;
}

namespace {

// Items hashed between two looks at the stop flag of a cancellable fill: about a millisecond.
constexpr uint32_t kFillChunk = 4096;

bool fillLightCache(ethash_hash512* items, int count, const ethash_hash256& seed, const std::atomic<bool>* proceed)
{
    if (count <= 0)
        return true;
    const auto stopped = [proceed](uint32_t i) {
        return proceed && i % kFillChunk == 0 && !proceed->load(std::memory_order_relaxed);
    };
    const uint32_t n = static_cast<uint32_t>(count);
    items[0] = ethash_keccak_hash512(seed.bytes, sizeof(seed.bytes));
    for (uint32_t i = 1; i < n; ++i) {
        if (stopped(i))
            return false;
        items[i] = ethash_keccak_hash512(items[i - 1]);
    }

    for (int round = 0; round < kLightCacheRounds; ++round) {
        for (uint32_t i = 0; i < n; ++i) {
            if (stopped(i))
                return false;
            const uint32_t v = items[i].words[0] % n;
            const uint32_t u = (i + n - 1) % n;
            ethash_hash512 t;
            for (int k = 0; k < 8; ++k)
                t.words64[k] = items[u].words64[k] ^ items[v].words64[k];
            items[i] = ethash_keccak_hash512(t);
        }
    }
    return true;
}

} // namespace

void ethash_fill_light_cache(ethash_hash512* items, int count, const ethash_hash256& seed)
{
    fillLightCache(items, count, seed, nullptr);
}

bool ethash_fill_light_cache_until(ethash_hash512* items, int count, const ethash_hash256& seed,
                                   const std::atomic<bool>& proceed)
{
    return fillLightCache(items, count, seed, &proceed);
}

ethash_hash1024 ethash_dataset_item(const ethash_epoch_context& context, uint32_t index)
{
    const uint32_t n = static_cast<uint32_t>(context.light_cache_num_items);
    const ethash_hash512* cache = context.light_cache;

    // Both halves are independent; walking them side by side overlaps their cache misses.
    const uint32_t j0 = 2 * index;
    const uint32_t j1 = j0 + 1;
    ethash_hash512 mix0 = cache[j0 % n];
    ethash_hash512 mix1 = cache[j1 % n];
    mix0.words[0] ^= j0;
    mix1.words[0] ^= j1;
    mix0 = ethash_keccak_hash512(mix0);
    mix1 = ethash_keccak_hash512(mix1);

    for (uint32_t p = 0; p < kDatasetParents; ++p) {
        const ethash_hash512& parent0 = cache[fnv(j0 ^ p, mix0.words[p % 16]) % n];
        const ethash_hash512& parent1 = cache[fnv(j1 ^ p, mix1.words[p % 16]) % n];
        for (int k = 0; k < 16; ++k) {
            mix0.words[k] = fnv(mix0.words[k], parent0.words[k]);
            mix1.words[k] = fnv(mix1.words[k], parent1.words[k]);
        }
    }

    ethash_hash1024 item;
    item.halves[0] = ethash_keccak_hash512(mix0);
    item.halves[1] = ethash_keccak_hash512(mix1);
    return item;
}

ethash_result ethash_hash_full(const ethash_epoch_context_full& context, const ethash_hash256& header_hash,
                               uint64_t nonce)
{
    return hashimoto(header_hash, nonce, static_cast<uint32_t>(context.full_dataset_num_items),
                     [&context](uint32_t index) {
                         ethash_hash1024& slot = context.full_dataset[index];
                         ethash_hash1024 item;
                         if (!loadComputedItem(slot, item)) {
                             // Another thread may compute the same item; both store equal bytes.
                             item = ethash_dataset_item(context, index);
                             storeComputedItem(slot, item);
                             ethash_epoch_progress_increment(context.epoch_number);
                         }
                         return item;
                     });
}

ethash_result ethash_hash_light(const ethash_epoch_context& context, const ethash_hash256& header_hash, uint64_t nonce)
{
    return hashimoto(header_hash, nonce, static_cast<uint32_t>(context.full_dataset_num_items),
                     [&context](uint32_t index) { return ethash_dataset_item(context, index); });
}

void ethash_set_dataset_items_for_tests(int items)
{
    datasetItemsOverride.store(items > 0 ? items : 0);
}

ethash_epoch_context* ethash_context_new(int epoch)
{
    return createContext(epoch, false, nullptr);
}

ethash_epoch_context_full* ethash_context_new_full(int epoch)
{
    return createContext(epoch, true, nullptr);
}

ethash_epoch_context* ethash_context_new_until(int epoch, const std::atomic<bool>& proceed)
{
    return createContext(epoch, false, &proceed);
}

ethash_epoch_context_full* ethash_context_new_full_until(int epoch, const std::atomic<bool>& proceed)
{
    return createContext(epoch, true, &proceed);
}

uint64_t ethash_context_size(int epoch, bool full)
{
    uint64_t bytes = lightBlockBytes(ethash_light_cache_item_count(epoch));
    if (full)
        bytes += datasetBytes(ethash_dataset_item_count(epoch));
    return bytes;
}

void ethash_context_free(ethash_epoch_context* context)
{
    if (context)
        PageMemory::unmapLarge(context, lightBlockBytes(context->light_cache_num_items));
}

void ethash_context_free_full(ethash_epoch_context_full* context)
{
    if (!context)
        return;
    if (context->full_dataset)
        PageMemory::unmapLarge(context->full_dataset, datasetBytes(context->full_dataset_num_items));
    ethash_context_free(context);
}
