#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "hash/ethash/hash_types.h"

constexpr int ethash_light_cache_item_size = 64;
constexpr int ethash_dataset_item_size = 128;
// Seeds are recognised for epochs 0 .. ethash_max_epoch - 1.
constexpr int ethash_max_epoch = 30000;

// The record sits in the first 64 bytes of its allocation, the light cache right behind it.
struct ethash_epoch_context
{
    int32_t epoch_number;
    int32_t light_cache_num_items;
    const ethash_hash512* light_cache;
    int32_t full_dataset_num_items;
    // Null in a light context. In a full context the items start zero-filled and are computed on
    // first use; a zero first 64-bit word means "not computed yet".
    ethash_hash1024* full_dataset;
};

struct ethash_epoch_context_full : ethash_epoch_context
{
};

struct ethash_result
{
    ethash_hash256 final_hash;
    ethash_hash256 mix_hash;
};

int ethash_largest_prime(int upper);
int ethash_light_cache_item_count(int epoch);
int ethash_dataset_item_count(int epoch);

ethash_hash256 ethash_epoch_seed(int epoch);
// Matches on the first 32-bit word only; remembers its last answer per thread, so consecutive
// epochs cost one Keccak. -1 when the seed is none of epochs 0 .. ethash_max_epoch - 1.
int ethash_epoch_from_seed(const ethash_hash256& seed);

void ethash_fill_light_cache(ethash_hash512* items, int count, const ethash_hash256& seed);
// The same fill, given up between chunks of items once `proceed` reads false; false then, and the
// items are left half built.
bool ethash_fill_light_cache_until(ethash_hash512* items, int count, const ethash_hash256& seed,
                                   const std::atomic<bool>& proceed);

// Dataset item `index` from the light cache; its halves are the 64-byte nodes 2 * index and
// 2 * index + 1.
ethash_hash1024 ethash_dataset_item(const ethash_epoch_context& context, uint32_t index);

// Hash over the full dataset; items still zero are computed, stored and counted in the epoch's
// progress. Safe to call from several threads on one context.
ethash_result ethash_hash_full(const ethash_epoch_context_full& context, const ethash_hash256& header_hash,
                               uint64_t nonce);
// The same hash with every item computed from the light cache and nothing stored.
ethash_result ethash_hash_light(const ethash_epoch_context& context, const ethash_hash256& header_hash, uint64_t nonce);

// Test seam: contexts made after the call get `items` dataset items whatever their epoch (0
// restores the epochs' own counts), so that graphics devices build and search whole datasets in
// moments. Call it before any context of the epochs in use exists; cached ones keep their size.
void ethash_set_dataset_items_for_tests(int items);

// Null when memory runs out (nothing stays allocated) or the epoch is outside 0 .. ethash_max_epoch - 1.
ethash_epoch_context* ethash_context_new(int epoch);
ethash_epoch_context_full* ethash_context_new_full(int epoch);
// The same builds, given up (null, nothing allocated) once `proceed` reads false.
ethash_epoch_context* ethash_context_new_until(int epoch, const std::atomic<bool>& proceed);
ethash_epoch_context_full* ethash_context_new_full_until(int epoch, const std::atomic<bool>& proceed);
// Bytes a context of the epoch takes: the light cache, and the dataset when full.
uint64_t ethash_context_size(int epoch, bool full);
void ethash_context_free(ethash_epoch_context* context);
void ethash_context_free_full(ethash_epoch_context_full* context);
