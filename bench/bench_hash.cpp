// Hashes per second of one thread for each CryptoNight variant, hardware and software AES; and
// variant 2 once more on a scratchpad from the miners' own allocator.

#include <benchmark/benchmark.h>

#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <sys/mman.h>

#include "Mem.h"
#include "hash/CpuFeatures.h"
#include "hash/CryptoNight.h"

namespace {

constexpr size_t kHugePage = 2 * 1024 * 1024;

struct Scratch
{
    // minerMemory: the scratchpad comes from the miners' own allocator instead of the
    // benchmark's own transparent huge pages.
    explicit Scratch(bool minerMemory)
        : ctx(new CryptoNight::Context[2]())
    {
        if (minerMemory) {
            handle = mem.allocate(2 * CryptoNight::kScratchpad2M);
            pad = static_cast<uint8_t*>(handle.address());
        } else {
            pad = static_cast<uint8_t*>(std::aligned_alloc(kHugePage, 2 * CryptoNight::kScratchpad2M));
            owned.reset(pad);
            // Random 16-byte accesses over 4 KiB pages would mostly measure TLB misses.
            madvise(pad, 2 * CryptoNight::kScratchpad2M, MADV_HUGEPAGE);
        }
        std::memset(pad, 0, 2 * CryptoNight::kScratchpad2M);
        ctx[0].scratchpad = pad;
        ctx[1].scratchpad = pad + CryptoNight::kScratchpad1M; // the double hash's second half
    }

    struct Free
    {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    Mem mem;
    MemHandle handle;
    std::unique_ptr<uint8_t, Free> owned;
    uint8_t* pad = nullptr;
    std::unique_ptr<CryptoNight::Context[]> ctx;
};

// hashesPerCall: 2 for the Lite double hash, which writes two results per call.
void runHashIn(benchmark::State& state, CryptoNight::HashFn fn, bool hardware, int hashesPerCall, bool minerMemory)
{
    if (hardware && !CpuFeatures::host().hasHardwareAes()) {
        state.SkipWithError("no AES instructions on this processor");
        return;
    }
    const int rounding = std::fegetround();
    Scratch scratch(minerMemory);
    uint8_t blob[2 * 76] = {};
    uint8_t out[64];
    uint32_t nonce = 0;
    for (auto _ : state) {
        std::memcpy(blob + 39, &nonce, 4);
        std::memcpy(blob + 76 + 39, &nonce, 4);
        ++nonce;
        fn(blob, 76, out, scratch.ctx.get(), 0);
        benchmark::DoNotOptimize(out);
    }
    std::fesetround(rounding);
    state.counters["hashes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * hashesPerCall, benchmark::Counter::kIsRate);
}

void runHash(benchmark::State& state, CryptoNight::HashFn fn, bool hardware, int hashesPerCall)
{
    runHashIn(state, fn, hardware, hashesPerCall, false);
}

// The same hash on the scratchpad a miner's worker gets.
void runHashInMinerMemory(benchmark::State& state, CryptoNight::HashFn fn, bool hardware, int hashesPerCall)
{
    runHashIn(state, fn, hardware, hashesPerCall, true);
}

} // namespace

BENCHMARK_CAPTURE(runHash, V0 / HardwareAes, CryptoNight::hashV0, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHash, V0 / SoftwareAes, CryptoNight::hashV0SoftAes, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHash, V1 / HardwareAes, CryptoNight::hashV1, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHash, V1 / SoftwareAes, CryptoNight::hashV1SoftAes, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHash, V2 / HardwareAes, CryptoNight::hashV2, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHashInMinerMemory, V2 / HardwareAes, CryptoNight::hashV2, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHash, V2 / SoftwareAes, CryptoNight::hashV2SoftAes, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHash, Lite / HardwareAes, CryptoNight::hashLite, true, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHash, Lite / SoftwareAes, CryptoNight::hashLiteSoftAes, false, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHash, LiteDouble / HardwareAes, CryptoNight::hashLiteDouble, true, 2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runHash, LiteDouble / SoftwareAes, CryptoNight::hashLiteDoubleSoftAes, false, 2)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
