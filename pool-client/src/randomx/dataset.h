#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "randomx/superscalar.h"

namespace randomx {
class X86Jit;
}

// Fixed sizes of cache and dataset memory, independent of the parameter set.
constexpr size_t RandomXCacheSize = 0x10000000; // 256 MiB
constexpr size_t RandomXDatasetSize = 0x82000000; // 2080 MiB

struct randomx_cache;
struct randomx_dataset;

namespace randomx {
using CacheReleaseFunction = void(randomx_cache*);
using CacheInitializeFunction = void(randomx_cache*, const void* key, size_t keySize);
using DatasetInitFunction = void(randomx_cache*, uint8_t* output, uint32_t firstItem, uint32_t endItem);
using DatasetReleaseFunction = void(randomx_dataset*);
constexpr int CacheMaxAccesses = 16;
} // namespace randomx

// The Argon2d memory built from a key, with the superscalar programs and reciprocals that turn
// it into dataset items.
struct randomx_cache
{
    uint8_t* memory = nullptr;
    randomx::CacheReleaseFunction* release = nullptr;
    randomx::X86Jit* jit = nullptr;
    randomx::CacheInitializeFunction* initialize = nullptr;
    randomx::DatasetInitFunction* datasetInit = nullptr;
    randomx::SuperscalarProgram programs[randomx::CacheMaxAccesses] = {};
    std::vector<uint64_t> reciprocalCache;
    // Set while randomx_cache_init_until runs: the fill gives up once it reads false.
    const std::atomic<bool>* proceed = nullptr;
    bool complete = false;
};

struct randomx_dataset
{
    uint8_t* memory = nullptr;
    randomx::DatasetReleaseFunction* release = nullptr;
};

namespace randomx {

// initialize of an interpreting cache: Argon2d fill, programs, reciprocal table.
void fillCache(randomx_cache* cache, const void* key, size_t keySize);
// initialize of a compiling cache: fillCache, then the compiled superscalar hash and the
// dataset-initialisation code in the cache's compiler.
void fillCacheCompiled(randomx_cache* cache, const void* key, size_t keySize);

// release of a heap, a large-page and a transparent-huge-page cache; each also deletes the
// cache's compiler.
void releaseCache(randomx_cache* cache);
void releaseCacheLargePages(randomx_cache* cache);
void releaseCacheTransparentPages(randomx_cache* cache);

// One 64-byte dataset item computed from the cache.
void computeDatasetItem(randomx_cache* cache, uint8_t* out, uint64_t itemNumber);
// datasetInit of an interpreting cache: items firstItem..endItem-1 into consecutive slots.
void computeDatasetItems(randomx_cache* cache, uint8_t* out, uint32_t firstItem, uint32_t endItem);

} // namespace randomx
