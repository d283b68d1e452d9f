#pragma once

#include "randomx/bytecode_machine.h"
#include "randomx/virtual_machine.h"

namespace randomx {

// Full dataset, bytecode interpreter.
template <bool softAes> class InterpretedVm : public VmBase<softAes>, public BytecodeMachine
{
public:
    void setDataset(randomx_dataset* dataset) override;
    void runProgram(void* seed) override;

    // XORs the dataset line at address into r0-r7.
    virtual void readDatasetItem(uint32_t address, uint64_t (&r)[RegistersCount]);
    virtual void prefetchDatasetItem(uint32_t address);

private:
    void execute();
};

// Light mode: every dataset item is computed from the cache.
template <bool softAes> class InterpretedLightVm : public InterpretedVm<softAes>
{
public:
    void setDataset(randomx_dataset*) override { }
    void setCache(randomx_cache* cache) override;
    void readDatasetItem(uint32_t address, uint64_t (&r)[RegistersCount]) override;
    void prefetchDatasetItem(uint32_t) override { }
};

} // namespace randomx
