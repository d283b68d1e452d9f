#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "VectorFile.h"
#include "hash/blake256.h"
#include "hash/cryptonight_r.h"

using namespace CryptoNight;

namespace {

struct Op
{
    uint8_t opcode;
    uint8_t dst;
    uint8_t src;
};

std::vector<RandomMathInstruction> program(uint64_t height, int* count = nullptr)
{
    std::vector<RandomMathInstruction> code(kRandomMathProgramCapacity);
    const int n = generateRandomMathR(code.data(), height);
    if (count) {
        *count = n;
    }
    return code;
}

void expectOp(const RandomMathInstruction& in, Op want, int index)
{
    EXPECT_EQ(in.opcode, want.opcode) << "instruction " << index;
    EXPECT_EQ(in.dst, want.dst) << "instruction " << index;
    EXPECT_EQ(in.src, want.src) << "instruction " << index;
}

size_t templateSize(size_t (*compile)(const RandomMathInstruction*, void*))
{
    const RandomMathInstruction empty[1] = {{RANDOM_MATH_RET, 0, 0, 0}};
    std::vector<uint8_t> buffer(4096);
    return compile(empty, buffer.data());
}

// Bytes the emitter writes for a program, between the template parts.
std::vector<uint8_t> programBytes(const std::vector<RandomMathInstruction>& code)
{
    std::vector<uint8_t> buffer(4096);
    const size_t total = compileRandomMath(code.data(), buffer.data());
    const size_t part1 = 370;
    const size_t tail = templateSize(compileRandomMath) - part1;
    return std::vector<uint8_t>(buffer.begin() + part1, buffer.begin() + static_cast<ptrdiff_t>(total - tail));
}

constexpr uint8_t MUL = RANDOM_MATH_MUL, ADD = RANDOM_MATH_ADD, SUB = RANDOM_MATH_SUB, ROR = RANDOM_MATH_ROR,
                  ROL = RANDOM_MATH_ROL, XOR = RANDOM_MATH_XOR, RET = RANDOM_MATH_RET;

} // namespace

TEST(CryptonightRProgram, KnownProgramsOfHeightsZeroAndOne)
{
    int count = 0;
    auto code = program(0, &count);
    ASSERT_EQ(count, 63);
    const Op head0[] = {{MUL, 3, 3}, {ROL, 2, 1}, {ROL, 1, 7}, {MUL, 2, 6}, {MUL, 1, 7}, {ADD, 1, 8}};
    for (int i = 0; i < 6; ++i) {
        expectOp(code[i], head0[i], i);
    }
    EXPECT_EQ(code[5].C, 0xBEB729D9u);
    const Op tail0[] = {{ROR, 3, 1}, {MUL, 2, 3}, {MUL, 0, 2}};
    for (int i = 0; i < 3; ++i) {
        expectOp(code[60 + i], tail0[i], 60 + i);
    }
    expectOp(code[63], {RET, 0, 0}, 63);

    code = program(1, &count);
    ASSERT_EQ(count, 64);
    const Op head1[] = {{XOR, 2, 4}, {SUB, 2, 5}, {MUL, 3, 3}};
    for (int i = 0; i < 3; ++i) {
        expectOp(code[i], head1[i], i);
    }
}

// Every program is a pure function of the height and keeps the rules that stop it from
// degenerating: bounded length, only r0..r3 written, r8 read, no self-cancelling operations.
TEST(CryptonightRProgram, ProgramsAreDeterministicAndWellFormed)
{
    std::vector<uint64_t> heights;
    for (uint64_t h = 0; h < 1500; ++h) {
        heights.push_back(h);
    }
    std::mt19937_64 random(42);
    for (int i = 0; i < 300; ++i) {
        heights.push_back(random());
    }

    bool sawSelfMul = false;
    bool sawSelfRotation = false;
    for (uint64_t height : heights) {
        int count = 0;
        const auto code = program(height, &count);
        int again = 0;
        const auto second = program(height, &again);
        ASSERT_EQ(count, again);
        ASSERT_EQ(0, std::memcmp(code.data(), second.data(), sizeof(RandomMathInstruction) * (count + 1)))
            << "height " << height;

        ASSERT_GE(count, kRandomMathMinInstructions) << "height " << height;
        ASSERT_LE(count, kRandomMathMaxInstructions) << "height " << height;
        EXPECT_EQ(code[count].opcode, RET);
        EXPECT_EQ(code[count].dst, 0);
        EXPECT_EQ(code[count].src, 0);
        EXPECT_EQ(code[count].C, 0u);

        bool readsR8 = false;
        for (int i = 0; i < count; ++i) {
            const RandomMathInstruction& in = code[i];
            ASSERT_LT(in.opcode, RET) << "height " << height << " instruction " << i;
            ASSERT_LE(in.dst, 3) << "height " << height << " instruction " << i;
            ASSERT_LE(in.src, 8) << "height " << height << " instruction " << i;
            const bool plain = in.opcode == ADD || in.opcode == SUB || in.opcode == XOR;
            EXPECT_FALSE(plain && in.src == in.dst) << "height " << height << " instruction " << i;
            EXPECT_FALSE(!plain && in.src == 8) << "height " << height << " instruction " << i;
            if (in.opcode != ADD) {
                EXPECT_EQ(in.C, 0u) << "height " << height << " instruction " << i;
            }
            readsR8 = readsR8 || in.src == 8;
            sawSelfMul = sawSelfMul || (in.opcode == MUL && in.src == in.dst);
            sawSelfRotation = sawSelfRotation || ((in.opcode == ROR || in.opcode == ROL) && in.src == in.dst);
        }
        EXPECT_TRUE(readsR8) << "height " << height;
    }
    EXPECT_TRUE(sawSelfMul);
    EXPECT_TRUE(sawSelfRotation);
}

