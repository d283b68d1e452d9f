// The CUDA machine's shared code, built for the processor, against the processor interpreter:
// the same programs over the same scratchpad and dataset give the same register file, scratchpad
// and rounding mode.

#include "gpu/cuda/randomx/RandomXDeviceHash.h"
#include "gpu/cuda/randomx/RandomXDeviceVm.h"
#include "randomx/aes_hash.h"
#include "randomx/blake2b.h"
#include "randomx/configuration.h"
#include "randomx/interpreted_vm.h"
#include "randomx/program.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <vector>

namespace {

// A dataset line as a function of its address, so that no 2 GiB dataset is needed.
void patternLine(uint64_t address, uint64_t (&line)[8])
{
    for (uint64_t i = 0; i < 8; ++i) {
        uint64_t z = address * 0x9E3779B97F4A7C15ull + i + 1;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        line[i] = z ^ (z >> 31);
    }
}

// The processor interpreter reading the patterned dataset.
class PatternVm : public randomx::InterpretedVm<true>
{
public:
    PatternVm() { this->cacheOrDataset = this; }
    void readDatasetItem(uint32_t address, uint64_t (&r)[randomx::RegistersCount]) override
    {
        uint64_t line[8];
        patternLine(address, line);
        for (int i = 0; i < 8; ++i) {
            r[i] ^= line[i];
        }
    }
    void prefetchDatasetItem(uint32_t) override { }
    const randomx::Program& lastProgram() const { return this->program; }
};

struct VmHolder
{
    VmHolder()
    {
        memory = std::aligned_alloc(64, (sizeof(PatternVm) + 63) & ~size_t(63));
        std::memset(memory, 0, sizeof(PatternVm));
        vm = new (memory) PatternVm();
    }
    ~VmHolder()
    {
        vm->~PatternVm();
        std::free(memory);
    }
    void* memory;
    PatternVm* vm;
};

struct DeviceMachine
{
    RxVm::Registers regs{};
    RxVm::Config config{};
    RxVm::Entry low[224];
    RxVm::Entry high[32];
    uint32_t rounding = 0;

    RxVm::ProgramView view() { return {low, high, 224}; }

    void run(const randomx::Program& program, uint8_t* pad, uint32_t launches)
    {
        RxVm::configure(program.entropy, config, regs);
        RxVm::decode(reinterpret_cast<const uint8_t*>(program.instructions), view());
        const auto readItem = [](uint64_t address, uint64_t* r) {
            uint64_t line[8];
            patternLine(address, line);
            for (int i = 0; i < 8; ++i) {
                r[i] ^= line[i];
            }
        };
        for (uint32_t k = 0; k < launches; ++k) {
            RxVm::execute(regs, config, view(), pad, readItem, RxVm::kIterations / launches, k == 0, rounding);
        }
    }
};

uint32_t processorRounding()
{
    return (_mm_getcsr() >> 13) & 3;
}

class RandomXDeviceVm : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { randomx::applyConfigRandomX(); }
    void TearDown() override { _mm_setcsr(randomx::mxcsrDefault); }
};

} // namespace

TEST_F(RandomXDeviceVm, ParametersAndOpcodeTypesMatchTheProcessorSet)
{
    const randomx::Configuration& c = randomx::currentConfig;
    EXPECT_EQ(RxVm::kProgramSize, c.ProgramSize);
    EXPECT_EQ(RxVm::kIterations, c.ProgramIterations);
    EXPECT_EQ(RxVm::kL1Mask, c.ScratchpadL1Mask);
    EXPECT_EQ(RxVm::kL2Mask, c.ScratchpadL2Mask);
    EXPECT_EQ(RxVm::kL3Mask, c.ScratchpadL3Mask);
    EXPECT_EQ(RxVm::kL3Mask64, c.ScratchpadL3Mask64);
    EXPECT_EQ(RxVm::kCacheLineAlignMask, c.CacheLineAlignMask);
    EXPECT_EQ(RxVm::kDatasetExtraItems, c.DatasetExtraItems);
    EXPECT_EQ(RxVm::kJumpOffset, c.JumpOffset);
    EXPECT_EQ(RxVm::kConditionMask, c.ConditionMask);
    for (int opcode = 0; opcode < 256; ++opcode) {
        int kind = 0;
        while (kind < randomx::InstructionKindCount && opcode >= c.FrequencyCeilings[kind]) {
            ++kind;
        }
        EXPECT_EQ(RxVm::typeOf(static_cast<uint8_t>(opcode)), kind) << opcode;
    }
    for (const uint32_t d : {3u, 5u, 7u, 0xFFFFFFFFu, 0x80000001u, 123456789u}) {
        EXPECT_EQ(RxVm::reciprocal(d), randomx::reciprocal(d)) << d;
    }
}

