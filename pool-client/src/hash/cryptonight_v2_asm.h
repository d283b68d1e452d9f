#pragma once

#include <cstddef>
#include <cstdint>

#include "hash/CryptoNight.h"

namespace CryptoNight {

// Hand-written variant-2 main loops, scheduled for Intel and for AMD cores (System V calls).
// They run all iterations on the context's exploded scratchpad, set their own SSE rounding mode
// and give the caller's SSE control register back unchanged.
void v2MainLoopIntel(Context* ctx) __asm__("cryptonight_v2_main_loop_intel");
void v2MainLoopAmd(Context* ctx) __asm__("cryptonight_v2_main_loop_amd");

// Variant-2 hashes around those loops (CryptoNight::HashFn); they need the AES instructions.
void hashV2AsmIntel(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashV2AsmAmd(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);

} // namespace CryptoNight
