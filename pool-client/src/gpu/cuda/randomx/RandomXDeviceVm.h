#pragma once

// The RandomX virtual machine as the CUDA kernels run it, written once for the device and the
// processor: program configuration from the entropy, instruction decoding into compact entries,
// and the iterations of a program over a scratchpad and the dataset. The processor build lets
// the tests hold it against the processor interpreter.

#include "gpu/cuda/CudaAlgorithm.h"

#include <cstdint>
#include <cstring>

#if !defined(__CUDA_ARCH__)
#include <cfenv>
#include <cmath>
#endif

namespace RxVm {

// The RandomX parameters the kernels are built for.
constexpr uint32_t kProgramSize = 256;
constexpr uint32_t kIterations = 2048;
constexpr uint32_t kL1Mask = 16384 - 8;
constexpr uint32_t kL2Mask = 262144 - 8;
constexpr uint32_t kL3Mask = 2097152 - 8;
constexpr uint32_t kL3Mask64 = 2097152 - 64;
constexpr uint32_t kCacheLineAlignMask = 0x7FFFFFC0; // dataset base size less one line
constexpr uint64_t kDatasetExtraItems = 524287;
constexpr uint32_t kJumpOffset = 8;
constexpr uint32_t kConditionMask = 255;
constexpr uint32_t kStoreL3Condition = 14;
constexpr uint64_t kMantissaMask = (uint64_t(1) << 56) - 1;
constexpr uint64_t kScaleMask = 0x80F0000000000000ull;

// Instruction types in the order of the opcode frequencies.
enum Type : uint8_t {
    IADD_RS,
    IADD_M,
    ISUB_R,
    ISUB_M,
    IMUL_R,
    IMUL_M,
    IMULH_R,
    IMULH_M,
    ISMULH_R,
    ISMULH_M,
    IMUL_RCP,
    INEG_R,
    IXOR_R,
    IXOR_M,
    IROR_R,
    IROL_R,
    ISWAP_R,
    FSWAP_R,
    FADD_R,
    FADD_M,
    FSUB_R,
    FSUB_M,
    FSCAL_R,
    FMUL_R,
    FDIV_M,
    FSQRT_R,
    CBRANCH,
    CFROUND,
    ISTORE,
    NOP,
    TypeCount
};

// One decoded instruction in 8 bytes. `src` 8 means the immediate is the source (src = dst);
// `extra` is the shift of IADD_RS, the scratchpad mask of memory operands (1 L1, 2 L2, 3 L3,
// 0 the whole scratchpad at the immediate alone), the condition shift of CBRANCH, whose `src`
// holds its target plus one.
struct Entry
{
    uint32_t imm;
    uint8_t type;
    uint8_t dst;
    uint8_t src;
    uint8_t extra;
};
static_assert(sizeof(Entry) == 8, "entries are stored as 8-byte words");

// Per-program values and the memory registers that carry across launches.
struct Config
{
    uint64_t eMask[2];
    uint32_t readReg[4];
    uint32_t ma;
    uint32_t mx;
    uint32_t datasetOffset;
    uint32_t unused[5];
};
static_assert(sizeof(Config) == 64, "the configuration takes one 64-byte line");

// The 256-byte register file: r0-r7, then f, e and a as (lo, hi) pairs.
struct Registers
{
    uint64_t r[8];
    double f[8];
    double e[8];
    double a[8];
};
static_assert(sizeof(Registers) == 256, "the register file is hashed as 256 bytes");

// The program's entries, split over two areas of the machine state.
struct ProgramView
{
    Entry* low;
    Entry* high;
    uint32_t lowCount;

