// Equihash (200,9) solutions per second of one thread for each form of the processor solver,
// and the BLAKE2b compression forms.

#include <benchmark/benchmark.h>

#include <cstdint>

#include "hash/CpuFeatures.h"
#include "hash/blake2b.h"
#include "hash/equihash/EquihashCpuSolver.h"

namespace {

using Equihash::EquihashCpuSolver;

void solve(benchmark::State& state, EquihashCpuSolver::Form form)
{
    if (!EquihashCpuSolver::formSupported(form)) {
        state.SkipWithError("form not supported on this processor");
        return;
    }
    EquihashCpuSolver solver(form);
    uint8_t header[Equihash::kHeaderSize];
    for (size_t i = 0; i < sizeof(header); ++i)
        header[i] = static_cast<uint8_t>(i * 31 + 7);
    solver.prepare(header);
    uint32_t nonce = 0;
    uint64_t solutions = 0;
    for (auto _ : state)
        solutions += solver.solve(header, nonce++);
    state.counters["solutions/s"] = benchmark::Counter(static_cast<double>(solutions), benchmark::Counter::kIsRate);
    state.counters["solutions/nonce"] = static_cast<double>(solutions) / static_cast<double>(state.iterations());
}

void compress(benchmark::State& state, blake2b_compress_fn fn, bool needsSse41)
{
    if (needsSse41 && !CpuFeatures::host().hasSse41()) {
        state.SkipWithError("no SSE4.1 on this processor");
        return;
    }
    blake2b_small_state s;
    blake2b_init(&s, 64);
    uint8_t block[128] = {};
    for (auto _ : state) {
        fn(&s, block);
        benchmark::DoNotOptimize(s.h);
    }
    state.counters["compressions/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

// Solutions per nonce vary (about two on average), so each form runs for a while.
BENCHMARK_CAPTURE(solve, avx, EquihashCpuSolver::Form::Avx)->Unit(benchmark::kMillisecond)->MinTime(10.0);
BENCHMARK_CAPTURE(solve, portable, EquihashCpuSolver::Form::Portable)->Unit(benchmark::kMillisecond)->MinTime(10.0);
BENCHMARK_CAPTURE(compress, portable, blake2b_compress_portable, false);
BENCHMARK_CAPTURE(compress, sse41, blake2b_compress_sse41, true);

BENCHMARK_MAIN();
