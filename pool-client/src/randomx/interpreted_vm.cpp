#include "randomx/interpreted_vm.h"

#include <xmmintrin.h>

#include <cstring>
#include <utility>

#include "randomx/configuration.h"
#include "randomx/dataset.h"

namespace randomx {

namespace {

inline void xorLine(uint64_t (&r)[RegistersCount], const uint8_t* line)
{
    uint64_t words[RegistersCount];
    std::memcpy(words, line, sizeof(words));
    for (int i = 0; i < RegistersCount; ++i)
        r[i] ^= words[i];
}

} // namespace

template <bool softAes> void InterpretedVm<softAes>::setDataset(randomx_dataset* set)
{
    this->dataset = set;
    this->mem.memory = set->memory;
}

template <bool softAes> void InterpretedVm<softAes>::runProgram(void* seed)
{
    this->generateProgram(seed);
    this->prepareProgram();
    execute();
}

template <bool softAes> void InterpretedVm<softAes>::readDatasetItem(uint32_t address, uint64_t (&r)[RegistersCount])
{
    xorLine(r, this->mem.memory + address);
}

template <bool softAes> void InterpretedVm<softAes>::prefetchDatasetItem(uint32_t address)
{
    _mm_prefetch(reinterpret_cast<const char*>(this->mem.memory + address), _MM_HINT_NTA);
}

template <bool softAes> void InterpretedVm<softAes>::execute()
{
    const Configuration& cfg = currentConfig;
    uint8_t* const pad = this->scratchpad;
    ProgramConfiguration& pc = this->config;
    RegisterFile native;
    std::memset(native.r, 0, sizeof(native.r));
    std::memcpy(native.a, this->reg.a, sizeof(native.a));
    nreg = &native;

    for (int32_t& usage : registerUsage)
        usage = -1;
    for (uint32_t i = 0; i < cfg.ProgramSize; ++i)
        compileInstruction(this->program(i), static_cast<int>(i), bytecode[i]);

    uint64_t(&r)[RegistersCount] = native.r;
    const __m128d mantissa = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(dynamicMantissaMask)));
    const __m128d eMask =
        _mm_castsi128_pd(_mm_set_epi64x(static_cast<int64_t>(pc.eMask[1]), static_cast<int64_t>(pc.eMask[0])));
    const int programSize = static_cast<int>(cfg.ProgramSize);
    uint32_t spAddr0 = this->mem.mx;
    uint32_t spAddr1 = this->mem.ma;

    for (uint32_t ic = cfg.ProgramIterations; ic > 0; --ic) {
        const uint64_t spMix = r[pc.readReg0] ^ r[pc.readReg1];
        spAddr0 = (spAddr0 ^ static_cast<uint32_t>(spMix)) & cfg.ScratchpadL3Mask64;
        spAddr1 = (spAddr1 ^ static_cast<uint32_t>(spMix >> 32)) & cfg.ScratchpadL3Mask64;

        xorLine(r, pad + spAddr0);
        const uint8_t* fLine = pad + spAddr1;
        for (int i = 0; i < 4; ++i) {
            _mm_store_pd(&native.f[i].lo, loadIntegerPair(fLine + 8 * i));
            const __m128d e = loadIntegerPair(fLine + 32 + 8 * i);
            _mm_store_pd(&native.e[i].lo, _mm_or_pd(_mm_and_pd(e, mantissa), eMask));
        }

        for (int ip = 0; ip < programSize; ++ip)
            executeInstruction(bytecode[ip], ip, pad, pc);

        this->mem.mx ^= static_cast<uint32_t>(r[pc.readReg2] ^ r[pc.readReg3]);
        this->mem.mx &= cfg.CacheLineAlignMask;
        prefetchDatasetItem(static_cast<uint32_t>(this->datasetOffset + this->mem.mx));
        readDatasetItem(static_cast<uint32_t>(this->datasetOffset + this->mem.ma), r);
        std::swap(this->mem.mx, this->mem.ma);

        std::memcpy(pad + spAddr1, r, sizeof(r));
        for (int i = 0; i < 4; ++i) {
            const __m128d f = _mm_xor_pd(_mm_load_pd(&native.f[i].lo), _mm_load_pd(&native.e[i].lo));
            _mm_store_pd(&native.f[i].lo, f);
            _mm_store_pd(reinterpret_cast<double*>(pad + spAddr0 + 16 * i), f);
        }
        spAddr0 = 0;
        spAddr1 = 0;
    }

    std::memcpy(this->reg.r, native.r, sizeof(native.r));
    std::memcpy(this->reg.f, native.f, sizeof(native.f));
    std::memcpy(this->reg.e, native.e, sizeof(native.e));
}

template <bool softAes> void InterpretedLightVm<softAes>::setCache(randomx_cache* c)
{
    this->cache = c;
    this->mem.memory = c->memory;
}

template <bool softAes>
void InterpretedLightVm<softAes>::readDatasetItem(uint32_t address, uint64_t (&r)[RegistersCount])
{
    alignas(64) uint8_t item[64];
    computeDatasetItem(this->cache, item, address / 64);
    xorLine(r, item);
}

template class InterpretedVm<true>;
template class InterpretedVm<false>;
template class InterpretedLightVm<true>;
template class InterpretedLightVm<false>;

} // namespace randomx