// A pool and every back end derive the program from the height alone, so any change of the
// generator makes all shares at the changed heights rejected. A retry limit of 32 instead of 64
// changes about 120 programs in each range, one of 63 or 65 still eight or more; the second
// range lies around the heights of the reference hashes.
TEST(CryptonightRProgram, ProgramsOfThousandsOfHeightsArePinned)
{
    const struct
    {
        uint64_t first;
        uint64_t count;
        const char* digest;
    } ranges[] = {
        {0, 4096, "96a8f9f104b78b949be645e7a082c2f24f15d684679b0b77ef1fc7e06033fdc6"},
        {1806260 - 2048, 4096, "b0b92dc5de7a2985eac78e23e10a011cab7f50d7934a9aed5181492b92633b50"},
    };
    for (const auto& range : ranges) {
        std::vector<uint8_t> records;
        for (uint64_t height = range.first; height < range.first + range.count; ++height) {
            int count = 0;
            const auto code = program(height, &count);
            for (int i = 0; i <= count; ++i) {
                records.insert(records.end(), {code[i].opcode, code[i].dst, code[i].src});
                for (int shift = 0; shift < 32; shift += 8) {
                    records.push_back(static_cast<uint8_t>(code[i].C >> shift));
                }
            }
        }
        VectorFile::Bytes digest(32);
        blake256_hash(digest.data(), records.data(), records.size());
        EXPECT_EQ(VectorFile::toHex(digest), range.digest) << "heights from " << range.first;
    }
}

TEST(CryptonightRProgram, InterpreterOperations)
{
    struct Case
    {
        uint8_t opcode;
        uint8_t dst;
        uint8_t src;
        uint32_t C;
        uint32_t before;
        uint32_t source;
        uint32_t after;
    };
    const Case cases[] = {
        {MUL, 0, 5, 0, 0x12345678, 0x9ABCDEF1, 0x12345678u * 0x9ABCDEF1u},
        {MUL, 1, 1, 0, 0xFFFFFFFF, 0, 1}, // squares its own value
        {ADD, 2, 8, 0xFFFFFFFF, 5, 7, 11}, // wraps modulo 2^32
        {ADD, 3, 4, 0x80000000, 0x80000000, 1, 1},
        {SUB, 0, 6, 0, 1, 2, 0xFFFFFFFF},
        {ROR, 1, 7, 0, 0x00000001, 1, 0x80000000},
        {ROR, 1, 7, 0, 0x12345678, 32, 0x12345678}, // low 5 bits zero: unchanged
        {ROR, 1, 7, 0, 0x12345678, 36, 0x81234567},
        {ROL, 2, 4, 0, 0x80000001, 1, 0x00000003},
        {ROL, 2, 4, 0, 0xDEADBEEF, 64, 0xDEADBEEF},
        {ROL, 3, 3, 0, 0x00000004, 0, 0x00000040}, // rotates by its own old value
        {XOR, 3, 5, 0, 0xF0F0F0F0, 0xFFFF0000, 0x0F0FF0F0},
    };
    for (const Case& c : cases) {
        const RandomMathInstruction code[2] = {{c.opcode, c.dst, c.src, c.C}, {RET, 0, 0, 0}};
        uint32_t r[9] = {};
        r[c.src] = c.source;
        r[c.dst] = c.before;
        runRandomMath(code, r);
        EXPECT_EQ(r[c.dst], c.after) << "opcode " << int(c.opcode) << " before " << std::hex << c.before;
    }
}

