// Processor hash rate of the CryptoNight miner as the pool client reports it, with one worker
// and with a worker per logical processor: Lite, variant 2 and CryptonightR.

#include <benchmark/benchmark.h>

#include "hex.h"
#include "miner/CryptoNight/CryptoNightMiner.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr auto RunTime = std::chrono::seconds(5);

void runMiner(benchmark::State& state)
{
    const int variant = static_cast<int>(state.range(0));
    const unsigned long threads =
        state.range(1) > 0 ? static_cast<unsigned long>(state.range(1)) : std::thread::hardware_concurrency();

    std::vector<uint8_t> blob(76, 0x5a);
    blob[0] = variant == 4 ? 10 : 7;
    // Target bytes 01 00 00 00: about one share in 2^32 hashes, so the workers only hash.
    JobMap job = {{"job_id", "bench"}, {"blob", toHex(blob)}, {"target", "01000000"}, {"height", "1806260"}};

    float rate = 0;
    for (auto _ : state) {
        CryptoNight::Miner miner([](ShareMap&&) {}, variant, nullptr);
        miner.setJobTemplate(job);
        miner.start(threads, {});
        std::this_thread::sleep_for(RunTime);
        rate = miner.hashrate();
        miner.stop();
        state.SetIterationTime(std::chrono::duration<double>(RunTime).count());
    }
    state.counters["threads"] = static_cast<double>(threads);
    state.counters["H/s"] = rate;
}

} // namespace

// Arguments: variant index (2 Lite, 3 variant 2, 4 CryptonightR), workers (0: one per logical processor).
BENCHMARK(runMiner)
    ->ArgNames({"variant", "threads"})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Args({3, 1})
    ->Args({3, 0})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
