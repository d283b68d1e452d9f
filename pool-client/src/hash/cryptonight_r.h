#pragma once

#include <cstddef>
#include <cstdint>

#include "hash/CryptoNight.h"
#include "hash/CryptoNightVariant.h"

namespace CryptoNight {

enum RandomMathOpcode : uint8_t {
    RANDOM_MATH_MUL = 0,
    RANDOM_MATH_ADD = 1,
    RANDOM_MATH_SUB = 2,
    RANDOM_MATH_ROR = 3,
    RANDOM_MATH_ROL = 4,
    RANDOM_MATH_XOR = 5,
    RANDOM_MATH_RET = 6,
};

// One instruction of a CryptonightR program; registers r0..r3 are written, r4..r8 are read only.
struct RandomMathInstruction
{
    uint8_t opcode;
    uint8_t dst;
    uint8_t src;
    uint32_t C;
};

constexpr int kRandomMathMinInstructions = 60;
constexpr int kRandomMathMaxInstructions = 70;
// Room a caller keeps for one program; the generator writes at most 71 records.
constexpr int kRandomMathProgramCapacity = 257;

constexpr int kCryptonightRVariant = VariantR;
constexpr uint64_t kNoGeneratedHeight = 0xFFFFFFFFFFFFFFFFull;
constexpr size_t kCodeBufferSize = 16384;

// Writes the program for the block height into code (RET record at the returned index) and
// returns its instruction count, 60..70. The result depends on the height alone.
int generateRandomMathR(RandomMathInstruction* code, uint64_t height);

namespace detail {

// One slot of the unrolled interpreter: a jump table on the opcode per slot, then straight on
// to the next slot, so each program position gets its own indirect branch.
template <int I> [[gnu::always_inline]] inline void runRandomMathSlot(const RandomMathInstruction* code, uint32_t* r)
{
    if constexpr (I < kRandomMathMaxInstructions) {
        const RandomMathInstruction& in = code[I];
        const uint32_t s = r[in.src];
        uint32_t& d = r[in.dst];
        switch (in.opcode) {
        case RANDOM_MATH_MUL: d *= s; break;
        case RANDOM_MATH_ADD: d += s + in.C; break;
        case RANDOM_MATH_SUB: d -= s; break;
        case RANDOM_MATH_ROR: d = (d >> (s & 31)) | (d << ((32 - s) & 31)); break;
        case RANDOM_MATH_ROL: d = (d << (s & 31)) | (d >> ((32 - s) & 31)); break;
        case RANDOM_MATH_XOR: d ^= s; break;
        default: return;
        }
        runRandomMathSlot<I + 1>(code, r);
    }
}

} // namespace detail

// Runs a program on the nine 32-bit registers (at most the first 70 records are executed).
inline void runRandomMath(const RandomMathInstruction* code, uint32_t r[9])
{
    detail::runRandomMathSlot<0>(code, r);
}

// The generated CryptonightR loop. It follows the Windows x64 calling convention (context in
// rcx, 32-byte shadow area above the return address), hence the attribute.
using GeneratedLoopFn = void(__attribute__((ms_abi)) *)(Context* ctx);

// Emit a program with the hardware-AES or the software-AES loop template; both return the number
// of bytes written to buffer, which must hold at least 2 KiB of executable memory.
size_t compileRandomMath(const RandomMathInstruction* code, void* buffer);
size_t compileRandomMathSoftAes(const RandomMathInstruction* code, void* buffer);

// Private anonymous readable, writable and executable mapping for generated code; MAP_FAILED
// (all bits set) when the system refuses. The owner unmaps it.
void* allocateCodeBuffer(size_t length);
// Instruction-cache hook called after code was written; nothing is needed on x86-64.
void flushCodeBuffer(const void* buffer, size_t length);

// CryptonightR hash functions (CryptoNight::HashFn). hashR interprets the program and needs the
// AES instructions; the JIT forms cache the compiled program in the context by height.
void hashR(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashRJitIntel(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashRJitAmd(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashRJitSoftAes(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);

} // namespace CryptoNight
