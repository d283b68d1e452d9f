// RandomX full mode (the mining mode) through the miner's own memory path, once for each kind of
// memory this machine offers: reserved huge pages, transparent huge pages, 4 KiB pages. Each
// row gives the cache and dataset build times and the hashes per second of one worker alone and
// of each of N workers hashing at once (N = logical processors), so the kinds sit side by side.
// Reserved huge pages are offered only when enough are free for cache, dataset and scratchpads.
// Run time is bounded: about 15 s per kind; MeasureSeconds sets the hashing windows.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hash/CpuFeatures.h"
#include "hash/PageMemory.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/MemoryBlock.h"
#include "miner/RandomX/MemoryPool.h"
#include "miner/RandomX/VmHolder.h"
#include "randomx/configuration.h"
#include "randomx/dataset.h"
#include "randomx/randomx.h"

namespace {

using Clock = std::chrono::steady_clock;
using PageMemory::Kind;

constexpr double MeasureSeconds = 3.0;
constexpr size_t ScratchpadSize = 2 * 1024 * 1024;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

unsigned workerCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

bool offered(Kind kind)
{
    switch (kind) {
    case Kind::Reserved: {
        const size_t needed = RandomXDatasetSize + RandomXCacheSize + workerCount() * ScratchpadSize;
        return PageMemory::reservedPagesFree() * PageMemory::HugePageSize >= needed;
    }
    case Kind::Transparent: return PageMemory::transparentEnabled();
    case Kind::Small: break;
    }
    return true;
}

// Hashes per second of each of `threads` workers hashing at once, averaged over the workers.
// Each worker holds a pooled scratchpad and its own machine, as the miner's workers do.
double hashRatePerWorker(RandomX::DatasetHolder& holder, unsigned threads, bool softAes)
{
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::atomic<unsigned> ready{0};
    std::vector<uint64_t> counts(threads, 0);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            RandomX::MemoryBlock scratchpad(ScratchpadSize, true, true, 0, 64);
            RandomX::VmHolder vm(&holder, scratchpad.memory, softAes);
            ++ready;
            while (!go.load()) {
                std::this_thread::yield();
            }
            uint8_t input[76] = {};
            input[0] = static_cast<uint8_t>(t);
            uint8_t hash[32];
            uint64_t n = 0;
            while (!stop.load(std::memory_order_relaxed) && vm.vm() != nullptr) {
                input[39] = static_cast<uint8_t>(n);
                input[40] = static_cast<uint8_t>(n >> 8);
                randomx_hash(vm.vm(), input, sizeof(input), hash);
                benchmark::DoNotOptimize(hash);
                ++n;
            }
            counts[t] = n;
        });
    }
    while (ready.load() < threads) {
        std::this_thread::yield();
    }
    const auto start = Clock::now();
    go.store(true);
    std::this_thread::sleep_for(std::chrono::duration<double>(MeasureSeconds));
    stop.store(true);
    for (std::thread& worker : workers) {
        worker.join();
    }
    const double elapsed = secondsSince(start);
    uint64_t total = 0;
    for (uint64_t n : counts) {
        total += n;
    }
    return static_cast<double>(total) / elapsed / threads;
}

void fullMode(benchmark::State& state, Kind kind)
{
    if (!offered(kind)) {
        state.SkipWithError("this machine does not offer this kind of memory");
        return;
    }
    randomx::applyConfigRandomX();
    PageMemory::setAllowed({kind == Kind::Reserved, kind == Kind::Transparent});
    const unsigned threads = workerCount();
    const bool softAes = !CpuFeatures::host().hasHardwareAes();

    for (auto _ : state) {
        // The miner's path: one pooled 2 MiB page per logical processor, then cache and dataset
        // through the holders with huge pages wanted.
        RandomX::MemoryPool pool(threads, true, 0);
        RandomX::MemoryBlock::setPoolForTest(&pool);
        {
            auto start = Clock::now();
            RandomX::DatasetHolder holder(true, true);
            if (holder.dataset() == nullptr || holder.cacheHolder()->cache() == nullptr) {
                state.SkipWithError("no memory for cache and dataset");
                break;
            }
            const std::vector<uint8_t> seed = {'b', 'e', 'n', 'c', 'h'};
            holder.cacheHolder()->init(seed);
            state.counters["cache_s"] = secondsSince(start);
            start = Clock::now();
            holder.init(seed, threads);
            state.counters["dataset_s"] = secondsSince(start);

            // What the system really gave, not what was asked for.
            const void* dataset = holder.memory();
            state.counters["dataset_on_THP_%"] =
                100.0 * static_cast<double>(PageMemory::transparentBytes(dataset)) / RandomXDatasetSize;
            state.SetLabel(std::string("dataset on ") + PageMemory::describe(PageMemory::kindOf(dataset)) + ", pool on "
                           + PageMemory::describe(PageMemory::kindOf(pool.memory ? pool.memory->memory : nullptr)));

            state.counters["H/s_1_thread"] = hashRatePerWorker(holder, 1, softAes);
            state.counters["H/s_per_thread_N"] = hashRatePerWorker(holder, threads, softAes);
            state.counters["N"] = threads;
        }
        RandomX::MemoryBlock::setPoolForTest(nullptr);
    }
    PageMemory::setAllowed({});
}

} // namespace

BENCHMARK_CAPTURE(fullMode, ReservedHugePages, Kind::Reserved)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(fullMode, TransparentHugePages, Kind::Transparent)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(fullMode, SmallPages, Kind::Small)->Iterations(1)->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
