#include "hash/cryptonight_r.h"
#include "hash/keccak.h"

namespace CryptoNight {

namespace {

bool needsProgram(const Context* ctx, uint64_t height)
{
    return ctx->generatedCodeVariant != kCryptonightRVariant || ctx->generatedCodeHeight != height;
}

template <size_t (*Compile)(const RandomMathInstruction*, void*)>
void prepareProgram(Context* ctx, uint64_t height)
{
    if (needsProgram(ctx, height)) {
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
    keccak(input, static_cast<int>(size), ctx->state, kStateSize);
    explodeScratchpad(ctx->state, ctx->scratchpad, kScratchpad2M);
    runGeneratedLoop(ctx);
    implodeScratchpad(ctx->scratchpad, ctx->state, kScratchpad2M);
    keccakf(reinterpret_cast<uint64_t*>(ctx->state), 24);
    finalHash(ctx->state, output);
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
    keccak(input, static_cast<int>(size), ctx->state, kStateSize);
    explodeScratchpadSoftAes(ctx->state, ctx->scratchpad, kScratchpad2M);
    prepareProgram<compileRandomMathSoftAes>(ctx, height);
    ctx->softAesTable = softAesTables;
    runGeneratedLoop(ctx);
    implodeScratchpadSoftAes(ctx->scratchpad, ctx->state, kScratchpad2M);
    keccakf(reinterpret_cast<uint64_t*>(ctx->state), 24);
    finalHash(ctx->state, output);
}

} // namespace CryptoNight
