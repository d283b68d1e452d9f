#include "randomx/virtual_machine.h"

#include <xmmintrin.h>

#include <cstring>
#include <stdexcept>

#include "randomx/aes_hash.h"
#include "randomx/allocation.h"
#include "randomx/blake2b.h"
#include "randomx/configuration.h"

namespace {

// A value in [1, 2^32): the top five bits of the word are the exponent, the low 52 the fraction.
double smallPositiveFloat(uint64_t word)
{
    constexpr uint64_t mantissaMask = (uint64_t(1) << 52) - 1;
    const uint64_t exponent = ((word >> 59) + 1023) & 0x7FF;
    const uint64_t bits = (exponent << 52) | (word & mantissaMask);
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Fraction bits 0-21 from the word, exponent 0b11 followed by the word's top four bits.
uint64_t floatMask(uint64_t word)
{
    constexpr uint64_t mask22 = (uint64_t(1) << 22) - 1;
    return (word & mask22) | 0x3000000000000000 | ((word >> 60) << 56);
}

} // namespace

void randomx_vm::operator delete(void* ptr)
{
    randomx::alignedFree(ptr, 0);
}

void randomx_vm::resetRounding()
{
    _mm_setcsr(randomx::mxcsrDefault);
}

void randomx_vm::prepareProgram()
{
    const randomx::Configuration& cfg = randomx::currentConfig;
    for (int i = 0; i < 4; ++i) {
        reg.a[i].lo = smallPositiveFloat(program.getEntropy(2 * i));
        reg.a[i].hi = smallPositiveFloat(program.getEntropy(2 * i + 1));
    }
    mem.ma = static_cast<uint32_t>(program.getEntropy(8) & cfg.CacheLineAlignMask);
    mem.mx = static_cast<uint32_t>(program.getEntropy(10));
    const uint64_t selector = program.getEntropy(12);
    config.readReg0 = 0 + (selector & 1);
    config.readReg1 = 2 + ((selector >> 1) & 1);
    config.readReg2 = 4 + ((selector >> 2) & 1);
    config.readReg3 = 6 + ((selector >> 3) & 1);
    datasetOffset = (program.getEntropy(13) % (cfg.DatasetExtraItems + 1)) * 64;
    config.eMask[0] = floatMask(program.getEntropy(14));
    config.eMask[1] = floatMask(program.getEntropy(15));
}

namespace randomx {

template <bool softAes> void VmBase<softAes>::setScratchpad(uint8_t* pad)
{
    if (cacheOrDataset == nullptr)
        throw std::invalid_argument("Cache/Dataset not set");
    scratchpad = pad;
}

template <bool softAes> void VmBase<softAes>::writeResult(void* out, size_t outSize)
{
    hashAes1Rx4<softAes>(scratchpad, currentConfig.ScratchpadL3, &reg.a);
    blake2b(out, outSize, &reg, sizeof(reg), nullptr, 0);
}

template <bool softAes> void VmBase<softAes>::fillScratchpad(void* seed)
{
    fillAes1Rx4<softAes>(seed, currentConfig.ScratchpadL3, scratchpad);
}

template <bool softAes> void VmBase<softAes>::generateProgram(void* seed)
{
    fillAes4Rx4<softAes>(seed, sizeof(program.entropy) + 8 * currentConfig.ProgramSize, &program);
}

template class VmBase<true>;
template class VmBase<false>;

} // namespace randomx
