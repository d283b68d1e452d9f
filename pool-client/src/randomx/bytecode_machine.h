#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "randomx/arithmetic.h"
#include "randomx/configuration.h"
#include "randomx/instruction.h"
#include "randomx/program.h"

// The interpreter's instruction form: each RandomX instruction of a program becomes one entry
// with its operands resolved to pointers and its masks and immediates worked out, so that the
// 2048 iterations of a program only follow pointers.

namespace randomx {

// A bytecode entry's type is its instruction's kind (0-29, in the order of the frequencies).
using BytecodeType = InstructionKind;

struct BytecodeEntry
{
    union {
        uint64_t* idst;
        FpRegister* fdst;
    };
    union {
        const uint64_t* isrc;
        const FpRegister* fsrc;
    };
    union {
        uint64_t imm;
        int64_t simm;
    };
    BytecodeType type;
    union {
        int16_t target;
        uint16_t shift;
    };
    uint32_t memoryMask;
};

class BytecodeMachine
{
public:
    // Fills the entry for instruction i and updates registerUsage.
    void compileInstruction(const Instruction& instr, int i, BytecodeEntry& entry);

    // Executes one entry; a taken CBRANCH sets pc to its target (the caller then advances pc).
    static void executeInstruction(BytecodeEntry& entry, int& pc, uint8_t* scratchpad,
                                   const ProgramConfiguration& config)
    {
        switch (entry.type) {
        case BytecodeType::IADD_RS: *entry.idst += (*entry.isrc << entry.shift) + entry.imm; break;
        case BytecodeType::IADD_M: *entry.idst += load64(scratchpad + memoryAddress(entry)); break;
        case BytecodeType::ISUB_R: *entry.idst -= *entry.isrc; break;
        case BytecodeType::ISUB_M: *entry.idst -= load64(scratchpad + memoryAddress(entry)); break;
        case BytecodeType::IMUL_R: *entry.idst *= *entry.isrc; break;
        case BytecodeType::IMUL_M: *entry.idst *= load64(scratchpad + memoryAddress(entry)); break;
        case BytecodeType::IMULH_R: *entry.idst = mulh(*entry.idst, *entry.isrc); break;
        case BytecodeType::IMULH_M: *entry.idst = mulh(*entry.idst, load64(scratchpad + memoryAddress(entry))); break;
        case BytecodeType::ISMULH_R: *entry.idst = signedMulHigh(*entry.idst, *entry.isrc); break;
        case BytecodeType::ISMULH_M:
            *entry.idst = signedMulHigh(*entry.idst, load64(scratchpad + memoryAddress(entry)));
            break;
        case BytecodeType::INEG_R: *entry.idst = ~*entry.idst + 1; break;
        case BytecodeType::IXOR_R: *entry.idst ^= *entry.isrc; break;
        case BytecodeType::IXOR_M: *entry.idst ^= load64(scratchpad + memoryAddress(entry)); break;
        case BytecodeType::IROR_R: *entry.idst = rotr(*entry.idst, *entry.isrc & 63); break;
        case BytecodeType::IROL_R: *entry.idst = rotl(*entry.idst, *entry.isrc & 63); break;
        case BytecodeType::ISWAP_R: {
            const uint64_t temp = *entry.isrc;
            *const_cast<uint64_t*>(entry.isrc) = *entry.idst;
            *entry.idst = temp;
            break;
        }
        case BytecodeType::FSWAP_R: store(entry.fdst, _mm_shuffle_pd(load(entry.fdst), load(entry.fdst), 1)); break;
        case BytecodeType::FADD_R: store(entry.fdst, _mm_add_pd(load(entry.fdst), load(entry.fsrc))); break;
        case BytecodeType::FADD_M:
            store(entry.fdst, _mm_add_pd(load(entry.fdst), loadIntegerPair(scratchpad + memoryAddress(entry))));
            break;
        case BytecodeType::FSUB_R: store(entry.fdst, _mm_sub_pd(load(entry.fdst), load(entry.fsrc))); break;
        case BytecodeType::FSUB_M:
            store(entry.fdst, _mm_sub_pd(load(entry.fdst), loadIntegerPair(scratchpad + memoryAddress(entry))));
            break;
        case BytecodeType::FSCAL_R:
            store(entry.fdst,
                  _mm_xor_pd(load(entry.fdst), _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(scaleMask)))));
            break;
        case BytecodeType::FMUL_R: store(entry.fdst, _mm_mul_pd(load(entry.fdst), load(entry.fsrc))); break;
        case BytecodeType::FDIV_M: {
            const __m128d divisor = maskExponent(loadIntegerPair(scratchpad + memoryAddress(entry)), config);
            store(entry.fdst, _mm_div_pd(load(entry.fdst), divisor));
            break;
        }
        case BytecodeType::FSQRT_R: store(entry.fdst, _mm_sqrt_pd(load(entry.fdst))); break;
        case BytecodeType::CBRANCH:
            *entry.idst += entry.imm;
            if ((*entry.idst & entry.memoryMask) == 0)
                pc = entry.target;
            break;
        case BytecodeType::CFROUND: setRoundingMode(rotr(*entry.isrc, static_cast<unsigned>(entry.imm)) & 3); break;
        case BytecodeType::ISTORE:
            store64(scratchpad + ((*entry.idst + entry.imm) & entry.memoryMask), *entry.isrc);
            break;
        case BytecodeType::IMUL_RCP:
        case BytecodeType::NOP: break;
        }
    }

    // Loads an E-group value: the converted pair with its fraction and exponent fixed by eMask.
    static __m128d maskExponent(__m128d value, const ProgramConfiguration& config)
    {
        const __m128d mantissa = _mm_castsi128_pd(_mm_set1_epi64x(static_cast<int64_t>(dynamicMantissaMask)));
        const __m128d eMask = _mm_castsi128_pd(
            _mm_set_epi64x(static_cast<int64_t>(config.eMask[1]), static_cast<int64_t>(config.eMask[0])));
        return _mm_or_pd(_mm_and_pd(value, mantissa), eMask);
    }

    // The two signed 32-bit integers at p as two doubles.
    static __m128d loadIntegerPair(const uint8_t* p)
    {
        return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    }

    // fprc 0-3: nearest, down, up, toward zero; the rest of the control word stays the default.
    static void setRoundingMode(uint64_t mode) { _mm_setcsr(static_cast<uint32_t>(mxcsrDefault | (mode << 13))); }

protected:
    int32_t registerUsage[RegistersCount];
    RegisterFile* nreg;
    BytecodeEntry bytecode[ProgramCapacity];

private:
    static uint32_t memoryAddress(const BytecodeEntry& entry)
    {
        return (static_cast<uint32_t>(*entry.isrc) + static_cast<uint32_t>(entry.imm)) & entry.memoryMask;
    }
    static uint64_t load64(const uint8_t* p)
    {
        uint64_t value;
        __builtin_memcpy(&value, p, sizeof(value));
        return value;
    }
    static void store64(uint8_t* p, uint64_t value) { __builtin_memcpy(p, &value, sizeof(value)); }
    static __m128d load(const FpRegister* r) { return _mm_load_pd(&r->lo); }
    static void store(FpRegister* r, __m128d v) { _mm_store_pd(&r->lo, v); }
    static uint64_t signedMulHigh(uint64_t a, uint64_t b)
    {
        return static_cast<uint64_t>(smulh(static_cast<int64_t>(a), static_cast<int64_t>(b)));
    }
};

} // namespace randomx