    ORVANTA_HD Entry& operator[](uint32_t i) const { return i < lowCount ? low[i] : high[i - lowCount]; }
};

ORVANTA_HD inline uint64_t load64(const uint8_t* p)
{
#if defined(__CUDA_ARCH__)
    return *reinterpret_cast<const uint64_t*>(p);
#else
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
#endif
}

ORVANTA_HD inline void store64(uint8_t* p, uint64_t v)
{
#if defined(__CUDA_ARCH__)
    *reinterpret_cast<uint64_t*>(p) = v;
#else
    std::memcpy(p, &v, 8);
#endif
}

ORVANTA_HD inline uint64_t bitsOf(double d)
{
#if defined(__CUDA_ARCH__)
    return static_cast<uint64_t>(__double_as_longlong(d));
#else
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return v;
#endif
}

ORVANTA_HD inline double doubleOf(uint64_t v)
{
#if defined(__CUDA_ARCH__)
    return __longlong_as_double(static_cast<long long>(v));
#else
    double d;
    std::memcpy(&d, &v, 8);
    return d;
#endif
}

ORVANTA_HD inline uint64_t rotr(uint64_t v, uint32_t c)
{
    c &= 63;
    return c == 0 ? v : (v >> c) | (v << (64 - c));
}

ORVANTA_HD inline uint64_t rotl(uint64_t v, uint32_t c)
{
    c &= 63;
    return c == 0 ? v : (v << c) | (v >> (64 - c));
}

ORVANTA_HD inline uint64_t mulhi(uint64_t a, uint64_t b)
{
#if defined(__CUDA_ARCH__)
    return __umul64hi(a, b);
#else
    return static_cast<uint64_t>((static_cast<unsigned __int128>(a) * b) >> 64);
#endif
}

ORVANTA_HD inline uint64_t smulhi(uint64_t a, uint64_t b)
{
#if defined(__CUDA_ARCH__)
    return static_cast<uint64_t>(__mul64hi(static_cast<long long>(a), static_cast<long long>(b)));
#else
    return static_cast<uint64_t>((static_cast<__int128>(static_cast<int64_t>(a)) * static_cast<int64_t>(b)) >> 64);
#endif
}

ORVANTA_HD inline uint64_t signExtend(uint32_t imm)
{
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(imm)));
}

// floor(2^(63 + b) / divisor), b the divisor's bit length; the divisor is no power of two.
ORVANTA_HD inline uint64_t reciprocal(uint32_t divisor)
{
    const uint64_t top = uint64_t(1) << 63;
    uint64_t quotient = top / divisor;
    uint64_t remainder = top % divisor;
    uint32_t bits = 0;
    for (uint32_t d = divisor; d != 0; d >>= 1) {
        ++bits;
    }
    for (uint32_t i = 0; i < bits; ++i) {
        if (remainder >= divisor - remainder) {
            quotient = quotient * 2 + 1;
            remainder = remainder * 2 - divisor;
        } else {
            quotient = quotient * 2;
            remainder = remainder * 2;
        }
    }
    return quotient;
}

// The instruction type of an opcode byte, from the cumulative frequencies.
ORVANTA_HD constexpr uint8_t typeOf(uint8_t opcode)
{
    constexpr uint8_t frequencies[TypeCount] = {16, 7, 16, 7,  16, 4,  4, 1, 4,  1, 8, 2,  15, 5,  8,
                                                2,  4, 4,  16, 5,  16, 5, 6, 32, 4, 6, 25, 1,  16, 0};
    uint32_t ceiling = 0;
    for (uint8_t t = 0; t < TypeCount; ++t) {
        ceiling += frequencies[t];
        if (opcode < ceiling) {
            return t;
        }
    }
    return NOP;
}

// Floating-point arithmetic in one of the four rounding modes (nearest, down, up, toward zero).
enum FpOp : uint8_t { FpAdd, FpSub, FpMul, FpDiv, FpSqrt };

#if !defined(__CUDA_ARCH__)
// The processor's mode is set around each operation; volatile keeps the operation inside.
inline double hostRounded(FpOp op, double a, double b, uint32_t mode)
{
    static const int modes[4] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};
    const int saved = std::fegetround();
    std::fesetround(modes[mode & 3]);
    volatile double x = a;
    volatile double y = b;
    volatile double r;
    switch (op) {
    case FpAdd: r = x + y; break;
    case FpSub: r = x - y; break;
    case FpMul: r = x * y; break;
    case FpDiv: r = x / y; break;
    default: r = std::sqrt(x); break;
    }
    const double result = r;
    std::fesetround(saved);
    return result;
}
#endif

