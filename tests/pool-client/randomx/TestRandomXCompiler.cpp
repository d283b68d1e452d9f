// The x86-64 compiler: the reciprocal routine against the published values, and the layout of
// the generated code (body size, branch targets, instruction lengths).

#include <gtest/gtest.h>

#include <cstring>

#include "RandomXVectors.h"
#include "randomx/configuration.h"
#include "randomx/program.h"
#include "randomx/x86_jit.h"

namespace {

using randomx::Instruction;
using randomx::InstructionKind;

class Compiler : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { randomx::applyConfigRandomX(); }

    // The first opcode byte of an instruction kind.
    static uint8_t opcodeOf(InstructionKind kind)
    {
        const int k = static_cast<int>(kind);
        return static_cast<uint8_t>(k == 0 ? 0 : randomx::currentConfig.FrequencyCeilings[k - 1]);
    }

    // A program of ProgramSize copies of one instruction.
    void fill(const Instruction& instr)
    {
        std::memset(&program, 0, sizeof(program));
        for (uint32_t i = 0; i < randomx::currentConfig.ProgramSize; ++i)
            program(i) = instr;
        config = {};
        config.readReg0 = 0;
        config.readReg1 = 2;
        config.readReg2 = 4;
        config.readReg3 = 6;
    }

    // Bytes of the body besides the instructions: loop load, dataset read, the two register
    // mixes, scratchpad prefetch, loop store, counter and the two jumps.
    static int32_t fixedBodySize()
    {
        return static_cast<int32_t>(randomx_program_loop_load_size + randomx_code_read_dataset_size + 6 + 6
                                    + randomx_code_prefetch_scratchpad_size + randomx_program_loop_store_size + 3 + 6
                                    + 5);
    }

    int32_t bodySize() const { return jit.getCodeOffset() - randomx::X86Jit::BodyOffset; }

    // The target offset of the rel32 jump whose displacement starts at code offset at.
    int32_t jumpTarget(int32_t at) const
    {
        int32_t rel;
        std::memcpy(&rel, jit.getCode() + at, 4);
        return at + 4 + rel;
    }

    randomx::X86Jit jit;
    randomx::Program program;
    randomx::ProgramConfiguration config;
};

TEST_F(Compiler, ReciprocalRoutineKnownAnswers)
{
    for (const auto& c : RandomXVectors::read("randomx.txt", "RECIPROCAL")) {
        const uint64_t divisor = std::stoull(c[0], nullptr, 0);
        const uint64_t expected = std::stoull(c[1], nullptr, 0);
        EXPECT_EQ(expected, randomx::reciprocalFast(divisor)) << c[0];
    }
}

// IMUL_RCP by 0 or a power of two is no operation: the loop is load, dataset access and store.
TEST_F(Compiler, PowerOfTwoReciprocalsLeaveAnEmptyBody)
{
    for (const uint32_t imm : {0u, 1u, 2u, 0x80000000u}) {
        fill({opcodeOf(InstructionKind::IMUL_RCP), 1, 2, 0, imm});
        jit.generateProgram(program, config);
        EXPECT_EQ(fixedBodySize(), bodySize()) << imm;
    }
    fill({opcodeOf(InstructionKind::IMUL_RCP), 1, 2, 0, 3});
    jit.generateProgram(program, config);
    EXPECT_EQ(fixedBodySize() + 256 * 14, bodySize()) << "mov rax, imm64 and imul for 3";
}

// A CBRANCH before any write of its register jumps to the first instruction of the body; a
// second CBRANCH jumps to just after the first.
TEST_F(Compiler, BranchTargetsAreTheCodeAfterTheLastWrite)
{
    fill({opcodeOf(InstructionKind::CBRANCH), 3, 0, 0, 0});
    jit.generateProgram(program, config);
    constexpr int32_t first = 256 + 112;
    ASSERT_EQ(first, randomx::X86Jit::BodyOffset + static_cast<int32_t>(randomx_program_loop_load_size));
    constexpr int32_t branchSize = 7 + 7 + 6;
    EXPECT_EQ(first, jumpTarget(first + 14 + 2));
    // The CBRANCH at index k counts as the last write of its predecessor, so it jumps to itself.
    EXPECT_EQ(first + branchSize, jumpTarget(first + branchSize + 14 + 2));
    EXPECT_EQ(first + 6 * branchSize, jumpTarget(first + 6 * branchSize + 14 + 2));

    // After a write of the register (ISUB_R r3, r1: 3 bytes) the target is the code after it.
    program(0) = {opcodeOf(InstructionKind::ISUB_R), 3, 1, 0, 0};
    jit.generateProgram(program, config);
    EXPECT_EQ(first + 3, jumpTarget(first + 3 + 14 + 2));
}

TEST_F(Compiler, RoundingModeWithImmediate13HasNoRotation)
{
    for (const auto& c : {std::pair<uint32_t, int>{13, 19}, {77, 19}, {12, 23}, {0, 23}}) {
        fill({opcodeOf(InstructionKind::CFROUND), 0, 5, 0, c.first});
        jit.generateProgram(program, config);
        EXPECT_EQ(fixedBodySize() + 256 * c.second, bodySize()) << "immediate " << c.first;
    }
}

// Every opcode with every register pair and the forms that change the encoding (r12 and r13 as
// address bases, memory levels, src = dst) stays within 32 bytes, so a program body of 512
// instructions still ends far below the superscalar hash at 0x8000.
TEST_F(Compiler, NoInstructionCompilesToMoreThan32Bytes)
{
    int32_t longest = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        for (uint8_t dst = 0; dst < 8; ++dst) {
            for (uint8_t src = 0; src < 8; ++src) {
                for (const uint8_t mod : {0x00, 0x01, 0xE4}) {
                    fill({static_cast<uint8_t>(opcode), dst, src, mod, 0xFEDCBA97});
                    jit.generateProgram(program, config);
                    const int32_t size = (bodySize() - fixedBodySize()) / 256;
                    ASSERT_EQ(0, (bodySize() - fixedBodySize()) % 256);
                    longest = std::max(longest, size);
                }
            }
        }
    }
    EXPECT_LE(longest, 32);
    EXPECT_LT(randomx::X86Jit::BodyOffset + fixedBodySize() + 512 * longest, randomx::X86Jit::SuperscalarHashOffset);
}

} // namespace
