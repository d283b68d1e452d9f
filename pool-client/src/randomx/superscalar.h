#pragma once

#include <cstdint>
#include <vector>

#include "randomx/instruction.h"

// SuperscalarHash: the program generator that simulates the reference processor, and the
// interpreter that runs its programs on eight 64-bit registers.
namespace randomx {

class Blake2Stream;

// The opcode byte of a superscalar instruction.
enum class SuperscalarInstructionType : int {
    ISUB_R = 0,
    IXOR_R = 1,
    IADD_RS = 2,
    IMUL_R = 3,
    IROR_C = 4,
    IADD_C7 = 5,
    IXOR_C7 = 6,
    IADD_C8 = 7,
    IXOR_C8 = 8,
    IADD_C9 = 9,
    IXOR_C9 = 10,
    IMULH_R = 11,
    ISMULH_R = 12,
    IMUL_RCP = 13,
    COUNT = 14,
    INVALID = -1,
};

// Room for a target latency of up to 256 cycles.
constexpr int SuperscalarMaxSize = 3 * 256 + 2;

struct SuperscalarProgram
{
    Instruction instructions[SuperscalarMaxSize];
    uint32_t size;
    int32_t addressRegister;
    // Statistics of the generator; nothing reads them.
    double ipc;
    int32_t codeSize;
    int32_t macroOps;
    int32_t decodeCycles;
    int32_t cpuLatency;
    int32_t asicLatency;
    int32_t mulCount;
    int32_t cpuLatencies[8];
    int32_t asicLatencies[8];
};

// Execution ports of the reference processor, as a bit set.
enum ExecutionPort : int { PortNone = 0, P0 = 1, P1 = 2, P5 = 4, P01 = P0 | P1, P05 = P0 | P5, P015 = P0 | P1 | P5 };

struct MacroOpInfo
{
    const char* name;
    int32_t size;
    int32_t latency;
    int32_t uop1;
    int32_t uop2;
    bool dependent;
};

struct SuperscalarInstrInfo
{
    const char* name;
    int32_t type; // SuperscalarInstructionType, -1 for "NOP"
    std::vector<MacroOpInfo> ops;
    int32_t latency;
    int32_t resultOp;
    int32_t dstOp;
    int32_t srcOp; // -1 without a source register
};

struct DecoderConfig
{
    const char* name;
    int32_t index;
    std::vector<int32_t> slotSizes;
    int32_t slotCount;
};

// The descriptor of a type ("NOP" for INVALID).
const SuperscalarInstrInfo& superscalarInstrInfo(SuperscalarInstructionType type);

// Generates one program with the target latency of the parameter set in force.
void buildSuperscalarProgram(SuperscalarProgram& program, Blake2Stream& stream);

// Runs the program on r[0..7]. IMUL_RCP takes reciprocals[imm32], or computes the reciprocal of
// imm32 when there is no table.
void runSuperscalarProgram(uint64_t (&r)[8], const SuperscalarProgram& program, const uint64_t* reciprocals);

} // namespace randomx