// Random programs chained as in a hash: each one's register file, the scratchpad it leaves and
// the rounding mode it hands on equal the interpreter's. Program bytes are random, so every
// instruction form and all four rounding modes come up; the split run covers launches of
// fewer iterations.
TEST_F(RandomXDeviceVm, RandomProgramsGiveTheInterpretersRegisterFiles)
{
    std::mt19937_64 rng(20261214);
    std::vector<uint8_t> padCpu(2097152 + 64);
    for (size_t i = 0; i < padCpu.size(); i += 8) {
        const uint64_t w = rng();
        std::memcpy(padCpu.data() + i, &w, 8);
    }
    std::vector<uint8_t> padDevice = padCpu;

    VmHolder holder;
    PatternVm& vm = *holder.vm;
    vm.setScratchpad(padCpu.data());
    vm.resetRounding();
    DeviceMachine device;

    bool modeSeen[4] = {};
    for (int program = 0; program < 6; ++program) {
        alignas(16) uint8_t seed[64];
        for (auto& b : seed) {
            b = static_cast<uint8_t>(rng());
        }
        vm.runProgram(seed);
        const uint32_t cpuRounding = processorRounding();
        _mm_setcsr(randomx::mxcsrDefault);

        device.run(vm.lastProgram(), padDevice.data(), program % 2 == 0 ? 1 : 4);
        modeSeen[device.rounding] = true;

        const randomx::RegisterFile& want = vm.registerFile();
        ASSERT_EQ(0, std::memcmp(want.r, device.regs.r, 64)) << "program " << program;
        ASSERT_EQ(0, std::memcmp(want.f, device.regs.f, 64)) << "program " << program;
        ASSERT_EQ(0, std::memcmp(want.e, device.regs.e, 64)) << "program " << program;
        ASSERT_EQ(0, std::memcmp(want.a, device.regs.a, 64)) << "program " << program;
        ASSERT_EQ(cpuRounding, device.rounding) << "program " << program;
        ASSERT_TRUE(padCpu == padDevice) << "program " << program;
        // The interpreter carries its rounding mode into the next program, as the device does.
        _mm_setcsr(randomx::mxcsrDefault | (cpuRounding << 13));
    }
    int modes = 0;
    for (bool seen : modeSeen) {
        modes += seen ? 1 : 0;
    }
    EXPECT_GE(modes, 2) << "the programs should leave more than one rounding mode";
}

