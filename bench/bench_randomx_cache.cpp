// RandomX cache initialisation for one key (Argon2d over 256 MiB, superscalar programs,
// reciprocals and, for the compiling cache, the generated superscalar hash), and dataset items
// per second computed from a cache by the interpreter and by the generated code.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "randomx/configuration.h"
#include "randomx/dataset.h"
#include "randomx/randomx.h"

namespace {

randomx_cache* makeCache(int32_t flags)
{
    randomx::applyConfigRandomX();
    randomx_cache* cache = randomx_cache_create(flags);
    if (cache == nullptr) {
        throw std::runtime_error("no cache");
    }
    return cache;
}

void runCacheInit(benchmark::State& state, int32_t flags)
{
    randomx_cache* cache = makeCache(flags);
    uint32_t counter = 0;
    for (auto _ : state) {
        // A new key every time: the same key would not change what is built, but keeps it honest.
        char key[32];
        const int size = std::snprintf(key, sizeof(key), "bench key %u", counter++);
        randomx_cache_init(cache, key, static_cast<size_t>(size));
        benchmark::DoNotOptimize(cache->memory[0]);
    }
    randomx_cache_destroy(cache);
}

void BM_CacheInit_Interpreting(benchmark::State& state)
{
    runCacheInit(state, 0);
}
void BM_CacheInit_Compiling(benchmark::State& state)
{
    runCacheInit(state, RANDOMX_JIT);
}

// One cache for the item benchmarks.
randomx_cache* sharedCache()
{
    static randomx_cache* cache = [] {
        randomx_cache* c = makeCache(RANDOMX_JIT);
        const char key[] = "test key 000";
        randomx_cache_init(c, key, sizeof(key) - 1);
        return c;
    }();
    return cache;
}

constexpr uint32_t ItemsPerRound = 1024;

void runItems(benchmark::State& state, bool compiled)
{
    randomx_cache* cache = sharedCache();
    static uint8_t items[ItemsPerRound * 64];
    uint32_t first = 0;
    for (auto _ : state) {
        if (compiled) {
            cache->datasetInit(cache, items, first, first + ItemsPerRound);
        } else {
            randomx::computeDatasetItems(cache, items, first, first + ItemsPerRound);
        }
        first += ItemsPerRound;
        benchmark::DoNotOptimize(items[0]);
    }
    state.SetItemsProcessed(state.iterations() * ItemsPerRound);
}

void BM_DatasetItems_Interpreted(benchmark::State& state)
{
    runItems(state, false);
}
void BM_DatasetItems_Compiled(benchmark::State& state)
{
    runItems(state, true);
}

} // namespace

BENCHMARK(BM_CacheInit_Interpreting)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CacheInit_Compiling)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DatasetItems_Interpreted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DatasetItems_Compiled)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
