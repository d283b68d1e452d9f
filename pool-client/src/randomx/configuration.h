#pragma once

#include <cstdint>

#include "randomx/instruction.h"

namespace randomx {

class X86Jit;

// The RandomX instructions in the order of Frequencies; the bytecode types use the same numbers.
enum class InstructionKind : uint16_t {
    IADD_RS,
    IADD_M,
    ISUB_R,
    ISUB_M,
    IMUL_R,
    IMUL_M,
    IMULH_R,
    IMULH_M,
    ISMULH_R,
    ISMULH_M,
    IMUL_RCP,
    INEG_R,
    IXOR_R,
    IXOR_M,
    IROR_R,
    IROL_R,
    ISWAP_R,
    FSWAP_R,
    FADD_R,
    FADD_M,
    FSUB_R,
    FSUB_M,
    FSCAL_R,
    FMUL_R,
    FDIV_M,
    FSQRT_R,
    CBRANCH,
    CFROUND,
    ISTORE,
    NOP,
};
constexpr int InstructionKindCount = 30;

// Compiles one instruction (dst and src already reduced to 3 bits) with its program index.
using InstructionEmitter = void (X86Jit::*)(const Instruction&, int);

// Every tunable number of the RandomX core. Constructors set the base fields only; apply()
// derives the rest, patches the code areas and fills jitEmitters.
struct Configuration
{
    Configuration();

    void apply();

    uint32_t ArgonMemory; // KiB
    uint32_t ArgonIterations;
    uint32_t ArgonLanes;
    const char* ArgonSalt; // NUL-terminated
    uint32_t CacheAccesses;
    uint32_t SuperscalarLatency;

    uint32_t DatasetBaseSize;
    uint32_t DatasetExtraSize;

    uint32_t ScratchpadL1;
    uint32_t ScratchpadL2;
    uint32_t ScratchpadL3;

    uint32_t ProgramSize; // at most 512
    uint32_t ProgramIterations;
    uint32_t ProgramCount;

    uint32_t JumpBits;
    uint32_t JumpOffset;

    int32_t Frequencies[InstructionKindCount];

    alignas(16) uint8_t AesGeneratorKeys[8][16];

    // x86-64 code that the compiler copies into its output, with masks patched by apply().
    uint8_t CodeSuperscalarPrefetch[20];
    uint8_t CodeReadDataset[64];
    uint8_t CodeReadDatasetLightInit[68];
    uint8_t CodePrefetchScratchpad[32];

    // Derived by apply().
    uint32_t CacheLineAlignMask;
    uint32_t DatasetExtraItems;
    uint32_t ScratchpadL1Mask;
    uint32_t ScratchpadL1Mask16;
    uint32_t ScratchpadL2Mask;
    uint32_t ScratchpadL2Mask16;
    uint32_t ScratchpadL3Mask;
    uint32_t ScratchpadL3Mask64;
    uint32_t ConditionMask;
    int32_t FrequencyCeilings[InstructionKindCount];

    int32_t frequency(InstructionKind kind) const { return Frequencies[static_cast<int>(kind)]; }
    int32_t& frequency(InstructionKind kind) { return Frequencies[static_cast<int>(kind)]; }
};

struct ConfigurationWOW : Configuration
{
    ConfigurationWOW();
};

struct ConfigurationXL : Configuration
{
    ConfigurationXL();
};

struct ConfigurationARQ : Configuration
{
    ConfigurationARQ();
};

extern ConfigurationWOW configWOW;
extern ConfigurationXL configXL;
extern ConfigurationARQ configARQ;
extern Configuration configRandomX;
// The set every part of the core reads; written once, before the first cache, dataset or machine.
extern Configuration currentConfig;
// The set last copied into currentConfig; null until then.
extern Configuration* appliedConfig;
// One emitter per opcode byte, filled by apply() from the cumulative frequencies.
extern InstructionEmitter jitEmitters[256];

// Puts the RandomX set in force unless a set is in force already. Called by the RandomX miner
// before any cache, dataset or machine exists; later calls change nothing.
void applyConfigRandomX();

// Supplied by the x86-64 compiler.
// Its emitter of each instruction kind, InstructionKindCount entries in the order of Frequencies.
const InstructionEmitter* jitInstructionEmitters();

// The four code areas a parameter set carries. A function rather than data, so that the
// parameter sets built before main() never depend on another file's start-up order.
enum class ConfigCode { SuperscalarPrefetch, ReadDataset, ReadDatasetLightInit, PrefetchScratchpad };
struct CodeTemplate
{
    const uint8_t* code;
    uint32_t size;
};
CodeTemplate jitConfigCode(ConfigCode which);

// Where apply() writes its masks into the code areas: byte offsets of the 32-bit immediates of
// the masking instructions. The compiler's templates keep their immediates at these offsets.
constexpr uint32_t SuperscalarPrefetchMaskOffset = 3; // cache lines - 1
constexpr uint32_t ReadDatasetMaskOffsets[2] = {7, 23}; // DatasetBaseSize - 64
constexpr uint32_t ReadDatasetLightInitMaskOffset = 59; // DatasetBaseSize - 64
constexpr uint32_t PrefetchScratchpadMaskOffsets[2] = {4, 18}; // ScratchpadL3Mask64

} // namespace randomx
