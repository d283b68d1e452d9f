#include "randomx/compiled_vm.h"

#include "randomx/configuration.h"
#include "randomx/dataset.h"

namespace randomx {

template <bool softAes> void CompiledVm<softAes>::setDataset(randomx_dataset* set)
{
    this->dataset = set;
}

template <bool softAes> void CompiledVm<softAes>::runProgram(void* seed)
{
    this->generateProgram(seed);
    this->prepareProgram();
    jit.generateProgram(this->program, this->config);
    this->mem.memory = this->dataset->memory + this->datasetOffset;
    runCompiled();
}

template <bool softAes> void CompiledVm<softAes>::runCompiled()
{
    jit.getProgramFunc()(&this->reg, &this->mem, this->scratchpad, currentConfig.ProgramIterations);
}

template <bool softAes> void CompiledLightVm<softAes>::setCache(randomx_cache* c)
{
    this->cache = c;
    this->mem.memory = c->memory;
    this->jit.generateSuperscalarHash(c->programs, c->reciprocalCache);
}

template <bool softAes> void CompiledLightVm<softAes>::runProgram(void* seed)
{
    this->generateProgram(seed);
    this->prepareProgram();
    this->jit.generateProgramLight(this->program, this->config, static_cast<uint32_t>(this->datasetOffset));
    this->runCompiled();
}

template class CompiledVm<true>;
template class CompiledVm<false>;
template class CompiledLightVm<true>;
template class CompiledLightVm<false>;

} // namespace randomx
