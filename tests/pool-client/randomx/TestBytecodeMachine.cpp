// The bytecode machine's compilation rules: operands, masks, no-operation forms and branch
// targets.

#include <gtest/gtest.h>

#include <cstring>

#include "randomx/arithmetic.h"
#include "randomx/bytecode_machine.h"
#include "randomx/configuration.h"

namespace {

using randomx::BytecodeEntry;
using randomx::BytecodeType;
using randomx::Instruction;
using randomx::InstructionKind;

class Machine : public randomx::BytecodeMachine
{
public:
    Machine()
    {
        std::memset(&registers, 0, sizeof(registers));
        nreg = &registers;
        for (int32_t& usage : registerUsage)
            usage = -1;
    }

    // Entries may point at themselves, so they stay in the machine.
    BytecodeEntry& compile(const Instruction& instr, int i)
    {
        BytecodeEntry& entry = bytecode[i];
        entry = BytecodeEntry{};
        compileInstruction(instr, i, entry);
        return entry;
    }

    int32_t usage(int reg) const { return registerUsage[reg]; }

    randomx::RegisterFile registers;
};

class BytecodeMachine : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { randomx::applyConfigRandomX(); }

    static uint8_t opcodeOf(InstructionKind kind)
    {
        const int k = static_cast<int>(kind);
        return static_cast<uint8_t>(k == 0 ? 0 : randomx::currentConfig.FrequencyCeilings[k - 1]);
    }

    Machine machine;
};

TEST_F(BytecodeMachine, ReciprocalOfZeroOrAPowerOfTwoIsNoOperation)
{
    for (const uint32_t imm : {0u, 1u, 2u, 64u, 0x80000000u}) {
        const BytecodeEntry& entry = machine.compile({opcodeOf(InstructionKind::IMUL_RCP), 2, 5, 0, imm}, 4);
        EXPECT_EQ(BytecodeType::NOP, entry.type) << imm;
        EXPECT_EQ(-1, machine.usage(2)) << "nothing recorded for " << imm;
    }
    const BytecodeEntry& entry = machine.compile({opcodeOf(InstructionKind::IMUL_RCP), 2, 5, 0, 3}, 4);
    EXPECT_EQ(BytecodeType::IMUL_R, entry.type);
    EXPECT_EQ(0xAAAAAAAAAAAAAAAAu, entry.imm);
    EXPECT_EQ(&entry.imm, entry.isrc) << "multiplies by its own immediate";
    EXPECT_EQ(4, machine.usage(2));
}

TEST_F(BytecodeMachine, SwapOfARegisterWithItselfIsNoOperation)
{
    EXPECT_EQ(BytecodeType::NOP, machine.compile({opcodeOf(InstructionKind::ISWAP_R), 3, 3, 0, 0}, 1).type);
    EXPECT_EQ(-1, machine.usage(3));
    EXPECT_EQ(BytecodeType::ISWAP_R, machine.compile({opcodeOf(InstructionKind::ISWAP_R), 3, 6, 0, 0}, 2).type);
    EXPECT_EQ(2, machine.usage(3));
    EXPECT_EQ(2, machine.usage(6));
}

// Level 1 when mod & 3 is not 0, else level 2; src = dst reads the whole scratchpad at the
// immediate; ISTORE writes to the whole scratchpad from mod 224 on.
TEST_F(BytecodeMachine, MemoryOperandMasks)
{
    const auto& cfg = randomx::currentConfig;
    struct Case
    {
        InstructionKind kind;
        uint8_t dst, src, mod;
        uint32_t mask;
    };
    const Case cases[] = {
        {InstructionKind::IADD_M, 1, 2, 0x01, cfg.ScratchpadL1Mask},
        {InstructionKind::IADD_M, 1, 2, 0x04, cfg.ScratchpadL2Mask},
        {InstructionKind::IXOR_M, 1, 1, 0x01, cfg.ScratchpadL3Mask},
        {InstructionKind::FDIV_M, 1, 1, 0x02, cfg.ScratchpadL1Mask},
        {InstructionKind::ISTORE, 1, 2, 223, cfg.ScratchpadL1Mask},
        {InstructionKind::ISTORE, 1, 2, 0xD0, cfg.ScratchpadL2Mask},
        {InstructionKind::ISTORE, 1, 2, 224, cfg.ScratchpadL3Mask},
    };
    for (const Case& c : cases) {
        const BytecodeEntry& entry = machine.compile({opcodeOf(c.kind), c.dst, c.src, c.mod, 8}, 0);
        EXPECT_EQ(c.mask, entry.memoryMask) << static_cast<int>(c.kind) << " mod " << int(c.mod);
    }
    const BytecodeEntry& same = machine.compile({opcodeOf(InstructionKind::IADD_M), 1, 1, 0, 8}, 0);
    EXPECT_EQ(0u, *same.isrc) << "src = dst addresses by the immediate alone";
}

// Before any write the target is -1 (execution resumes at entry 0); after a CBRANCH at k with
// no later write of the register it is k.
TEST_F(BytecodeMachine, BranchTargets)
{
    const uint8_t cbranch = opcodeOf(InstructionKind::CBRANCH);
    const BytecodeEntry& first = machine.compile({cbranch, 5, 0, 0x30, 0}, 0);
    EXPECT_EQ(-1, first.target);
    // mod.cond 3 + JumpOffset 8: bit 11 set, bit 10 cleared, condition bits 11..18.
    EXPECT_EQ(uint64_t(1) << 11, first.imm);
    EXPECT_EQ(255u << 11, first.memoryMask);

    const BytecodeEntry& second = machine.compile({cbranch, 5, 0, 0, 0xFFFFFFFF}, 3);
    EXPECT_EQ(0, second.target);
    EXPECT_EQ(~(uint64_t(1) << 7), second.imm) << "sign-extended, bit 8 kept, bit 7 cleared";
    machine.compile({opcodeOf(InstructionKind::ISUB_R), 2, 1, 0, 0}, 4);
    EXPECT_EQ(4, machine.compile({cbranch, 2, 0, 0, 0}, 6).target) << "after the write at 4";
    EXPECT_EQ(6, machine.compile({cbranch, 5, 0, 0, 0}, 7).target) << "after the CBRANCH at 6";
}

TEST_F(BytecodeMachine, TakenBranchResumesAfterItsTarget)
{
    // r0 += cimm; with r0 = 0 and immediate 0 the condition bits hold 1 << 8 and the branch is
    // not taken; with r0 = -(1 << 8) they become zero and it is.
    BytecodeEntry& entry = machine.compile({opcodeOf(InstructionKind::CBRANCH), 0, 0, 0, 0}, 9);
    alignas(64) uint8_t scratchpad[64] = {};
    randomx::ProgramConfiguration config{};
    int pc = 9;
    randomx::BytecodeMachine::executeInstruction(entry, pc, scratchpad, config);
    EXPECT_EQ(9, pc);
    machine.registers.r[0] = ~uint64_t(0) << 8;
    randomx::BytecodeMachine::executeInstruction(entry, pc, scratchpad, config);
    EXPECT_EQ(-1, pc) << "the caller's increment then resumes at entry 0";
}

} // namespace
