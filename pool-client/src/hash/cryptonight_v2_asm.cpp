#include "hash/cryptonight_v2_asm.h"

#include "hash/keccak.h"

namespace CryptoNight {

namespace {

template <void (*Loop)(Context*)>
void hashV2Asm(const uint8_t* input, size_t size, uint8_t* output, Context* ctx)
{
    keccak(input, static_cast<int>(size), ctx->state, kStateSize);
    explodeScratchpad(ctx->state, ctx->scratchpad, kScratchpad2M);
    Loop(ctx);
    implodeScratchpad(ctx->scratchpad, ctx->state, kScratchpad2M);
    keccakf(reinterpret_cast<uint64_t*>(ctx->state), 24);
    finalHash(ctx->state, output);
}

} // namespace

void hashV2AsmIntel(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t)
{
    hashV2Asm<v2MainLoopIntel>(input, size, output, ctx);
}

void hashV2AsmAmd(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t)
{
    hashV2Asm<v2MainLoopAmd>(input, size, output, ctx);
}

} // namespace CryptoNight
