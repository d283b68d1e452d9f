#include "randomx/x86_jit.h"

#include <cstring>

#include "randomx/allocation.h"
#include "randomx/arithmetic.h"
#include "randomx/configuration.h"
#include "randomx/program.h"
#include "randomx/superscalar.h"

namespace randomx {

namespace {

constexpr int EpilogueOffset = X86Jit::CodeSize - 128;

// ModRM byte of a register-register form: reg field, then r/m field (low 3 bits each).
constexpr uint8_t modrmRegs(int reg, int rm)
{
    return static_cast<uint8_t>(0xC0 | ((reg & 7) << 3) | (rm & 7));
}

uint32_t levelMask(const Instruction& instr)
{
    return (instr.mod & 3) ? currentConfig.ScratchpadL1Mask : currentConfig.ScratchpadL2Mask;
}

void patch32(uint8_t* at, uint32_t value)
{
    std::memcpy(at, &value, sizeof(value));
}

const InstructionEmitter emitters[InstructionKindCount] = {
    &X86Jit::emitIADD_RS,  &X86Jit::emitIADD_M,  &X86Jit::emitISUB_R,  &X86Jit::emitISUB_M,   &X86Jit::emitIMUL_R,
    &X86Jit::emitIMUL_M,   &X86Jit::emitIMULH_R, &X86Jit::emitIMULH_M, &X86Jit::emitISMULH_R, &X86Jit::emitISMULH_M,
    &X86Jit::emitIMUL_RCP, &X86Jit::emitINEG_R,  &X86Jit::emitIXOR_R,  &X86Jit::emitIXOR_M,   &X86Jit::emitIROR_R,
    &X86Jit::emitIROL_R,   &X86Jit::emitISWAP_R, &X86Jit::emitFSWAP_R, &X86Jit::emitFADD_R,   &X86Jit::emitFADD_M,
    &X86Jit::emitFSUB_R,   &X86Jit::emitFSUB_M,  &X86Jit::emitFSCAL_R, &X86Jit::emitFMUL_R,   &X86Jit::emitFDIV_M,
    &X86Jit::emitFSQRT_R,  &X86Jit::emitCBRANCH, &X86Jit::emitCFROUND, &X86Jit::emitISTORE,   &X86Jit::emitNOP,
};

} // namespace

const InstructionEmitter* jitInstructionEmitters()
{
    return emitters;
}

CodeTemplate jitConfigCode(ConfigCode which)
{
    switch (which) {
    case ConfigCode::SuperscalarPrefetch: return {randomx_code_sshash_prefetch, randomx_code_sshash_prefetch_size};
    case ConfigCode::ReadDataset: return {randomx_code_read_dataset, randomx_code_read_dataset_size};
    case ConfigCode::ReadDatasetLightInit:
        return {randomx_code_read_dataset_light_init, randomx_code_read_dataset_light_init_size};
    case ConfigCode::PrefetchScratchpad:
        return {randomx_code_prefetch_scratchpad, randomx_code_prefetch_scratchpad_size};
    }
    return {nullptr, 0};
}

uint64_t reciprocalFast(uint64_t divisor)
{
    using Fn = uint64_t(uint64_t);
    return reinterpret_cast<Fn*>(const_cast<uint8_t*>(randomx_reciprocal_fast))(divisor);
}

X86Jit::X86Jit()
    : registerUsage{}
    , code(static_cast<uint8_t*>(allocateExecutable(CodeSize)))
    , codeOffset(0)
{
    std::memcpy(code, randomx_program_prologue, randomx_program_prologue_size);
    std::memcpy(code + EpilogueOffset, randomx_program_epilogue, randomx_program_epilogue_size);
}

X86Jit::~X86Jit()
{
    freePages(code, CodeSize);
}

void X86Jit::emit32(uint32_t value)
{
    std::memcpy(code + codeOffset, &value, sizeof(value));
    codeOffset += sizeof(value);
}

void X86Jit::emit64(uint64_t value)
{
    std::memcpy(code + codeOffset, &value, sizeof(value));
    codeOffset += sizeof(value);
}

void X86Jit::emitBytes(const uint8_t* source, uint32_t size)
{
    std::memcpy(code + codeOffset, source, size);
    codeOffset += size;
}

void X86Jit::generateProgram(Program& program, ProgramConfiguration& config)
{
    generateProgramPrologue(program, config);
    emitBytes(currentConfig.CodeReadDataset, randomx_code_read_dataset_size);
    generateProgramEpilogue(program, config);
}

void X86Jit::generateProgramLight(Program& program, ProgramConfiguration& config, uint32_t datasetOffset)
{
    generateProgramPrologue(program, config);
    emitBytes(currentConfig.CodeReadDatasetLightInit, randomx_code_read_dataset_light_init_size);
    emit({0x81, 0xC3}); // add ebx, datasetOffset / 64
    emit32(datasetOffset / 64);
    emitJump(0xE8, SuperscalarHashOffset); // call
    emitBytes(randomx_program_read_dataset_light_fin, randomx_program_read_dataset_light_fin_size);
    generateProgramEpilogue(program, config);
}

void X86Jit::generateProgramPrologue(Program& program, ProgramConfiguration& config)
{
    const uint32_t* at = randomx_program_prologue_patches;
    code[at[0]] = static_cast<uint8_t>(0xC0 + config.readReg0);
    code[at[1]] = static_cast<uint8_t>(0xC0 + config.readReg1);
    patch32(code + at[2], currentConfig.ScratchpadL3Mask64);
    patch32(code + at[3], currentConfig.ScratchpadL3Mask64);
    std::memcpy(code + at[4], config.eMask, sizeof(config.eMask));

    codeOffset = BodyOffset;
    emitBytes(randomx_program_loop_load, randomx_program_loop_load_size);
    for (int32_t& usage : registerUsage)
        usage = codeOffset;

    for (uint32_t i = 0; i < currentConfig.ProgramSize; ++i) {
        Instruction instr = program(i);
        instr.dst %= RegistersCount;
        instr.src %= RegistersCount;
        // Through a local: GCC 12 with -fsanitize=undefined miscompiles a call made through the
        // table element itself and reports an out-of-bounds index that is not there.
        const InstructionEmitter emitter = jitEmitters[instr.opcode];
        (this->*emitter)(instr, static_cast<int>(i));
    }

    // mx ^= readReg2 ^ readReg3, in 32 bits
    emit({0x44, 0x89, modrmRegs(config.readReg2, 0)}); // mov eax, r(readReg2)d
    emit({0x44, 0x31, modrmRegs(config.readReg3, 0)}); // xor eax, r(readReg3)d
}

void X86Jit::generateProgramEpilogue(Program&, ProgramConfiguration& config)
{
    // The next scratchpad address pair, in 64 bits.
    emit({0x4C, 0x89, modrmRegs(config.readReg0, 0)}); // mov rax, r(readReg0)
    emit({0x4C, 0x31, modrmRegs(config.readReg1, 0)}); // xor rax, r(readReg1)
    emitBytes(currentConfig.CodePrefetchScratchpad, randomx_code_prefetch_scratchpad_size);
    emitBytes(randomx_program_loop_store, randomx_program_loop_store_size);
    emit({0x48, 0xFF, 0xCB}); // dec rbx
    emitJump(0x85, BodyOffset); // jnz to the loop load
    emitJump(0xE9, EpilogueOffset); // jmp
}

void X86Jit::emitJump(uint8_t opcode, int32_t target)
{
    if (opcode == 0xE8 || opcode == 0xE9) {
        emitByte(opcode);
    } else {
        emitByte(0x0F);
        emitByte(opcode);
    }
    emit32(static_cast<uint32_t>(target - (codeOffset + 4)));
}

void X86Jit::generateSuperscalarHash(SuperscalarProgram* programs, const std::vector<uint64_t>& reciprocals)
{
    codeOffset = SuperscalarHashOffset;
    emitBytes(randomx_sshash_init, randomx_sshash_init_size);
    for (uint32_t j = 0; j < currentConfig.CacheAccesses; ++j) {
        SuperscalarProgram& prog = programs[j];
        for (uint32_t i = 0; i < prog.size; ++i)
            emitSuperscalarInstruction(prog.instructions[i], reciprocals);
        emitBytes(randomx_sshash_load, randomx_sshash_load_size);
        if (j + 1 < currentConfig.CacheAccesses) {
            emit({0x4C, 0x89, modrmRegs(prog.addressRegister, 3)}); // mov rbx, r(address)
            emitBytes(currentConfig.CodeSuperscalarPrefetch, randomx_code_sshash_prefetch_size);
        }
    }
    emitByte(0xC3); // ret
}

void X86Jit::generateDatasetInitCode()
{
    std::memcpy(code, randomx_dataset_init, randomx_dataset_init_size);
}

void X86Jit::emitSuperscalarInstruction(const Instruction& instr, const std::vector<uint64_t>& reciprocals)
{
    const int dst = instr.dst;
    const int src = instr.src;
    switch (static_cast<SuperscalarInstructionType>(instr.opcode)) {
    case SuperscalarInstructionType::ISUB_R: emit({0x4D, 0x2B, modrmRegs(dst, src)}); break;
    case SuperscalarInstructionType::IXOR_R: emit({0x4D, 0x33, modrmRegs(dst, src)}); break;
    case SuperscalarInstructionType::IADD_RS: // lea dst, [dst + src << shift]; dst is never r5 here
        emit({0x4F, 0x8D, static_cast<uint8_t>(0x04 | (dst << 3)),
              static_cast<uint8_t>((((instr.mod >> 2) & 3) << 6) | (src << 3) | dst)});
        break;
    case SuperscalarInstructionType::IMUL_R: emit({0x4D, 0x0F, 0xAF, modrmRegs(dst, src)}); break;
    case SuperscalarInstructionType::IROR_C: emitRotateImmediate(1, dst, instr.imm32); break;
    case SuperscalarInstructionType::IADD_C7:
    case SuperscalarInstructionType::IADD_C8:
    case SuperscalarInstructionType::IADD_C9:
        emitImmediateOp(0, dst, instr.imm32); // add
        break;
    case SuperscalarInstructionType::IXOR_C7:
    case SuperscalarInstructionType::IXOR_C8:
    case SuperscalarInstructionType::IXOR_C9:
        emitImmediateOp(6, dst, instr.imm32); // xor
        break;
    case SuperscalarInstructionType::IMULH_R: emitMulHigh(instr, 0xE0); break;
    case SuperscalarInstructionType::ISMULH_R: emitMulHigh(instr, 0xE8); break;
    case SuperscalarInstructionType::IMUL_RCP:
        emit({0x48, 0xB8}); // mov rax, imm64
        emit64(reciprocals[instr.imm32]);
        emit({0x4C, 0x0F, 0xAF, modrmRegs(dst, 0)}); // imul dst, rax
        break;
    default: break;
    }
}

// lea eax (or ecx), [r(src) + imm32], then the level mask.
void X86Jit::genAddressReg(const Instruction& instr, bool rax)
{
    const uint8_t reg = rax ? 0 : 1;
    emit({0x41, 0x8D, static_cast<uint8_t>(0x80 | (reg << 3) | instr.src)});
    if (instr.src == 4)
        emitByte(0x24); // r12 as a base needs a SIB byte
    emit32(instr.imm32);
    if (rax) {
        emitByte(0x25); // and eax, imm32
    } else {
        emit({0x81, 0xE1}); // and ecx, imm32
    }
    emit32(levelMask(instr));
}

void X86Jit::genAddressRegDst(const Instruction& instr)
{
    emit({0x41, 0x8D, static_cast<uint8_t>(0x80 | instr.dst)}); // lea eax, [r(dst) + imm32]
    if (instr.dst == 4)
        emitByte(0x24);
    emit32(instr.imm32);
    emitByte(0x25); // and eax, mask
    if ((instr.mod >> 4) >= StoreL3Condition)
        emit32(currentConfig.ScratchpadL3Mask);
    else
        emit32(levelMask(instr));
}

uint32_t X86Jit::genAddressImm(const Instruction& instr) const
{
    return instr.imm32 & currentConfig.ScratchpadL3Mask;
}

// op dst, qword [rsi + address]: the address from src, or a fixed one when src = dst.
void X86Jit::emitIntegerMemoryOp(const Instruction& instr, uint8_t opcode1, uint8_t opcode2)
{
    const uint8_t rex = 0x4C;
    if (instr.src != instr.dst) {
        genAddressReg(instr, true);
        emitByte(rex);
        emitByte(opcode1);
        if (opcode2)
            emitByte(opcode2);
        emit({static_cast<uint8_t>(0x04 | (instr.dst << 3)), 0x06}); // [rsi + rax]
    } else {
        emitByte(rex);
        emitByte(opcode1);
        if (opcode2)
            emitByte(opcode2);
        emitByte(static_cast<uint8_t>(0x86 | (instr.dst << 3))); // [rsi + disp32]
        emit32(genAddressImm(instr));
    }
    registerUsage[instr.dst] = codeOffset;
}

// mov rax, dst; (i)mul src; mov dst, rdx
void X86Jit::emitMulHigh(const Instruction& instr, uint8_t modrmBase)
{
    emit({0x4C, 0x89, modrmRegs(instr.dst, 0)});
    emit({0x49, 0xF7, static_cast<uint8_t>(modrmBase | instr.src)});
    emit({0x49, 0x89, static_cast<uint8_t>(0xD0 | instr.dst)});
}

// mov rax, dst; (i)mul qword [rsi + address]; mov dst, rdx
void X86Jit::emitMulHighMemory(const Instruction& instr, uint8_t modrmBase)
{
    const uint8_t reg = static_cast<uint8_t>((modrmBase >> 3) & 7);
    if (instr.src != instr.dst) {
        genAddressReg(instr, false);
        emit({0x4C, 0x89, modrmRegs(instr.dst, 0)});
        emit({0x48, 0xF7, static_cast<uint8_t>(0x04 | (reg << 3)), 0x0E}); // [rsi + rcx]
    } else {
        emit({0x4C, 0x89, modrmRegs(instr.dst, 0)});
        emit({0x48, 0xF7, static_cast<uint8_t>(0x86 | (reg << 3))}); // [rsi + disp32]
        emit32(genAddressImm(instr));
    }
    emit({0x49, 0x89, static_cast<uint8_t>(0xD0 | instr.dst)});
    registerUsage[instr.dst] = codeOffset;
}

// xmm12 = the two signed 32-bit integers of the memory operand as doubles.
void X86Jit::emitFloatMemoryOperand(const Instruction& instr)
{
    genAddressReg(instr, true);
    emit({0xF3, 0x44, 0x0F, 0xE6, 0x24, 0x06}); // cvtdq2pd xmm12, qword [rsi + rax]
}

// Packed-double operation xmm(dst) op= xmm(src), either register up to xmm15.
void X86Jit::emitFloatOp(uint8_t opcode, int dst, int src)
{
    emitByte(0x66);
    const uint8_t rex = static_cast<uint8_t>(0x40 | ((dst >> 3) << 2) | (src >> 3));
    if (rex != 0x40)
        emitByte(rex);
    emit({0x0F, opcode, modrmRegs(dst, src)});
}

// op r(dst), imm32 (sign-extended); ext selects the operation: 0 add, 5 sub, 6 xor.
void X86Jit::emitImmediateOp(uint8_t ext, int dst, uint32_t imm)
{
    emit({0x49, 0x81, static_cast<uint8_t>(0xC0 | (ext << 3) | dst)});
    emit32(imm);
}

// ext 0 rol, 1 ror, by imm AND 63.
void X86Jit::emitRotateImmediate(uint8_t ext, int dst, uint32_t imm)
{
    emit({0x49, 0xC1, static_cast<uint8_t>(0xC0 | (ext << 3) | dst), static_cast<uint8_t>(imm & 63)});
}

// op dst, src with the register opcode; op dst, imm32 with the immediate extension when src = dst.
void X86Jit::emitRegisterOrImmediateOp(const Instruction& instr, uint8_t opcode, uint8_t ext)
{
    if (instr.src != instr.dst)
        emit({0x4D, opcode, modrmRegs(instr.dst, instr.src)});
    else
        emitImmediateOp(ext, instr.dst, instr.imm32);
    registerUsage[instr.dst] = codeOffset;
}

// Rotation by the source register (count in cl), or by the immediate when src = dst.
void X86Jit::emitRotate(const Instruction& instr, uint8_t ext)
{
    if (instr.src != instr.dst) {
        emit({0x44, 0x89, modrmRegs(instr.src, 1)}); // mov ecx, r(src)d
        emit({0x49, 0xD3, static_cast<uint8_t>(0xC0 | (ext << 3) | instr.dst)});
    } else {
        emitRotateImmediate(ext, instr.dst, instr.imm32);
    }
    registerUsage[instr.dst] = codeOffset;
}

void X86Jit::emitIADD_RS(const Instruction& instr, int)
{
    const int dst = instr.dst;
    const bool displacement = dst == RegisterNeedsDisplacement;
    // lea dst, [dst + src << shift (+ imm32)]
    emit({0x4F, 0x8D, static_cast<uint8_t>((displacement ? 0x84 : 0x04) | (dst << 3)),
          static_cast<uint8_t>((((instr.mod >> 2) & 3) << 6) | (instr.src << 3) | dst)});
    if (displacement)
        emit32(instr.imm32);
    registerUsage[dst] = codeOffset;
}

void X86Jit::emitIADD_M(const Instruction& instr, int)
{
    emitIntegerMemoryOp(instr, 0x03, 0);
}

void X86Jit::emitISUB_R(const Instruction& instr, int)
{
    emitRegisterOrImmediateOp(instr, 0x2B, 5);
}

void X86Jit::emitISUB_M(const Instruction& instr, int)
{
    emitIntegerMemoryOp(instr, 0x2B, 0);
}

void X86Jit::emitIMUL_R(const Instruction& instr, int)
{
    if (instr.src != instr.dst) {
        emit({0x4D, 0x0F, 0xAF, modrmRegs(instr.dst, instr.src)});
    } else {
        emit({0x4D, 0x69, modrmRegs(instr.dst, instr.dst)}); // imul dst, dst, imm32
        emit32(instr.imm32);
    }
    registerUsage[instr.dst] = codeOffset;
}

void X86Jit::emitIMUL_M(const Instruction& instr, int)
{
    emitIntegerMemoryOp(instr, 0x0F, 0xAF);
}

void X86Jit::emitIMULH_R(const Instruction& instr, int)
{
    emitMulHigh(instr, 0xE0);
    registerUsage[instr.dst] = codeOffset;
}

void X86Jit::emitIMULH_M(const Instruction& instr, int)
{
    emitMulHighMemory(instr, 0xE0);
}

void X86Jit::emitISMULH_R(const Instruction& instr, int)
{
    emitMulHigh(instr, 0xE8);
    registerUsage[instr.dst] = codeOffset;
}

void X86Jit::emitISMULH_M(const Instruction& instr, int)
{
    emitMulHighMemory(instr, 0xE8);
}

void X86Jit::emitIMUL_RCP(const Instruction& instr, int)
{
    if (isZeroOrPowerOf2(instr.imm32))
        return;
    emit({0x48, 0xB8}); // mov rax, imm64
    emit64(reciprocalFast(instr.imm32));
    emit({0x4C, 0x0F, 0xAF, modrmRegs(instr.dst, 0)}); // imul dst, rax
    registerUsage[instr.dst] = codeOffset;
}

void X86Jit::emitINEG_R(const Instruction& instr, int)
{
    emit({0x49, 0xF7, static_cast<uint8_t>(0xD8 | instr.dst)});
    registerUsage[instr.dst] = codeOffset;
}

void X86Jit::emitIXOR_R(const Instruction& instr, int)
{
    emitRegisterOrImmediateOp(instr, 0x33, 6);
}

void X86Jit::emitIXOR_M(const Instruction& instr, int)
{
    emitIntegerMemoryOp(instr, 0x33, 0);
}

void X86Jit::emitIROR_R(const Instruction& instr, int)
{
    emitRotate(instr, 1);
}

void X86Jit::emitIROL_R(const Instruction& instr, int)
{
    emitRotate(instr, 0);
}

void X86Jit::emitISWAP_R(const Instruction& instr, int)
{
    if (instr.src == instr.dst)
        return;
    emit({0x4D, 0x87, modrmRegs(instr.src, instr.dst)});
    registerUsage[instr.dst] = codeOffset;
    registerUsage[instr.src] = codeOffset;
}

void X86Jit::emitFSWAP_R(const Instruction& instr, int)
{
    emitFloatOp(0xC6, instr.dst, instr.dst); // shufpd xmm, xmm, 1
    emitByte(1);
}

void X86Jit::emitFADD_R(const Instruction& instr, int)
{
    emitFloatOp(0x58, instr.dst & 3, 8 + (instr.src & 3));
}

void X86Jit::emitFADD_M(const Instruction& instr, int)
{
    emitFloatMemoryOperand(instr);
    emitFloatOp(0x58, instr.dst & 3, 12);
}

void X86Jit::emitFSUB_R(const Instruction& instr, int)
{
    emitFloatOp(0x5C, instr.dst & 3, 8 + (instr.src & 3));
}

void X86Jit::emitFSUB_M(const Instruction& instr, int)
{
    emitFloatMemoryOperand(instr);
    emitFloatOp(0x5C, instr.dst & 3, 12);
}

void X86Jit::emitFSCAL_R(const Instruction& instr, int)
{
    emit({0x41, 0x0F, 0x57, modrmRegs(instr.dst & 3, 15)}); // xorps f, xmm15
}

void X86Jit::emitFMUL_R(const Instruction& instr, int)
{
    emitFloatOp(0x59, 4 + (instr.dst & 3), 8 + (instr.src & 3));
}

void X86Jit::emitFDIV_M(const Instruction& instr, int)
{
    emitFloatMemoryOperand(instr);
    emit({0x45, 0x0F, 0x54, 0xE5}); // andps xmm12, xmm13
    emit({0x45, 0x0F, 0x56, 0xE6}); // orps xmm12, xmm14
    emitFloatOp(0x5E, 4 + (instr.dst & 3), 12);
}

void X86Jit::emitFSQRT_R(const Instruction& instr, int)
{
    const int e = 4 + (instr.dst & 3);
    emitFloatOp(0x51, e, e);
}

void X86Jit::emitCBRANCH(const Instruction& instr, int)
{
    const int reg = instr.dst;
    const int target = registerUsage[reg];
    const int shift = (instr.mod >> 4) + static_cast<int>(currentConfig.JumpOffset);
    uint32_t imm = instr.imm32 | (1u << shift);
    if (shift > 0)
        imm &= ~(1u << (shift - 1));
    emitImmediateOp(0, reg, imm); // add dst, cimm
    emit({0x49, 0xF7, static_cast<uint8_t>(0xC0 | reg)}); // test dst, condition mask
    emit32(currentConfig.ConditionMask << shift);
    emitJump(0x84, target); // jz
    for (int32_t& usage : registerUsage)
        usage = codeOffset;
}

void X86Jit::emitCFROUND(const Instruction& instr, int)
{
    emit({0x4C, 0x89, modrmRegs(instr.src, 0)}); // mov rax, src
    // Bits imm and imm + 1 of the source go to the rounding-control bits 13 and 14.
    const int rotate = (13 - static_cast<int>(instr.imm32 & 63)) & 63;
    if (rotate != 0)
        emit({0x48, 0xC1, 0xC0, static_cast<uint8_t>(rotate)}); // rol rax, rotate
    emit({0x25, 0x00, 0x60, 0x00, 0x00}); // and eax, 0x6000
    emit({0x0D, 0xC0, 0x9F, 0x00, 0x00}); // or eax, 0x9FC0
    emit({0x50, 0x0F, 0xAE, 0x14, 0x24, 0x58}); // push rax; ldmxcsr [rsp]; pop rax
}

void X86Jit::emitISTORE(const Instruction& instr, int)
{
    genAddressRegDst(instr);
    emit({0x4C, 0x89, static_cast<uint8_t>(0x04 | (instr.src << 3)), 0x06}); // mov [rsi + rax], src
}

void X86Jit::emitNOP(const Instruction&, int)
{
    emitByte(0x90);
}

} // namespace randomx
