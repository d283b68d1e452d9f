#pragma once

#include <memory>

#include "hash/ethash/ethash.h"

// One light and one full context per epoch at a time, shared by every thread that asks and freed
// with its last holder (the caches keep weak references only). A missing context is built under
// its kind's lock, so concurrent callers wait for one build instead of starting another.
// Both throw std::runtime_error when the epoch is out of range or memory runs out; they never
// hand out an empty pointer.
std::shared_ptr<ethash_epoch_context> ethash_cached_epoch_context(int epoch);
std::shared_ptr<ethash_epoch_context_full> ethash_cached_epoch_context_full(int epoch);
// The same, except that a build of this caller's is given up once `proceed` reads false: the
// result is then empty and the epoch is left for the next caller to build.
std::shared_ptr<ethash_epoch_context> ethash_cached_epoch_context_until(int epoch, const std::atomic<bool>& proceed);
std::shared_ptr<ethash_epoch_context_full> ethash_cached_epoch_context_full_until(int epoch,
                                                                                  const std::atomic<bool>& proceed);

// The full context of the epoch when some caller holds one; never builds.
std::shared_ptr<ethash_epoch_context_full> ethash_held_epoch_context_full(int epoch);

ethash_hash1024* ethash_context_dataset(const std::shared_ptr<ethash_epoch_context_full>& context);

// Dataset items computed (or copied from a graphics device) per epoch; it outlives the contexts.
int ethash_epoch_progress_get(int epoch);
void ethash_epoch_progress_increment(int epoch);
void ethash_epoch_progress_set(int epoch, int count);
