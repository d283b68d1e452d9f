#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>

#include "randomx/configuration.h"

using randomx::Configuration;
using randomx::InstructionKind;

namespace {

uint32_t read32(const uint8_t* area, uint32_t offset)
{
    uint32_t value;
    std::memcpy(&value, area + offset, 4);
    return value;
}

// The kind that the cumulative frequencies give an opcode byte.
int kindOfOpcode(const Configuration& config, int opcode)
{
    for (int kind = 0; kind < randomx::InstructionKindCount; ++kind) {
        if (opcode < config.FrequencyCeilings[kind])
            return kind;
    }
    return -1;
}

class RandomXConfiguration : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { randomx::applyConfigRandomX(); }
};

} // namespace

TEST_F(RandomXConfiguration, RandomXSetInForce)
{
    const Configuration& c = randomx::currentConfig;
    EXPECT_EQ(&randomx::configRandomX, randomx::appliedConfig);
    EXPECT_EQ(0, std::memcmp("RandomX\x03", c.ArgonSalt, 9));
    EXPECT_EQ(16376u, c.ScratchpadL1Mask);
    EXPECT_EQ(16368u, c.ScratchpadL1Mask16);
    EXPECT_EQ(262136u, c.ScratchpadL2Mask);
    EXPECT_EQ(262128u, c.ScratchpadL2Mask16);
    EXPECT_EQ(2097144u, c.ScratchpadL3Mask);
    EXPECT_EQ(2097088u, c.ScratchpadL3Mask64);
    EXPECT_EQ(0x7FFFFFC0u, c.CacheLineAlignMask);
    EXPECT_EQ(524287u, c.DatasetExtraItems);
    EXPECT_EQ(255u, c.ConditionMask);
    const int32_t ceilings[] = {16,  23,  39,  46,  62,  66,  70,  71,  75,  76,  84,  86,  101, 106, 114,
                                116, 120, 124, 140, 145, 161, 166, 172, 204, 208, 214, 239, 240, 256, 256};
    for (int i = 0; i < randomx::InstructionKindCount; ++i)
        EXPECT_EQ(ceilings[i], c.FrequencyCeilings[i]) << i;

    // The code areas carry the masks at the offsets the compiler's templates expect.
    EXPECT_EQ(2097088u, read32(c.CodePrefetchScratchpad, randomx::PrefetchScratchpadMaskOffsets[0]));
    EXPECT_EQ(2097088u, read32(c.CodePrefetchScratchpad, randomx::PrefetchScratchpadMaskOffsets[1]));
    EXPECT_EQ(0x7FFFFFC0u, read32(c.CodeReadDataset, randomx::ReadDatasetMaskOffsets[0]));
    EXPECT_EQ(0x7FFFFFC0u, read32(c.CodeReadDataset, randomx::ReadDatasetMaskOffsets[1]));
    EXPECT_EQ(0x7FFFFFC0u, read32(c.CodeReadDatasetLightInit, randomx::ReadDatasetLightInitMaskOffset));
    EXPECT_EQ(4194303u, read32(c.CodeSuperscalarPrefetch, randomx::SuperscalarPrefetchMaskOffset));

    // The set itself keeps its base values only.
    EXPECT_EQ(0u, randomx::configRandomX.ScratchpadL3Mask64);
}

TEST_F(RandomXConfiguration, OpcodesDispatchByCumulativeFrequency)
{
    const Configuration& c = randomx::currentConfig;
    for (int opcode = 0; opcode < 16; ++opcode)
        EXPECT_EQ(static_cast<int>(InstructionKind::IADD_RS), kindOfOpcode(c, opcode));
    EXPECT_EQ(static_cast<int>(InstructionKind::CFROUND), kindOfOpcode(c, 239));
    for (int opcode = 240; opcode < 256; ++opcode)
        EXPECT_EQ(static_cast<int>(InstructionKind::ISTORE), kindOfOpcode(c, opcode));

    const randomx::InstructionEmitter* emitters = randomx::jitInstructionEmitters();
    const auto nop = emitters[static_cast<int>(InstructionKind::NOP)];
    for (int opcode = 0; opcode < 256; ++opcode) {
        EXPECT_TRUE(randomx::jitEmitters[opcode] == emitters[kindOfOpcode(c, opcode)]) << opcode;
        EXPECT_FALSE(randomx::jitEmitters[opcode] == nop) << opcode;
    }
}

