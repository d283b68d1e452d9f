#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RandomXVectors.h"
#include "randomx/arithmetic.h"
#include "randomx/blake2_stream.h"
#include "randomx/blake2b.h"
#include "randomx/configuration.h"
#include "randomx/superscalar.h"

using randomx::Blake2Stream;
using randomx::Instruction;
using randomx::SuperscalarInstructionType;
using randomx::SuperscalarProgram;
using RandomXVectors::toHex;
using Type = SuperscalarInstructionType;

namespace {

uint8_t op(Type type)
{
    return static_cast<uint8_t>(type);
}

class Superscalar : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { randomx::applyConfigRandomX(); }
};

} // namespace

TEST_F(Superscalar, ReciprocalPublishedAnswers)
{
    for (const auto& c : RandomXVectors::read("randomx.txt", "RECIPROCAL")) {
        const auto divisor = static_cast<uint32_t>(std::stoul(c[0], nullptr, 0));
        EXPECT_EQ(std::stoull(c[1]), randomx::reciprocal(divisor)) << c[0];
    }
    EXPECT_EQ(0xAAAAAAAAAAAAAAAAULL, randomx::reciprocal(3));
}

TEST_F(Superscalar, StreamTakesSixtySeedBytesAndTheNonce)
{
    const std::string longSeed(64, 'k');
    Blake2Stream fromLong(longSeed.data(), longSeed.size(), 7);
    Blake2Stream fromSixty(longSeed.data(), 60, 7);
    Blake2Stream otherNonce(longSeed.data(), 60, 8);
    const uint32_t word = fromLong.getUInt32();
    EXPECT_EQ(word, fromSixty.getUInt32());
    EXPECT_NE(word, otherNonce.getUInt32());

    // The first buffer is the BLAKE2b-512 of seed and nonce; an empty seed is 60 zero bytes.
    uint8_t block[64] = {};
    uint8_t expected[64];
    randomx::blake2b(expected, 64, block, 64, nullptr, 0);
    Blake2Stream empty(nullptr, 0, 0);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(expected[i], empty.getByte()) << i;
}

TEST_F(Superscalar, StreamNeverJoinsTwoBuffers)
{
    uint8_t block[64] = {};
    uint8_t first[64];
    uint8_t second[64];
    randomx::blake2b(first, 64, block, 64, nullptr, 0);
    randomx::blake2b(second, 64, first, 64, nullptr, 0);
    for (int left = 1; left <= 3; ++left) {
        Blake2Stream stream(nullptr, 0, 0);
        for (int i = 0; i < 64 - left; ++i)
            stream.getByte();
        uint32_t expected;
        std::memcpy(&expected, second, 4);
        EXPECT_EQ(expected, stream.getUInt32()) << left << " bytes left";
    }
}

// The generator's output byte for byte: the published programs of "test key 000" are the
// 8-byte instructions as generated (IMUL_RCP still holding its divisor).
TEST_F(Superscalar, ProgramsOfThePublishedKey)
{
    Blake2Stream stream("test key 000", 12, 0);
    for (const auto& c : RandomXVectors::read("randomx.txt", "SUPERSCALAR")) {
        SuperscalarProgram program;
        randomx::buildSuperscalarProgram(program, stream);
        uint8_t hash[32];
        randomx::blake2b(hash, 32, program.instructions, program.size * sizeof(Instruction), nullptr, 0);
        EXPECT_EQ(c[2], toHex(hash, 32)) << "program " << c[1];
    }
}

