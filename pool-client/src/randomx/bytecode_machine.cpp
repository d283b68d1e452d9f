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

    entry.idst = &r[dst];
    entry.isrc = &r[src];
    entry.imm = signExtend(instr.imm32);
    entry.target = 0;
    entry.memoryMask = 0;

    const auto memoryOperand = [&] {
        if (src != dst) {
            entry.isrc = &r[src];
            entry.memoryMask = levelMask(instr);
        } else {
            entry.isrc = &zeroWord;
            entry.memoryMask = currentConfig.ScratchpadL3Mask;
        }
    };

    switch (static_cast<InstructionKind>(kind)) {
    case InstructionKind::IADD_RS:
        entry.type = BytecodeType::IADD_RS;
        entry.shift = (instr.mod >> 2) & 3;
        entry.imm = dst == RegisterNeedsDisplacement ? signExtend(instr.imm32) : 0;
        registerUsage[dst] = i;
        break;
    case InstructionKind::IADD_M:
        entry.type = BytecodeType::IADD_M;
        memoryOperand();
        registerUsage[dst] = i;
        break;
    case InstructionKind::ISUB_R:
        entry.type = BytecodeType::ISUB_R;
        if (src == dst)
            entry.isrc = &entry.imm;
        registerUsage[dst] = i;
        break;
    case InstructionKind::ISUB_M:
        entry.type = BytecodeType::ISUB_M;
        memoryOperand();
        registerUsage[dst] = i;
        break;
    case InstructionKind::IMUL_R:
        entry.type = BytecodeType::IMUL_R;
        if (src == dst)
            entry.isrc = &entry.imm;
        registerUsage[dst] = i;
        break;
    case InstructionKind::IMUL_M:
        entry.type = BytecodeType::IMUL_M;
        memoryOperand();
        registerUsage[dst] = i;
        break;
    case InstructionKind::IMULH_R:
        entry.type = BytecodeType::IMULH_R;
        registerUsage[dst] = i;
        break;
    case InstructionKind::IMULH_M:
        entry.type = BytecodeType::IMULH_M;
        memoryOperand();
        registerUsage[dst] = i;
        break;
    case InstructionKind::ISMULH_R:
        entry.type = BytecodeType::ISMULH_R;
        registerUsage[dst] = i;
        break;
    case InstructionKind::ISMULH_M:
        entry.type = BytecodeType::ISMULH_M;
        memoryOperand();
        registerUsage[dst] = i;
        break;
    case InstructionKind::IMUL_RCP:
        if (isZeroOrPowerOf2(instr.imm32)) {
            entry.type = BytecodeType::NOP;
        } else {
            entry.type = BytecodeType::IMUL_R;
            entry.imm = reciprocal(instr.imm32);
            entry.isrc = &entry.imm;
            registerUsage[dst] = i;
        }
        break;
    case InstructionKind::INEG_R:
        entry.type = BytecodeType::INEG_R;
        registerUsage[dst] = i;
        break;
    case InstructionKind::IXOR_R:
        entry.type = BytecodeType::IXOR_R;
        if (src == dst)
            entry.isrc = &entry.imm;
        registerUsage[dst] = i;
        break;
    case InstructionKind::IXOR_M:
        entry.type = BytecodeType::IXOR_M;
        memoryOperand();
        registerUsage[dst] = i;
        break;
    case InstructionKind::IROR_R:
    case InstructionKind::IROL_R:
        entry.type = static_cast<InstructionKind>(kind) == InstructionKind::IROR_R ? BytecodeType::IROR_R : BytecodeType::IROL_R;
        if (src == dst) {
            entry.imm = instr.imm32; // not sign-extended; the count is masked to 6 bits anyway
            entry.isrc = &entry.imm;
        }
        registerUsage[dst] = i;
        break;
    case InstructionKind::ISWAP_R:
        if (src != dst) {
            entry.type = BytecodeType::ISWAP_R;
            registerUsage[dst] = i;
            registerUsage[src] = i;
        } else {
            entry.type = BytecodeType::NOP;
        }
        break;
    case InstructionKind::FSWAP_R:
        entry.type = BytecodeType::FSWAP_R;
        entry.fdst = dst < 4 ? &nreg->f[dst] : &nreg->e[dst - 4];
        break;
    case InstructionKind::FADD_R:
    case InstructionKind::FSUB_R:
        entry.type = static_cast<InstructionKind>(kind) == InstructionKind::FADD_R ? BytecodeType::FADD_R : BytecodeType::FSUB_R;
        entry.fdst = &nreg->f[dst & 3];
        entry.fsrc = &nreg->a[src & 3];
        break;
    case InstructionKind::FADD_M:
    case InstructionKind::FSUB_M:
        entry.type = static_cast<InstructionKind>(kind) == InstructionKind::FADD_M ? BytecodeType::FADD_M : BytecodeType::FSUB_M;
        entry.fdst = &nreg->f[dst & 3];
        entry.isrc = &r[src];
        entry.memoryMask = levelMask(instr);
        break;
    case InstructionKind::FSCAL_R:
        entry.type = BytecodeType::FSCAL_R;
        entry.fdst = &nreg->f[dst & 3];
        break;
    case InstructionKind::FMUL_R:
        entry.type = BytecodeType::FMUL_R;
        entry.fdst = &nreg->e[dst & 3];
        entry.fsrc = &nreg->a[src & 3];
        break;
    case InstructionKind::FDIV_M:
        entry.type = BytecodeType::FDIV_M;
        entry.fdst = &nreg->e[dst & 3];
        entry.isrc = &r[src];
        entry.memoryMask = levelMask(instr);
        break;
    case InstructionKind::FSQRT_R:
        entry.type = BytecodeType::FSQRT_R;
        entry.fdst = &nreg->e[dst & 3];
        break;
    case InstructionKind::CBRANCH: {
        entry.type = BytecodeType::CBRANCH;
        entry.target = static_cast<int16_t>(registerUsage[dst]);
        const int shift = (instr.mod >> 4) + static_cast<int>(currentConfig.JumpOffset);
        entry.imm = signExtend(instr.imm32) | (uint64_t(1) << shift);
        if (currentConfig.JumpOffset > 0 || shift > 0)
            entry.imm &= ~(uint64_t(1) << (shift - 1));
        entry.memoryMask = currentConfig.ConditionMask << shift;
        for (int32_t& usage : registerUsage)
            usage = i;
        break;
    }
    case InstructionKind::CFROUND:
        entry.type = BytecodeType::CFROUND;
        entry.isrc = &r[src];
        entry.imm = instr.imm32 & 63;
        break;
    case InstructionKind::ISTORE:
        entry.type = BytecodeType::ISTORE;
        entry.idst = &r[dst];
        entry.isrc = &r[src];
        entry.memoryMask = (instr.mod >> 4) >= StoreL3Condition ? currentConfig.ScratchpadL3Mask : levelMask(instr);
        break;
    case InstructionKind::NOP:
    default:
        entry.type = BytecodeType::NOP;
        break;
    }
}

} // namespace randomx