TEST_F(RandomXConfiguration, PuttingInForceHappensOnce)
{
    const uint32_t programCount = randomx::currentConfig.ProgramCount;
    randomx::currentConfig.ProgramCount = 99;
    randomx::applyConfigRandomX();
    EXPECT_EQ(99u, randomx::currentConfig.ProgramCount);
    randomx::currentConfig.ProgramCount = programCount;
}

TEST_F(RandomXConfiguration, ParameterSets)
{
    const struct
    {
        const Configuration& config;
        std::string salt;
        uint32_t iterations, lanes, l2, l3, programSize, programIterations, programCount;
        int32_t iaddRs, irorR, irolR, fswapR, faddR, fsubR, fmulR, cbranch;
    } sets[] = {
        {randomx::configRandomX, std::string("RandomX\x03", 8), 3, 1, 262144, 2097152, 256, 2048, 8, 16, 8, 2, 4, 16,
         16, 32, 25},
        {randomx::configWOW, std::string("RandomWOW\x01", 10), 3, 1, 131072, 1048576, 256, 1024, 16, 25, 10, 0, 8, 20,
         20, 20, 16},
        {randomx::configXL, std::string("RandomXL\x12", 9), 4, 2, 262144, 2097152, 320, 2048, 7, 25, 8, 2, 4, 16, 16,
         32, 16},
        {randomx::configARQ, std::string("RandomARQ\x01", 10), 1, 1, 131072, 262144, 256, 1024, 4, 16, 8, 2, 4, 16, 16,
         32, 25},
    };
    for (const auto& s : sets) {
        const Configuration& c = s.config;
        SCOPED_TRACE(s.salt);
        EXPECT_EQ(s.salt, std::string(c.ArgonSalt));
        EXPECT_EQ(262144u, c.ArgonMemory);
        EXPECT_EQ(s.iterations, c.ArgonIterations);
        EXPECT_EQ(s.lanes, c.ArgonLanes);
        EXPECT_EQ(s.l2, c.ScratchpadL2);
        EXPECT_EQ(s.l3, c.ScratchpadL3);
        EXPECT_EQ(s.programSize, c.ProgramSize);
        EXPECT_EQ(s.programIterations, c.ProgramIterations);
        EXPECT_EQ(s.programCount, c.ProgramCount);
        EXPECT_EQ(s.iaddRs, c.frequency(InstructionKind::IADD_RS));
        EXPECT_EQ(s.irorR, c.frequency(InstructionKind::IROR_R));
        EXPECT_EQ(s.irolR, c.frequency(InstructionKind::IROL_R));
        EXPECT_EQ(s.fswapR, c.frequency(InstructionKind::FSWAP_R));
        EXPECT_EQ(s.faddR, c.frequency(InstructionKind::FADD_R));
        EXPECT_EQ(s.fsubR, c.frequency(InstructionKind::FSUB_R));
        EXPECT_EQ(s.fmulR, c.frequency(InstructionKind::FMUL_R));
        EXPECT_EQ(s.cbranch, c.frequency(InstructionKind::CBRANCH));
        // Every opcode byte needs an instruction.
        EXPECT_EQ(256, std::accumulate(std::begin(c.Frequencies), std::end(c.Frequencies), 0));
        EXPECT_EQ(0u, c.CacheLineAlignMask); // never applied
    }
    EXPECT_EQ(0, std::memcmp(randomx::configWOW.AesGeneratorKeys[0], randomx::configWOW.AesGeneratorKeys[4], 64));
    EXPECT_EQ(0, std::memcmp(randomx::configRandomX.AesGeneratorKeys, randomx::configXL.AesGeneratorKeys, 128));
    EXPECT_EQ(0xdd, randomx::configRandomX.AesGeneratorKeys[0][0]);
    EXPECT_EQ(0xc0, randomx::configRandomX.AesGeneratorKeys[7][15]);
}

// Applied, the RandomWOW frequencies give IROL_R no opcode.
TEST_F(RandomXConfiguration, RandomWowLeavesRotateLeftWithoutOpcode)
{
    Configuration wow = randomx::configWOW;
    wow.apply();
    for (int opcode = 0; opcode < 256; ++opcode)
        EXPECT_NE(static_cast<int>(InstructionKind::IROL_R), kindOfOpcode(wow, opcode));
    EXPECT_EQ(wow.FrequencyCeilings[static_cast<int>(InstructionKind::IROR_R)],
              wow.FrequencyCeilings[static_cast<int>(InstructionKind::IROL_R)]);
    randomx::currentConfig.apply(); // the dispatch table back to the set in force
}
