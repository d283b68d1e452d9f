// How long a thread that grows its heap (as the window's does through brk) waits while another
// maps a RandomX dataset's worth of reserved huge pages: populated in slices, or all at once by
// the kernel under the memory-map lock. Needs 1040 free reserved pages
// (echo 1040 > /proc/sys/vm/nr_hugepages as root); skipped without them.
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "hash/PageMemory.h"

namespace {

constexpr size_t DatasetBytes = 2080ull << 20;

void* mapAllAtOnce(size_t size)
{
    return mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE | MAP_HUGETLB, -1, 0);
}

void runHeapGrowth(benchmark::State& state, void* (*map)(size_t))
{
    if (PageMemory::reservedPagesFree() < DatasetBytes / PageMemory::HugePageSize) {
        state.SkipWithError("too few free reserved huge pages");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        std::atomic<bool> mapped{false};
        void* memory = MAP_FAILED;
        std::thread mapper([&] {
            memory = map(DatasetBytes);
            mapped = true;
        });
        while (!mapped.load()) {
            const auto start = std::chrono::steady_clock::now();
            auto* grown = static_cast<volatile char*>(sbrk(1 << 20));
            grown[0] = 1;
            sbrk(-(1 << 20));
            worst = std::max(worst, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        mapper.join();
        if (memory == MAP_FAILED) {
            state.SkipWithError("the mapping failed");
            return;
        }
        munmap(memory, DatasetBytes);
    }
    state.counters["worst_heap_growth_ms"] = worst * 1000;
}

void BM_HeapGrowthWhilePopulatingInSlices(benchmark::State& state)
{
    runHeapGrowth(state, PageMemory::mapReserved);
}

void BM_HeapGrowthWhilePopulatingAllAtOnce(benchmark::State& state)
{
    runHeapGrowth(state, mapAllAtOnce);
}

} // namespace

BENCHMARK(BM_HeapGrowthWhilePopulatingInSlices)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HeapGrowthWhilePopulatingAllAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
