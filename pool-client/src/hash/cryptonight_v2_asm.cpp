#include "hash/cryptonight_v2_asm.h"

#include "hash/cryptonight_asm_pipeline.h"

namespace CryptoNight {

void hashV2AsmIntel(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t)
{
    detail::hashAroundLoop<false>(input, size, output, ctx, v2MainLoopIntel);
}

void hashV2AsmAmd(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t)
{
    detail::hashAroundLoop<false>(input, size, output, ctx, v2MainLoopAmd);
}

} // namespace CryptoNight