ORVANTA_HD inline double rounded(FpOp op, double a, double b, uint32_t mode)
{
#if defined(__CUDA_ARCH__)
    // Intrinsics also keep the compiler from fusing a multiply into an add.
    switch (op) {
    case FpAdd:
        return mode == 0 ? __dadd_rn(a, b)
            : mode == 1  ? __dadd_rd(a, b)
            : mode == 2  ? __dadd_ru(a, b)
                         : __dadd_rz(a, b);
    case FpSub:
        return mode == 0 ? __dsub_rn(a, b)
            : mode == 1  ? __dsub_rd(a, b)
            : mode == 2  ? __dsub_ru(a, b)
                         : __dsub_rz(a, b);
    case FpMul:
        return mode == 0 ? __dmul_rn(a, b)
            : mode == 1  ? __dmul_rd(a, b)
            : mode == 2  ? __dmul_ru(a, b)
                         : __dmul_rz(a, b);
    case FpDiv:
        return mode == 0 ? __ddiv_rn(a, b)
            : mode == 1  ? __ddiv_rd(a, b)
            : mode == 2  ? __ddiv_ru(a, b)
                         : __ddiv_rz(a, b);
    default: return mode == 0 ? __dsqrt_rn(a) : mode == 1 ? __dsqrt_rd(a) : mode == 2 ? __dsqrt_ru(a) : __dsqrt_rz(a);
    }
#else
    return hostRounded(op, a, b, mode);
#endif
}

// A value in [1, 2^32): exponent from the top five bits, fraction from the low 52.
ORVANTA_HD inline double smallPositiveFloat(uint64_t word)
{
    const uint64_t exponent = ((word >> 59) + 1023) & 0x7FF;
    return doubleOf((exponent << 52) | (word & ((uint64_t(1) << 52) - 1)));
}

ORVANTA_HD inline uint64_t floatMask(uint64_t word)
{
    return (word & ((uint64_t(1) << 22) - 1)) | 0x3000000000000000ull | ((word >> 60) << 56);
}

// The configuration and the a registers from the 16 entropy words; r, f and e start at zero.
ORVANTA_HD inline void configure(const uint64_t* entropy, Config& config, Registers& regs)
{
    for (int i = 0; i < 8; ++i) {
        regs.a[i] = smallPositiveFloat(entropy[i]);
        regs.r[i] = 0;
        regs.f[i] = 0;
        regs.e[i] = 0;
    }
    config.ma = static_cast<uint32_t>(entropy[8] & kCacheLineAlignMask);
    config.mx = static_cast<uint32_t>(entropy[10]);
    const uint64_t selector = entropy[12];
    for (uint32_t i = 0; i < 4; ++i) {
        config.readReg[i] = 2 * i + ((selector >> i) & 1);
    }
    config.datasetOffset = static_cast<uint32_t>((entropy[13] % (kDatasetExtraItems + 1)) * 64);
    config.eMask[0] = floatMask(entropy[14]);
    config.eMask[1] = floatMask(entropy[15]);
    for (uint32_t& u : config.unused) {
        u = 0;
    }
}

// Decodes the program's 8-byte instructions; branch targets follow the last writer of each register.
ORVANTA_HD inline void decode(const uint8_t* instructions, const ProgramView& program)
{
    int32_t lastWrite[8];
    for (int32_t& w : lastWrite) {
        w = -1;
    }
    for (uint32_t i = 0; i < kProgramSize; ++i) {
        const uint8_t* in = instructions + 8 * i;
        Entry e;
        e.type = typeOf(in[0]);
        e.dst = in[1] & 7;
        e.src = in[2] & 7;
        const uint8_t mod = in[3];
        e.imm = static_cast<uint32_t>(in[4]) | static_cast<uint32_t>(in[5]) << 8 | static_cast<uint32_t>(in[6]) << 16
            | static_cast<uint32_t>(in[7]) << 24;
        e.extra = 0;
        const uint8_t level = (mod & 3) ? 1 : 2;
        bool writes = e.type <= ISWAP_R;
        switch (e.type) {
        case IADD_RS: e.extra = (mod >> 2) & 3; break;
        case IADD_M:
        case ISUB_M:
        case IMUL_M:
        case IMULH_M:
        case ISMULH_M:
        case IXOR_M: e.extra = e.src != e.dst ? level : 0; break;
        case ISUB_R:
        case IMUL_R:
        case IXOR_R:
        case IROR_R:
        case IROL_R:
            if (e.src == e.dst) {
                e.src = 8;
            }
            break;
        case IMUL_RCP:
            if ((e.imm & (e.imm - 1)) == 0) {
                e.type = NOP;
                writes = false;
            }
            break;
        case ISWAP_R:
            if (e.src == e.dst) {
                e.type = NOP;
                writes = false;
            } else {
                lastWrite[e.src] = static_cast<int32_t>(i);
            }
            break;
        case FADD_M:
        case FSUB_M:
        case FDIV_M: e.extra = level; break;
        case CBRANCH: {
            const uint32_t shift = (mod >> 4) + kJumpOffset;
            e.imm |= uint32_t(1) << shift;
            e.imm &= ~(uint32_t(1) << (shift - 1));
            e.extra = static_cast<uint8_t>(shift);
            e.src = static_cast<uint8_t>(lastWrite[e.dst] + 1);
            for (int32_t& w : lastWrite) {
                w = static_cast<int32_t>(i);
            }
            break;
        }
        case ISTORE: e.extra = (mod >> 4) >= kStoreL3Condition ? 3 : level; break;
        default: break;
        }
        if (writes) {
            lastWrite[e.dst] = static_cast<int32_t>(i);
        }
        program[i] = e;
    }
}

