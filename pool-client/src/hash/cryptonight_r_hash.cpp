#include "hash/cryptonight_asm_pipeline.h"
#include "hash/cryptonight_r.h"

namespace CryptoNight {

namespace {

// Each context caches one compiled program, keyed by variant and height.
template <size_t (*Compile)(const RandomMathInstruction*, void*)> void prepareProgram(Context* ctx, uint64_t height)
{
    if (ctx->generatedCodeVariant != kCryptonightRVariant || ctx->generatedCodeHeight != height) {
        RandomMathInstruction code[kRandomMathProgramCapacity];
        generateRandomMathR(code, height);
        Compile(code, ctx->generatedCode);
        ctx->generatedCodeVariant = kCryptonightRVariant;
        ctx->generatedCodeHeight = height;
    }
}

void runGeneratedLoop(Context* ctx)
{
    reinterpret_cast<GeneratedLoopFn>(ctx->generatedCode)(ctx);
}

void hashRJit(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height)
{
    prepareProgram<compileRandomMath>(ctx, height);
    detail::hashAroundLoop<false>(input, size, output, ctx, runGeneratedLoop);
}

} // namespace

void hashRJitIntel(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height)
{
    hashRJit(input, size, output, ctx, height);
}

void hashRJitAmd(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height)
{
    hashRJit(input, size, output, ctx, height);
}

void hashRJitSoftAes(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height)
{
    detail::hashAroundLoop<true>(input, size, output, ctx, [height](Context* c) {
        prepareProgram<compileRandomMathSoftAes>(c, height);
        c->softAesTable = softAesTables;
        runGeneratedLoop(c);
    });
}

} // namespace CryptoNight
