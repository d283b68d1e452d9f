#pragma once

#include <cstddef>
#include <cstdint>

#include "randomx/program.h"
#include "randomx/randomx.h"

// The machine interface that the programming interface hands out. Machines are allocated
// 64-byte aligned and zeroed by randomx_vm_create and go back through randomx::alignedFree.
class randomx_vm
{
public:
    virtual ~randomx_vm() = default;
    virtual void setScratchpad(uint8_t* scratchpad) = 0;
    // AesHash1R of the scratchpad over a0-a3, then BLAKE2b of the register file.
    virtual void writeResult(void* out, size_t outSize) = 0;
    virtual void setDataset(randomx_dataset* dataset) = 0;
    virtual void setCache(randomx_cache* cache) = 0;
    // Fills the scratchpad from the 64-byte seed and leaves the generator's final state in it.
    virtual void fillScratchpad(void* seed) = 0;
    virtual void runProgram(void* seed) = 0;

    static void operator delete(void* ptr);

    // Round to nearest, exceptions masked, flush-to-zero and denormals-are-zero.
    void resetRounding();
    const randomx::RegisterFile& registerFile() const { return reg; }

protected:
    // Per-program values from the program's entropy words.
    void prepareProgram();

    alignas(64) randomx::Program program;
    randomx::RegisterFile reg;
    randomx::ProgramConfiguration config;
    randomx::MemoryRegisters mem;
    uint8_t* scratchpad = nullptr;
    union {
        randomx_cache* cache;
        randomx_dataset* dataset;
        void* cacheOrDataset = nullptr;
    };
    uint64_t datasetOffset = 0;
};

namespace randomx {

// Scratchpad set-up, result and scratchpad fill, in the AES form of the class.
template <bool softAes> class VmBase : public randomx_vm
{
public:
    void setScratchpad(uint8_t* scratchpad) override;
    void writeResult(void* out, size_t outSize) override;
    void setDataset(randomx_dataset*) override { }
    void setCache(randomx_cache*) override { }
    void fillScratchpad(void* seed) override;

protected:
    // Writes the program for this seed into the program buffer; the seed is not changed.
    void generateProgram(void* seed);
};

} // namespace randomx