ORVANTA_HD inline uint32_t levelMask(uint8_t extra)
{
    return extra == 1 ? kL1Mask : extra == 2 ? kL2Mask : kL3Mask;
}

// The two signed 32-bit integers at p as doubles.
ORVANTA_HD inline void integerPair(const uint8_t* p, double& lo, double& hi)
{
    const uint64_t w = load64(p);
    lo = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(w)));
    hi = static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(w >> 32)));
}

ORVANTA_HD inline double eValue(double v, uint64_t mask)
{
    return doubleOf((bitsOf(v) & kMantissaMask) | mask);
}

// Runs `iterations` iterations of the program. `first` starts the scratchpad addresses from
// mx and ma; `readItem(address, r)` XORs the dataset line at the byte address into r.
template <typename ReadItem>
ORVANTA_HD void execute(Registers& regs, Config& config, const ProgramView& program, uint8_t* pad, ReadItem readItem,
                        uint32_t iterations, bool first, uint32_t& rounding)
{
    uint64_t* r = regs.r;
    uint32_t spAddr0 = first ? config.mx : 0;
    uint32_t spAddr1 = first ? config.ma : 0;
    for (uint32_t ic = 0; ic < iterations; ++ic) {
        const uint64_t spMix = r[config.readReg[0]] ^ r[config.readReg[1]];
        spAddr0 = (spAddr0 ^ static_cast<uint32_t>(spMix)) & kL3Mask64;
        spAddr1 = (spAddr1 ^ static_cast<uint32_t>(spMix >> 32)) & kL3Mask64;
        for (int i = 0; i < 8; ++i) {
            r[i] ^= load64(pad + spAddr0 + 8 * i);
        }
        for (int i = 0; i < 4; ++i) {
            integerPair(pad + spAddr1 + 8 * i, regs.f[2 * i], regs.f[2 * i + 1]);
            double lo;
            double hi;
            integerPair(pad + spAddr1 + 32 + 8 * i, lo, hi);
            regs.e[2 * i] = eValue(lo, config.eMask[0]);
            regs.e[2 * i + 1] = eValue(hi, config.eMask[1]);
        }

        for (int32_t pc = 0; pc < static_cast<int32_t>(kProgramSize); ++pc) {
            const Entry e = program[static_cast<uint32_t>(pc)];
            uint64_t& dst = r[e.dst];
            const uint64_t imm = signExtend(e.imm);
            const uint64_t src = e.src < 8 ? r[e.src] : imm;
            const uint32_t address =
                e.extra == 0 ? (e.imm & kL3Mask) : ((static_cast<uint32_t>(src) + e.imm) & levelMask(e.extra));
            switch (e.type) {
            case IADD_RS: dst += (src << e.extra) + (e.dst == 5 ? imm : 0); break;
            case IADD_M: dst += load64(pad + address); break;
            case ISUB_R: dst -= src; break;
            case ISUB_M: dst -= load64(pad + address); break;
            case IMUL_R: dst *= src; break;
            case IMUL_M: dst *= load64(pad + address); break;
            case IMULH_R: dst = mulhi(dst, src); break;
            case IMULH_M: dst = mulhi(dst, load64(pad + address)); break;
            case ISMULH_R: dst = smulhi(dst, src); break;
            case ISMULH_M: dst = smulhi(dst, load64(pad + address)); break;
            case IMUL_RCP: dst *= reciprocal(e.imm); break;
            case INEG_R: dst = ~dst + 1; break;
            case IXOR_R: dst ^= src; break;
            case IXOR_M: dst ^= load64(pad + address); break;
            case IROR_R: dst = rotr(dst, static_cast<uint32_t>(e.src < 8 ? src : e.imm) & 63); break;
            case IROL_R: dst = rotl(dst, static_cast<uint32_t>(e.src < 8 ? src : e.imm) & 63); break;
            case ISWAP_R: {
                const uint64_t t = r[e.src];
                r[e.src] = dst;
                dst = t;
                break;
            }
            case FSWAP_R: {
                double* p = e.dst < 4 ? &regs.f[2 * e.dst] : &regs.e[2 * (e.dst - 4)];
                const double t = p[0];
                p[0] = p[1];
                p[1] = t;
                break;
            }
            case FADD_R:
            case FSUB_R: {
                const FpOp op = e.type == FADD_R ? FpAdd : FpSub;
                double* f = &regs.f[2 * (e.dst & 3)];
                const double* a = &regs.a[2 * (e.src & 3)];
                f[0] = rounded(op, f[0], a[0], rounding);
                f[1] = rounded(op, f[1], a[1], rounding);
                break;
            }
            case FADD_M:
            case FSUB_M: {
                const FpOp op = e.type == FADD_M ? FpAdd : FpSub;
                double lo;
                double hi;
                integerPair(pad + ((static_cast<uint32_t>(r[e.src]) + e.imm) & levelMask(e.extra)), lo, hi);
                double* f = &regs.f[2 * (e.dst & 3)];
                f[0] = rounded(op, f[0], lo, rounding);
                f[1] = rounded(op, f[1], hi, rounding);
                break;
            }
            case FSCAL_R: {
                double* f = &regs.f[2 * (e.dst & 3)];
                f[0] = doubleOf(bitsOf(f[0]) ^ kScaleMask);
                f[1] = doubleOf(bitsOf(f[1]) ^ kScaleMask);
                break;
            }
            case FMUL_R: {
                double* x = &regs.e[2 * (e.dst & 3)];
                const double* a = &regs.a[2 * (e.src & 3)];
                x[0] = rounded(FpMul, x[0], a[0], rounding);
                x[1] = rounded(FpMul, x[1], a[1], rounding);
                break;
            }
            case FDIV_M: {
                double lo;
                double hi;
                integerPair(pad + ((static_cast<uint32_t>(r[e.src]) + e.imm) & levelMask(e.extra)), lo, hi);
                double* x = &regs.e[2 * (e.dst & 3)];
                x[0] = rounded(FpDiv, x[0], eValue(lo, config.eMask[0]), rounding);
                x[1] = rounded(FpDiv, x[1], eValue(hi, config.eMask[1]), rounding);
                break;
            }
            case FSQRT_R: {
                double* x = &regs.e[2 * (e.dst & 3)];
                x[0] = rounded(FpSqrt, x[0], 0, rounding);
                x[1] = rounded(FpSqrt, x[1], 0, rounding);
                break;
            }
            case CBRANCH:
                dst += imm;
                if ((dst & (uint64_t(kConditionMask) << e.extra)) == 0) {
                    pc = static_cast<int32_t>(e.src) - 1;
                }
                break;
            case CFROUND: rounding = static_cast<uint32_t>(rotr(src, e.imm & 63) & 3); break;
            case ISTORE: store64(pad + ((dst + imm) & levelMask(e.extra)), r[e.src]); break;
            default: break;
            }
        }

        config.mx ^= static_cast<uint32_t>(r[config.readReg[2]] ^ r[config.readReg[3]]);
        config.mx &= kCacheLineAlignMask;
        readItem(static_cast<uint64_t>(config.datasetOffset) + config.ma, r);
        const uint32_t t = config.mx;
        config.mx = config.ma;
        config.ma = t;

        for (int i = 0; i < 8; ++i) {
            store64(pad + spAddr1 + 8 * i, r[i]);
        }
        for (int i = 0; i < 8; ++i) {
            const uint64_t f = bitsOf(regs.f[i]) ^ bitsOf(regs.e[i]);
            regs.f[i] = doubleOf(f);
            store64(pad + spAddr0 + 8 * i, f);
        }
        spAddr0 = 0;
        spAddr1 = 0;
    }
}

} // namespace RxVm
