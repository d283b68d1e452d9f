#pragma once

#include <cstdint>

namespace randomx {

constexpr int RegistersCount = 8;
// lea cannot take r13 as a base without a displacement, so IADD_RS into r5 carries one.
constexpr int RegisterNeedsDisplacement = 5;

// One 8-byte instruction of a RandomX program or of a superscalar program.
struct Instruction
{
    uint8_t opcode;
    uint8_t dst;
    uint8_t src;
    uint8_t mod;
    uint32_t imm32;
};
static_assert(sizeof(Instruction) == 8, "programs are read as 8-byte words");

} // namespace randomx