// The operand rules every program keeps, over many seeds.
TEST_F(Superscalar, GeneratedProgramsKeepTheRules)
{
    const int maxSize = 3 * static_cast<int>(randomx::currentConfig.SuperscalarLatency) + 2;
    for (int seed = 0; seed < 50; ++seed) {
        Blake2Stream stream(&seed, sizeof(seed), seed);
        SuperscalarProgram program;
        randomx::buildSuperscalarProgram(program, stream);
        ASSERT_GT(program.size, 0u);
        ASSERT_LE(static_cast<int>(program.size), maxSize);
        int asic[8] = {};
        for (uint32_t i = 0; i < program.size; ++i) {
            const Instruction& instr = program.instructions[i];
            SCOPED_TRACE("seed " + std::to_string(seed) + " instruction " + std::to_string(i));
            ASSERT_LT(instr.opcode, op(Type::COUNT));
            ASSERT_LT(instr.dst, 8);
            ASSERT_LT(instr.src, 8);
            switch (static_cast<Type>(instr.opcode)) {
            case Type::IADD_RS: EXPECT_NE(randomx::RegisterNeedsDisplacement, instr.dst); [[fallthrough]];
            case Type::ISUB_R:
            case Type::IXOR_R:
            case Type::IMUL_R: EXPECT_NE(instr.dst, instr.src); break;
            case Type::IROR_C:
                EXPECT_GT(instr.imm32, 0u);
                EXPECT_LT(instr.imm32, 64u);
                EXPECT_EQ(instr.dst, instr.src);
                break;
            case Type::IMUL_RCP:
                EXPECT_FALSE(randomx::isZeroOrPowerOf2(instr.imm32));
                EXPECT_EQ(instr.dst, instr.src);
                break;
            default: break;
            }
            asic[instr.dst] = std::max(asic[instr.dst] + 1, instr.dst != instr.src ? asic[instr.src] + 1 : 0);
        }
        // The longest chain selects the next cache line; the lowest register on a tie.
        int best = 0;
        for (int r = 1; r < 8; ++r) {
            if (asic[r] > asic[best])
                best = r;
        }
        EXPECT_EQ(best, program.addressRegister) << "seed " << seed;
    }
}

TEST_F(Superscalar, InterpreterFollowsTheInstructionTable)
{
    const uint64_t x = 0x0123456789ABCDEFULL;
    const uint64_t y = 0xFEDCBA9876543210ULL;
    const struct
    {
        Type type;
        uint8_t mod;
        uint32_t imm;
        uint64_t expected;
    } cases[] = {
        {Type::ISUB_R, 0, 0, x - y},
        {Type::IXOR_R, 0, 0, x ^ y},
        {Type::IADD_RS, 0x0C, 0, x + (y << 3)},
        {Type::IADD_RS, 0xF3, 0, x + (y << 0)},
        {Type::IMUL_R, 0, 0, x * y},
        {Type::IROR_C, 0, 12, (x >> 12) | (x << 52)},
        {Type::IADD_C7, 0, 0xFFFFFFFF, x - 1},
        {Type::IADD_C9, 0, 5, x + 5},
        {Type::IXOR_C8, 0, 0x80000000, x ^ 0xFFFFFFFF80000000ULL},
        {Type::IMULH_R, 0, 0, randomx::mulh(x, y)},
        {Type::ISMULH_R, 0, 0, static_cast<uint64_t>(randomx::smulh(static_cast<int64_t>(x), static_cast<int64_t>(y)))},
        {Type::IMUL_RCP, 0, 3, x * 0xAAAAAAAAAAAAAAAAULL},
    };
    for (const auto& c : cases) {
        SuperscalarProgram program{};
        program.size = 1;
        program.instructions[0] = Instruction{op(c.type), 1, 2, c.mod, c.imm};
        uint64_t r[8] = {0, x, y, 0, 0, 0, 0, 0};
        randomx::runSuperscalarProgram(r, program, nullptr);
        EXPECT_EQ(c.expected, r[1]) << static_cast<int>(c.type);
        EXPECT_EQ(y, r[2]);
    }

    // With a table, IMUL_RCP's immediate is the index of the reciprocal.
    SuperscalarProgram program{};
    program.size = 1;
    program.instructions[0] = Instruction{op(Type::IMUL_RCP), 1, 1, 0, 1};
    const uint64_t table[2] = {0, randomx::reciprocal(13)};
    uint64_t r[8] = {0, x};
    randomx::runSuperscalarProgram(r, program, table);
    EXPECT_EQ(x * randomx::reciprocal(13), r[1]);
}
