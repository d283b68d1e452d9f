#pragma once

#include "hash/CryptoNight.h"
#include "hash/cryptonight_loops.h"

namespace CryptoNight {
namespace detail {
namespace {

// The 2 MiB CryptoNight pipeline around a main loop that is not one of the portable templates
// (hand-written, generated or interpreted): absorb, explode, loop(ctx), implode, permute, final.
template <bool SoftAes, class Loop>
inline void hashAroundLoop(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, Loop&& loop)
{
    keccak(input, static_cast<int>(size), ctx->state, kStateSize);
    if constexpr (SoftAes) {
        explodeScratchpadSoftAes(ctx->state, ctx->scratchpad, kScratchpad2M);
    } else {
        explodeScratchpad(ctx->state, ctx->scratchpad, kScratchpad2M);
    }
    loop(ctx);
    if constexpr (SoftAes) {
        implodeScratchpadSoftAes(ctx->scratchpad, ctx->state, kScratchpad2M);
    } else {
        implodeScratchpad(ctx->scratchpad, ctx->state, kScratchpad2M);
    }
    permuteState(ctx->state);
    finalHash(ctx->state, output);
}

} // namespace
} // namespace detail
} // namespace CryptoNight
