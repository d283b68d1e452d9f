// Hashes per second on one thread: the generated CryptonightR loop against the interpreted one,
// and the hand-written variant-2 loops against the portable variant 2.

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "hash/CpuFeatures.h"
#include "hash/CryptoNight.h"
#include "hash/ThreadSignals.h"
#include "hash/cryptonight_r.h"
#include "hash/cryptonight_v2_asm.h"

namespace {

class BenchContext
{
public:
    BenchContext()
        : m_pad(static_cast<uint8_t*>(std::aligned_alloc(4096, CryptoNight::kScratchpad2M)))
        , m_code(CryptoNight::allocateCodeBuffer(CryptoNight::kCodeBufferSize))
    {
        std::memset(m_pad, 0, CryptoNight::kScratchpad2M);
        m_ctx.scratchpad = m_pad;
        m_ctx.generatedCode = m_code;
        m_ctx.generatedCodeVariant = CryptoNight::kCryptonightRVariant;
        m_ctx.generatedCodeHeight = CryptoNight::kNoGeneratedHeight;
    }
    ~BenchContext()
    {
        munmap(m_code, CryptoNight::kCodeBufferSize);
        std::free(m_pad);
    }
    CryptoNight::Context* get() { return &m_ctx; }

private:
    CryptoNight::Context m_ctx{};
    uint8_t* m_pad;
    void* m_code;
};

void runHash(benchmark::State& state, CryptoNight::HashFn fn, bool needsAes)
{
    if (needsAes && !CpuFeatures::host().hasHardwareAes()) {
        state.SkipWithError("processor lacks the AES instructions");
        return;
    }
    // The generated loops use the stack-pointer register for data.
    CryptoNight::blockAsyncSignals();
    BenchContext context;
    uint8_t input[76] = {};
    uint8_t output[32];
    uint32_t nonce = 0;
    for (auto _ : state) {
        std::memcpy(input + 39, &nonce, sizeof(nonce));
        ++nonce;
        fn(input, sizeof(input), output, context.get(), 1806260);
        benchmark::DoNotOptimize(output);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_CryptonightR_Interpreted(benchmark::State& state)
{
    runHash(state, CryptoNight::hashR, true);
}
void BM_CryptonightR_GeneratedIntel(benchmark::State& state)
{
    runHash(state, CryptoNight::hashRJitIntel, true);
}
void BM_CryptonightR_GeneratedAmd(benchmark::State& state)
{
    runHash(state, CryptoNight::hashRJitAmd, true);
}
void BM_CryptonightR_GeneratedSoftAes(benchmark::State& state)
{
    runHash(state, CryptoNight::hashRJitSoftAes, false);
}
// Variant 0 has neither division nor square root: the floor set by the two dependent scratchpad
// reads of every iteration, which all these loops share.
void BM_V0_MemoryFloor(benchmark::State& state)
{
    runHash(state, CryptoNight::hashV0, true);
}
void BM_V2_Portable(benchmark::State& state)
{
    runHash(state, CryptoNight::hashV2, true);
}
void BM_V2_AsmIntel(benchmark::State& state)
{
    runHash(state, CryptoNight::hashV2AsmIntel, true);
}
void BM_V2_AsmAmd(benchmark::State& state)
{
    runHash(state, CryptoNight::hashV2AsmAmd, true);
}

} // namespace

BENCHMARK(BM_CryptonightR_Interpreted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptonightR_GeneratedIntel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptonightR_GeneratedAmd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CryptonightR_GeneratedSoftAes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V0_MemoryFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2_Portable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2_AsmIntel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_V2_AsmAmd)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
