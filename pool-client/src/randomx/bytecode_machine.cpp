#include "randomx/bytecode_machine.h"

#include "randomx/configuration.h"

namespace randomx {

namespace {

// The source of a memory operand whose src equals dst: the address is then the immediate alone.
const uint64_t zeroWord = 0;

uint32_t levelMask(const Instruction& instr)
{
    return (instr.mod & 3) ? currentConfig.ScratchpadL1Mask : currentConfig.ScratchpadL2Mask;
}

uint64_t signExtend(uint32_t imm)
{
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(imm)));
}

} // namespace

void BytecodeMachine::compileInstruction(const Instruction& instr, int i, BytecodeEntry& entry)
{
    const int opcode = instr.opcode;
    const int dst = instr.dst % RegistersCount;
    const int src = instr.src % RegistersCount;
    uint64_t* r = nreg->r;

    int kind = 0;
    while (kind < InstructionKindCount && opcode >= currentConfig.FrequencyCeilings[kind])
        ++kind;
    if (kind == InstructionKindCount)
        kind = static_cast<int>(InstructionKind::NOP);

    // Bytecode types share the numbering of the instruction kinds.
    entry.type = static_cast<BytecodeType>(kind);
    entry.idst = &r[dst];
    entry.isrc = &r[src];
    entry.imm = signExtend(instr.imm32);
    entry.target = 0;
    entry.memoryMask = 0;
    // Every integer instruction up to ISWAP_R writes its destination, unless it turns into NOP.
    bool writesDst = kind <= static_cast<int>(InstructionKind::ISWAP_R);

    switch (static_cast<InstructionKind>(kind)) {
    case InstructionKind::IADD_RS:
        entry.shift = (instr.mod >> 2) & 3;
        if (dst != RegisterNeedsDisplacement)
            entry.imm = 0;
        break;
    case InstructionKind::IADD_M:
    case InstructionKind::ISUB_M:
    case InstructionKind::IMUL_M:
    case InstructionKind::IMULH_M:
    case InstructionKind::ISMULH_M:
    case InstructionKind::IXOR_M:
        if (src != dst) {
            entry.memoryMask = levelMask(instr);
        } else {
            entry.isrc = &zeroWord;
            entry.memoryMask = currentConfig.ScratchpadL3Mask;
        }
        break;
    case InstructionKind::ISUB_R:
    case InstructionKind::IMUL_R:
    case InstructionKind::IXOR_R:
        if (src == dst)
            entry.isrc = &entry.imm;
        break;
    case InstructionKind::IMUL_RCP:
        if (isZeroOrPowerOf2(instr.imm32)) {
            entry.type = BytecodeType::NOP;
            writesDst = false;
        } else {
            entry.type = BytecodeType::IMUL_R;
            entry.imm = reciprocal(instr.imm32);
            entry.isrc = &entry.imm;
        }
        break;
    case InstructionKind::IROR_R:
    case InstructionKind::IROL_R:
        if (src == dst) {
            entry.imm = instr.imm32; // not sign-extended; the count is masked to 6 bits anyway
            entry.isrc = &entry.imm;
        }
        break;
    case InstructionKind::ISWAP_R:
        if (src == dst) {
            entry.type = BytecodeType::NOP;
            writesDst = false;
        } else {
            registerUsage[src] = i;
        }
        break;
    case InstructionKind::FSWAP_R: entry.fdst = dst < 4 ? &nreg->f[dst] : &nreg->e[dst - 4]; break;
    case InstructionKind::FADD_R:
    case InstructionKind::FSUB_R:
        entry.fdst = &nreg->f[dst & 3];
        entry.fsrc = &nreg->a[src & 3];
        break;
    case InstructionKind::FADD_M:
    case InstructionKind::FSUB_M:
        entry.fdst = &nreg->f[dst & 3];
        entry.memoryMask = levelMask(instr);
        break;
    case InstructionKind::FSCAL_R: entry.fdst = &nreg->f[dst & 3]; break;
    case InstructionKind::FMUL_R:
        entry.fdst = &nreg->e[dst & 3];
        entry.fsrc = &nreg->a[src & 3];
        break;
    case InstructionKind::FDIV_M:
        entry.fdst = &nreg->e[dst & 3];
        entry.memoryMask = levelMask(instr);
        break;
    case InstructionKind::FSQRT_R: entry.fdst = &nreg->e[dst & 3]; break;
    case InstructionKind::CBRANCH: {
        entry.target = static_cast<int16_t>(registerUsage[dst]);
        const int shift = (instr.mod >> 4) + static_cast<int>(currentConfig.JumpOffset);
        entry.imm |= uint64_t(1) << shift;
        if (currentConfig.JumpOffset > 0 || shift > 0)
            entry.imm &= ~(uint64_t(1) << (shift - 1));
        entry.memoryMask = currentConfig.ConditionMask << shift;
        for (int32_t& usage : registerUsage)
            usage = i;
        break;
    }
    case InstructionKind::CFROUND: entry.imm = instr.imm32 & 63; break;
    case InstructionKind::ISTORE:
        entry.memoryMask = (instr.mod >> 4) >= StoreL3Condition ? currentConfig.ScratchpadL3Mask : levelMask(instr);
        break;
    default: break;
    }
    if (writesDst)
        registerUsage[dst] = i;
}

} // namespace randomx