// Decoding alone: branch targets, the immediate-as-source forms and the no-operation forms.
TEST_F(RandomXDeviceVm, DecodingMarksTargetsAndNoOperations)
{
    auto opcodeOf = [](int kind) {
        return static_cast<uint8_t>(kind == 0 ? 0 : randomx::currentConfig.FrequencyCeilings[kind - 1]);
    };
    std::vector<uint8_t> bytes(8 * RxVm::kProgramSize, 0);
    auto put = [&](int i, int kind, uint8_t dst, uint8_t src, uint8_t mod, uint32_t imm) {
        uint8_t* p = bytes.data() + 8 * i;
        p[0] = opcodeOf(kind);
        p[1] = dst;
        p[2] = src;
        p[3] = mod;
        std::memcpy(p + 4, &imm, 4);
    };
    for (int i = 0; i < static_cast<int>(RxVm::kProgramSize); ++i) {
        put(i, RxVm::FSWAP_R, 0, 0, 0, 0);
    }
    put(0, RxVm::CBRANCH, 3, 0, 0x50, 0); // no writer yet: back to the start
    put(1, RxVm::IADD_RS, 3, 1, 0, 0);
    put(2, RxVm::IMUL_RCP, 4, 0, 0, 64); // power of two: nothing
    put(3, RxVm::ISWAP_R, 2, 2, 0, 0); // with itself: nothing
    put(4, RxVm::ISUB_R, 6, 6, 0, 0xFFFFFFFF); // src = dst: the immediate
    put(230, RxVm::CBRANCH, 3, 0, 0xF0, 0xFFFFFFFF);
    put(231, RxVm::IADD_M, 0, 0, 1, 0);
    put(232, RxVm::CBRANCH, 0, 0, 0, 0);

    RxVm::Entry low[224];
    RxVm::Entry high[32];
    const RxVm::ProgramView view{low, high, 224};
    RxVm::decode(bytes.data(), view);
    EXPECT_EQ(view[0].src, 0);
    EXPECT_EQ(view[0].extra, 13);
    EXPECT_EQ(view[0].imm, 1u << 13);
    EXPECT_EQ(view[2].type, RxVm::NOP);
    EXPECT_EQ(view[3].type, RxVm::NOP);
    EXPECT_EQ(view[4].src, 8);
    EXPECT_EQ(view[230].src, 2) << "last written by the IADD_RS at 1";
    EXPECT_EQ(view[230].imm, 0xFFFFFFFFu & ~(1u << 22)) << "bit 23 set, bit 22 cleared";
    EXPECT_EQ(view[231].extra, 0) << "src = dst reads the whole scratchpad at the immediate";
    EXPECT_EQ(view[232].src, 232) << "a branch counts as the last write of every register";
}

// The lane-wise generators and hashes the kernels run give the processor's bytes.
TEST_F(RandomXDeviceVm, LaneGeneratorsAndBlake2bGiveTheProcessorsBytes)
{
    std::mt19937_64 rng(7);
    auto randomBytes = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) {
            b = static_cast<uint8_t>(rng());
        }
        return v;
    };

    for (const uint32_t bytes : {64u, 2176u, 65536u}) {
        const std::vector<uint8_t> seed = randomBytes(64);
        std::vector<uint8_t> cpuState = seed;
        std::vector<uint8_t> cpuOut(bytes);
        fillAes1Rx4<true>(cpuState.data(), bytes, cpuOut.data());
        std::vector<uint8_t> laneState = seed;
        std::vector<uint8_t> laneOut(bytes);
        for (uint32_t lane = 0; lane < 4; ++lane) {
            RxHash::fillAes1Rx4Lane(laneState.data() + 16 * lane, laneOut.data(), bytes, lane);
        }
        EXPECT_EQ(cpuOut, laneOut) << "fill of " << bytes;
        EXPECT_EQ(cpuState, laneState) << "final state of " << bytes;

        std::vector<uint8_t> cpuProgram(bytes);
        fillAes4Rx4<true>(const_cast<uint8_t*>(seed.data()), bytes, cpuProgram.data());
        std::vector<uint8_t> laneProgram(bytes);
        for (uint32_t lane = 0; lane < 4; ++lane) {
            RxHash::fillAes4Rx4Lane(seed.data() + 16 * lane, laneProgram.data(), bytes, lane);
        }
        EXPECT_EQ(cpuProgram, laneProgram) << "program entropy of " << bytes;

        uint8_t cpuHash[64];
        hashAes1Rx4<true>(cpuOut.data(), bytes, cpuHash);
        uint8_t laneHash[64];
        for (uint32_t lane = 0; lane < 4; ++lane) {
            RxHash::hashAes1Rx4Lane(cpuOut.data(), bytes, lane, laneHash + 16 * lane);
        }
        EXPECT_EQ(0, std::memcmp(cpuHash, laneHash, 64)) << "hash of " << bytes;
    }

    // Empty, one block exactly, a blob, the register file; both output lengths.
    for (const uint32_t length : {0u, 76u, 127u, 128u, 129u, 256u}) {
        const std::vector<uint8_t> input = randomBytes(length);
        for (const uint32_t outBytes : {32u, 64u}) {
            uint8_t want[64];
            uint8_t got[64];
            randomx::blake2b(want, outBytes, input.data(), input.size(), nullptr, 0);
            RxHash::blake2b(got, outBytes, input.data(), length);
            EXPECT_EQ(0, std::memcmp(want, got, outBytes)) << length << " bytes into " << outBytes;
        }
    }
}