TEST(CryptonightRProgram, SeventyInstructionsRunWithoutReadingTheirEnd)
{
    std::vector<RandomMathInstruction> code(71, RandomMathInstruction{ADD, 0, 8, 1});
    uint32_t r[9] = {};
    r[8] = 2;
    runRandomMath(code.data(), r); // record 70 is no RET and must not run
    EXPECT_EQ(r[0], 70u * 3u);
}

TEST(CryptonightRProgram, EmittedSizesOfHeightsZeroAndOne)
{
    EXPECT_EQ(templateSize(compileRandomMath), 370u + 167u + 70u);
    EXPECT_EQ(templateSize(compileRandomMathSoftAes), 825u + 258u + 69u);

    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(compileRandomMath(program(0).data(), buffer.data()), 860u);
    EXPECT_EQ(compileRandomMathSoftAes(program(0).data(), buffer.data()), 1405u);
    EXPECT_EQ(compileRandomMath(program(1).data(), buffer.data()), 857u);
    EXPECT_EQ(compileRandomMathSoftAes(program(1).data(), buffer.data()), 1402u);
}

TEST(CryptonightRProgram, BackwardJumpLandsOnTheLoopLabel)
{
    std::vector<uint8_t> buffer(4096);
    const struct
    {
        size_t (*compile)(const RandomMathInstruction*, void*);
        size_t part1;
        size_t part2;
        size_t label;
    } sets[] = {{compileRandomMath, 370, 167, 192}, {compileRandomMathSoftAes, 825, 258, 256}};
    const auto code = program(0);
    for (const auto& set : sets) {
        const size_t total = set.compile(code.data(), buffer.data());
        const size_t jumpEnd = total - (set.compile == compileRandomMath ? 70 : 69);
        ASSERT_EQ(buffer[jumpEnd - 6], 0x0F);
        ASSERT_EQ(buffer[jumpEnd - 5], 0x85);
        int32_t displacement;
        std::memcpy(&displacement, &buffer[jumpEnd - 4], 4);
        EXPECT_EQ(static_cast<ptrdiff_t>(jumpEnd) + displacement, static_cast<ptrdiff_t>(set.label));
    }
}

TEST(CryptonightRProgram, EmittedInstructions)
{
    struct Case
    {
        const char* what;
        std::vector<RandomMathInstruction> code;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        // mov rcx, r15; ror ebx, cl
        {"rotation carries its count move", {{ROR, 0, 5, 0}}, {0x4C, 0x89, 0xF9, 0xD3, 0xCB}},
        // one move for two rotations by the same, unchanged source
        {"count move reused", {{ROR, 0, 5, 0}, {ROL, 1, 5, 0}}, {0x4C, 0x89, 0xF9, 0xD3, 0xCB, 0xD3, 0xC6}},
        // the first rotation rewrites its own source, so rcx is stale for the second
        {"count move after the source was written",
         {{ROR, 1, 1, 0}, {ROL, 2, 1, 0}},
         {0x48, 0x89, 0xF1, 0xD3, 0xCE, 0x48, 0x89, 0xF1, 0xD3, 0xC7}},
        {"count move after a write between rotations",
         {{ROL, 0, 2, 0}, {XOR, 2, 7, 0}, {ROL, 3, 2, 0}},
         {0x48, 0x89, 0xF9, 0xD3, 0xC3, 0x48, 0x31, 0xD7, 0x48, 0x89, 0xF9, 0xD3, 0xC5}},
        // add rsi, r9; add rsi, imm32 with the constant patched in
        {"add of r8 and a constant",
         {{ADD, 1, 8, 0x80000001}},
         {0x4C, 0x01, 0xCE, 0x48, 0x81, 0xC6, 0x01, 0x00, 0x00, 0x80}},
        // 32-bit multiplies: imul ebx, r15d and imul esi, ebx
        {"multiplies are 32-bit", {{MUL, 0, 5, 0}, {MUL, 1, 0, 0}}, {0x41, 0x0F, 0xAF, 0xDF, 0x0F, 0xAF, 0xF3}},
        // sub rbp, rsp; xor rdi, r9
        {"sub and xor", {{SUB, 3, 4, 0}, {XOR, 2, 8, 0}}, {0x48, 0x29, 0xE5, 0x4C, 0x31, 0xCF}},
    };
    for (const Case& c : cases) {
        std::vector<RandomMathInstruction> code = c.code;
        code.push_back({RET, 0, 0, 0});
        EXPECT_EQ(programBytes(code), c.bytes) << c.what;
    }
}
