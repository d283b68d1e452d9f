#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "randomx/instruction.h"

// Code templates of x86_jit_templates.S. Each size is worked out by the assembler, so nothing
// depends on the order in which start-up initialisers run.
extern "C" {
extern const uint8_t randomx_program_prologue[];
extern const uint8_t randomx_program_loop_load[];
extern const uint8_t randomx_code_read_dataset[];
extern const uint8_t randomx_code_read_dataset_light_init[];
extern const uint8_t randomx_program_read_dataset_light_fin[];
extern const uint8_t randomx_code_prefetch_scratchpad[];
extern const uint8_t randomx_program_loop_store[];
extern const uint8_t randomx_program_epilogue[];
extern const uint8_t randomx_dataset_init[];
extern const uint8_t randomx_sshash_init[];
extern const uint8_t randomx_sshash_load[];
extern const uint8_t randomx_code_sshash_prefetch[];
extern const uint8_t randomx_reciprocal_fast[];

extern const uint32_t randomx_program_prologue_size;
extern const uint32_t randomx_program_loop_load_size;
extern const uint32_t randomx_code_read_dataset_size;
extern const uint32_t randomx_code_read_dataset_light_init_size;
extern const uint32_t randomx_program_read_dataset_light_fin_size;
extern const uint32_t randomx_code_prefetch_scratchpad_size;
extern const uint32_t randomx_program_loop_store_size;
extern const uint32_t randomx_program_epilogue_size;
extern const uint32_t randomx_dataset_init_size;
extern const uint32_t randomx_sshash_init_size;
extern const uint32_t randomx_sshash_load_size;
extern const uint32_t randomx_code_sshash_prefetch_size;

// Byte offsets in the prologue of: the read-register byte of its two scratchpad mixes, its two
// scratchpad masks, and the eMask pair of its constant pool.
extern const uint32_t randomx_program_prologue_patches[5];
}

namespace randomx {

struct Program;
struct ProgramConfiguration;
struct SuperscalarProgram;

// floor(2^(64 + b) / divisor), b the highest set bit of the divisor, which is neither 0 nor a
// power of two; runs the template routine.
uint64_t reciprocalFast(uint64_t divisor);

// Compiles RandomX programs, and a cache's superscalar programs, into x86-64 code in a private
// 64 KiB buffer that stays readable, writable and executable. Layout: prologue (or, in a
// cache's compiler, the dataset-initialisation routine) at 0, program body from 256, the
// superscalar hash at 0x8000, the epilogue in the last 128 bytes.
class X86Jit
{
public:
    // (register file, memory registers, scratchpad, iterations)
    using ProgramFunc = void(void* registerFile, void* memoryRegisters, uint8_t* scratchpad, uint64_t iterations);
    // (cache record, output of the first item, first item, end item)
    using DatasetInitFunc = void(void* cache, uint8_t* output, uint32_t firstItem, uint32_t endItem);

    static constexpr int CodeSize = 0x10000;
    static constexpr int BodyOffset = 256;
    static constexpr int SuperscalarHashOffset = 0x8000;

    // Throws std::runtime_error "Failed to allocate executable memory".
    X86Jit();
    ~X86Jit();
    X86Jit(const X86Jit&) = delete;
    X86Jit& operator=(const X86Jit&) = delete;

    void generateProgram(Program& program, ProgramConfiguration& config);
    void generateProgramLight(Program& program, ProgramConfiguration& config, uint32_t datasetOffset);
    // The first CacheAccesses programs with their reciprocal table, at 0x8000.
    void generateSuperscalarHash(SuperscalarProgram* programs, const std::vector<uint64_t>& reciprocals);
    void generateDatasetInitCode();

    ProgramFunc* getProgramFunc() const { return reinterpret_cast<ProgramFunc*>(code); }
    DatasetInitFunc* getDatasetInitFunc() const { return reinterpret_cast<DatasetInitFunc*>(code); }
    uint8_t* getCode() const { return code; }
    int32_t getCodeOffset() const { return codeOffset; }

    // One emitter per RandomX instruction; the dispatch table holds them by opcode byte.
    void emitIADD_RS(const Instruction& instr, int i);
    void emitIADD_M(const Instruction& instr, int i);
    void emitISUB_R(const Instruction& instr, int i);
    void emitISUB_M(const Instruction& instr, int i);
    void emitIMUL_R(const Instruction& instr, int i);
    void emitIMUL_M(const Instruction& instr, int i);
    void emitIMULH_R(const Instruction& instr, int i);
    void emitIMULH_M(const Instruction& instr, int i);
    void emitISMULH_R(const Instruction& instr, int i);
    void emitISMULH_M(const Instruction& instr, int i);
    void emitIMUL_RCP(const Instruction& instr, int i);
    void emitINEG_R(const Instruction& instr, int i);
    void emitIXOR_R(const Instruction& instr, int i);
    void emitIXOR_M(const Instruction& instr, int i);
    void emitIROR_R(const Instruction& instr, int i);
    void emitIROL_R(const Instruction& instr, int i);
    void emitISWAP_R(const Instruction& instr, int i);
    void emitFSWAP_R(const Instruction& instr, int i);
    void emitFADD_R(const Instruction& instr, int i);
    void emitFADD_M(const Instruction& instr, int i);
    void emitFSUB_R(const Instruction& instr, int i);
    void emitFSUB_M(const Instruction& instr, int i);
    void emitFSCAL_R(const Instruction& instr, int i);
    void emitFMUL_R(const Instruction& instr, int i);
    void emitFDIV_M(const Instruction& instr, int i);
    void emitFSQRT_R(const Instruction& instr, int i);
    void emitCBRANCH(const Instruction& instr, int i);
    void emitCFROUND(const Instruction& instr, int i);
    void emitISTORE(const Instruction& instr, int i);
    void emitNOP(const Instruction& instr, int i);

private:
    void generateProgramPrologue(Program& program, ProgramConfiguration& config);
    void generateProgramEpilogue(Program& program, ProgramConfiguration& config);
    void emitSuperscalarInstruction(const Instruction& instr, const std::vector<uint64_t>& reciprocals);

    void emitByte(uint8_t value) { code[codeOffset++] = value; }
    void emit32(uint32_t value);
    void emit64(uint64_t value);
    void emitBytes(const uint8_t* source, uint32_t size);
    template <size_t N> void emit(const uint8_t (&bytes)[N]) { emitBytes(bytes, N); }

    void genAddressReg(const Instruction& instr, bool rax);
    void genAddressRegDst(const Instruction& instr);
    uint32_t genAddressImm(const Instruction& instr) const;
    void emitIntegerMemoryOp(const Instruction& instr, uint8_t opcode1, uint8_t opcode2);
    void emitMulHigh(const Instruction& instr, uint8_t modrmBase);
    void emitMulHighMemory(const Instruction& instr, uint8_t modrmBase);
    void emitFloatMemoryOperand(const Instruction& instr);
    void emitFloatOp(uint8_t opcode, int dst, int src);
    void emitJump(uint8_t opcode, int32_t target);
    void emitImmediateOp(uint8_t ext, int dst, uint32_t imm);
    void emitRotateImmediate(uint8_t ext, int dst, uint32_t imm);
    void emitRegisterOrImmediateOp(const Instruction& instr, uint8_t opcode, uint8_t ext);
    void emitRotate(const Instruction& instr, uint8_t ext);

    int32_t registerUsage[RegistersCount];
    uint8_t* code;
    int32_t codeOffset;
};

} // namespace randomx
