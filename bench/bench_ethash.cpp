// Ethash on one thread: building the light cache of epoch 0, computing dataset items from it,
// and hashing with the light cache alone (every dataset item computed on the fly).

#include <benchmark/benchmark.h>

#include <memory>

#include "hash/ethash/ethash.h"

namespace {

using LightContext = std::unique_ptr<ethash_epoch_context, void (*)(ethash_epoch_context*)>;

LightContext epochZero()
{
    return LightContext(ethash_context_new(0), ethash_context_free);
}

void lightCacheBuild(benchmark::State& state)
{
    for (auto _ : state) {
        LightContext context = epochZero();
        if (!context) {
            state.SkipWithError("out of memory");
            return;
        }
        benchmark::DoNotOptimize(context->light_cache);
    }
}

void datasetItem(benchmark::State& state)
{
    const LightContext context = epochZero();
    uint32_t index = 0;
    for (auto _ : state) {
        ethash_hash1024 item = ethash_dataset_item(*context, index);
        index += 7919;
        benchmark::DoNotOptimize(item);
    }
    state.SetItemsProcessed(state.iterations());
}

void hashLight(benchmark::State& state)
{
    const LightContext context = epochZero();
    const ethash_hash256 header = ethash_epoch_seed(1);
    uint64_t nonce = 0;
    for (auto _ : state) {
        ethash_result result = ethash_hash_light(*context, header, nonce++);
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(lightCacheBuild)->Name("Ethash/LightCacheBuild/epoch0")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(datasetItem)->Name("Ethash/DatasetItem/epoch0")->Unit(benchmark::kMicrosecond);
BENCHMARK(hashLight)->Name("Ethash/HashLight/epoch0")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
