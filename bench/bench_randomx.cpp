// RandomX hashes per second on one thread in light mode (every dataset item computed from the
// cache): the interpreting machine against the compiled one, with hardware and software AES.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "hash/CpuFeatures.h"
#include "randomx/configuration.h"
#include "randomx/randomx.h"

namespace {

// One cache for all benchmarks; building it takes seconds.
randomx_cache* sharedCache()
{
    static randomx_cache* cache = [] {
        randomx::applyConfigRandomX();
        randomx_cache* c = randomx_cache_create(RANDOMX_JIT);
        if (!c)
            throw std::runtime_error("no cache");
        const char key[] = "test key 000";
        randomx_cache_init(c, key, sizeof(key) - 1);
        return c;
    }();
    return cache;
}

void runHash(benchmark::State& state, int32_t flags)
{
    if ((flags & RANDOMX_HARD_AES) && !CpuFeatures::host().hasHardwareAes()) {
        state.SkipWithError("processor lacks the AES instructions");
        return;
    }
    randomx_cache* cache = sharedCache();
    uint8_t* pad = static_cast<uint8_t*>(std::aligned_alloc(64, randomx::currentConfig.ScratchpadL3));
    randomx_vm* machine = randomx_vm_create(flags, cache, nullptr, pad);
    if (!machine) {
        std::free(pad);
        state.SkipWithError("no machine");
        return;
    }
    uint8_t input[76] = {};
    uint8_t output[32];
    uint32_t nonce = 0;
    for (auto _ : state) {
        std::memcpy(input + 39, &nonce, sizeof(nonce));
        ++nonce;
        randomx_hash(machine, input, sizeof(input), output);
        benchmark::DoNotOptimize(output);
    }
    state.SetItemsProcessed(state.iterations());
    randomx_vm_destroy(machine);
    std::free(pad);
}

void BM_RandomXLight_Interpreted(benchmark::State& state)
{
    runHash(state, RANDOMX_HARD_AES);
}
void BM_RandomXLight_Compiled(benchmark::State& state)
{
    runHash(state, RANDOMX_HARD_AES | RANDOMX_JIT);
}
void BM_RandomXLight_InterpretedSoftAes(benchmark::State& state)
{
    runHash(state, 0);
}
void BM_RandomXLight_CompiledSoftAes(benchmark::State& state)
{
    runHash(state, RANDOMX_JIT);
}

} // namespace

BENCHMARK(BM_RandomXLight_Interpreted)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RandomXLight_Compiled)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RandomXLight_InterpretedSoftAes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RandomXLight_CompiledSoftAes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
