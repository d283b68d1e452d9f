#pragma once

#include "randomx/virtual_machine.h"
#include "randomx/x86_jit.h"

namespace randomx {

// Full dataset, programs compiled to x86-64 code in the machine's own buffer.
template <bool softAes> class CompiledVm : public VmBase<softAes>
{
public:
    void setDataset(randomx_dataset* dataset) override;
    void runProgram(void* seed) override;

protected:
    void runCompiled();

    X86Jit jit;
};

// Light mode: the compiled loop calls the cache's superscalar programs, compiled into the
// machine's buffer when the cache is set.
template <bool softAes> class CompiledLightVm : public CompiledVm<softAes>
{
public:
    void setDataset(randomx_dataset*) override { }
    void setCache(randomx_cache* cache) override;
    void runProgram(void* seed) override;
};

} // namespace randomx
