#include "randomx/superscalar.h"

#include <algorithm>
#include <array>
#include <vector>

#include "randomx/arithmetic.h"
#include "randomx/blake2_stream.h"
#include "randomx/configuration.h"

namespace randomx {

namespace {

using Type = SuperscalarInstructionType;

// How many cycles ahead an operand is looked for, and how many instructions in a row may be
// thrown away before the decoder configuration is given up.
constexpr int LookForwardCycles = 4;
constexpr int MaxThrowawayCount = 256;

constexpr int typeOf(Type type)
{
    return static_cast<int>(type);
}

namespace mop {
const MacroOpInfo AddRR{"add r,r", 3, 1, P015, PortNone, false};
const MacroOpInfo SubRR{"sub r,r", 3, 1, P015, PortNone, false};
const MacroOpInfo XorRR{"xor r,r", 3, 1, P015, PortNone, false};
const MacroOpInfo ImulR{"imul r", 3, 4, P1, P5, false};
const MacroOpInfo MulR{"mul r", 3, 4, P1, P5, false};
const MacroOpInfo MovRR{"mov r,r", 3, 0, PortNone, PortNone, false};
const MacroOpInfo LeaSib{"lea r,r+r*s", 4, 1, P01, PortNone, false};
const MacroOpInfo ImulRR{"imul r,r", 4, 3, P1, PortNone, false};
const MacroOpInfo RorRI{"ror r,i", 4, 1, P05, PortNone, false};
const MacroOpInfo AddRI{"add r,i", 7, 1, P015, PortNone, false};
const MacroOpInfo XorRI{"xor r,i", 7, 1, P015, PortNone, false};
const MacroOpInfo MovRI64{"mov rax,i64", 10, 1, P015, PortNone, false};
const MacroOpInfo RorRCl{"ror r,cl", 3, 1, P05, PortNone, false};
const MacroOpInfo XorSelf{"xor rcx,rcx", 3, 1, P015, PortNone, false};
const MacroOpInfo CmpRI{"cmp r,i", 7, 1, P015, PortNone, false};
const MacroOpInfo SetccR{"setcc cl", 3, 1, P05, PortNone, false};
const MacroOpInfo TestJz{"testjz r,i", 13, 0, P5, PortNone, false};
} // namespace mop

SuperscalarInstrInfo makeInfo(const char* name, Type type, std::vector<MacroOpInfo> ops, int resultOp, int dstOp,
                              int srcOp)
{
    int latency = 0;
    for (const MacroOpInfo& op : ops) {
        latency += op.latency;
    }
    return SuperscalarInstrInfo{name, typeOf(type), std::move(ops), latency, resultOp, dstOp, srcOp};
}

struct InfoTable
{
    std::array<SuperscalarInstrInfo, typeOf(Type::COUNT)> byType;
    SuperscalarInstrInfo nop;
};

const InfoTable& infoTable()
{
    static const InfoTable table = [] {
        MacroOpInfo imulRRDependent = mop::ImulRR;
        imulRRDependent.dependent = true;
        return InfoTable{{{
                             makeInfo("ISUB_R", Type::ISUB_R, {mop::SubRR}, 0, 0, 0),
                             makeInfo("IXOR_R", Type::IXOR_R, {mop::XorRR}, 0, 0, 0),
                             makeInfo("IADD_RS", Type::IADD_RS, {mop::LeaSib}, 0, 0, 0),
                             makeInfo("IMUL_R", Type::IMUL_R, {mop::ImulRR}, 0, 0, 0),
                             makeInfo("IROR_C", Type::IROR_C, {mop::RorRI}, 0, 0, -1),
                             makeInfo("IADD_C7", Type::IADD_C7, {mop::AddRI}, 0, 0, -1),
                             makeInfo("IXOR_C7", Type::IXOR_C7, {mop::XorRI}, 0, 0, -1),
                             makeInfo("IADD_C8", Type::IADD_C8, {mop::AddRI}, 0, 0, -1),
                             makeInfo("IXOR_C8", Type::IXOR_C8, {mop::XorRI}, 0, 0, -1),
                             makeInfo("IADD_C9", Type::IADD_C9, {mop::AddRI}, 0, 0, -1),
                             makeInfo("IXOR_C9", Type::IXOR_C9, {mop::XorRI}, 0, 0, -1),
                             makeInfo("IMULH_R", Type::IMULH_R, {mop::MovRR, mop::MulR, mop::MovRR}, 1, 0, 1),
                             makeInfo("ISMULH_R", Type::ISMULH_R, {mop::MovRR, mop::ImulR, mop::MovRR}, 1, 0, 1),
                             makeInfo("IMUL_RCP", Type::IMUL_RCP, {mop::MovRI64, imulRRDependent}, 1, 1, -1),
                         }},
                         makeInfo("NOP", Type::INVALID, {}, 0, 0, -1)};
    }();
    return table;
}

struct DecoderTable
{
    DecoderConfig d484, d7333, d3733, d493, d4444, d3310, start;
};

DecoderConfig makeDecoder(const char* name, int index, std::vector<int32_t> slots)
{
    const auto count = static_cast<int32_t>(slots.size());
    return DecoderConfig{name, index, std::move(slots), count};
}

const DecoderTable& decoders()
{
    static const DecoderTable table{
        makeDecoder("4,8,4", 0, {4, 8, 4}),      makeDecoder("7,3,3,3", 1, {7, 3, 3, 3}),
        makeDecoder("3,7,3,3", 2, {3, 7, 3, 3}), makeDecoder("4,9,3", 3, {4, 9, 3}),
        makeDecoder("4,4,4,4", 4, {4, 4, 4, 4}), makeDecoder("3,3,10", 5, {3, 3, 10}),
        makeDecoder("Default", -1, {}),
    };
    return table;
}

bool isMultiplication(int type)
{
    return type == typeOf(Type::IMUL_R) || type == typeOf(Type::IMULH_R) || type == typeOf(Type::ISMULH_R)
        || type == typeOf(Type::IMUL_RCP);
}

const DecoderConfig* fetchNext(int currentType, int decodeCycle, int mulCount, Blake2Stream& stream)
{
    const DecoderTable& d = decoders();
    // Only "3,3,10" starts with a 3-byte slot and has room for the rest of a high multiplication.
    if (currentType == typeOf(Type::IMULH_R) || currentType == typeOf(Type::ISMULH_R)) {
        return &d.d3310;
    }
    // Keep port P1 busy with multiplications.
    if (mulCount < decodeCycle + 1) {
        return &d.d4444;
    }
    // The reciprocal's second macro-op needs a 4-byte slot first.
    if (currentType == typeOf(Type::IMUL_RCP)) {
        return (stream.getByte() & 1) ? &d.d484 : &d.d493;
    }
    const DecoderConfig* defaults[4] = {&d.d484, &d.d7333, &d.d3733, &d.d493};
    return defaults[stream.getByte() & 3];
}

struct RegisterInfo
{
    int latency = 0;
    int lastOpGroup = -1;
    int lastOpPar = -1;
};

using PortMap = std::vector<std::array<int, 3>>;

int scheduleUop(bool commit, int uop, PortMap& portBusy, int cycle)
{
    const int size = static_cast<int>(portBusy.size());
    // P5 first, then P0, then P1, so that instructions that can go anywhere leave P1 to the
    // multiplications.
    static const struct
    {
        int port;
        int column;
    } order[] = {{P5, 2}, {P0, 0}, {P1, 1}};
    for (; cycle < size; ++cycle) {
        for (const auto& candidate : order) {
            if ((uop & candidate.port) != 0 && portBusy[cycle][candidate.column] == 0) {
                if (commit) {
                    portBusy[cycle][candidate.column] = uop;
                }
                return cycle;
            }
        }
    }
    return -1;
}

int scheduleMop(bool commit, const MacroOpInfo& op, PortMap& portBusy, int cycle, int depCycle)
{
    if (op.dependent) {
        cycle = std::max(cycle, depCycle);
    }
    if (op.uop1 == PortNone) {
        return cycle; // eliminated: takes no port
    }
    if (op.uop2 == PortNone) {
        return scheduleUop(commit, op.uop1, portBusy, cycle);
    }
    // Both micro-ops of a macro-op go in the same cycle.
    const int size = static_cast<int>(portBusy.size());
    for (; cycle < size; ++cycle) {
        const int cycle1 = scheduleUop(false, op.uop1, portBusy, cycle);
        const int cycle2 = scheduleUop(false, op.uop2, portBusy, cycle);
        if (cycle1 >= 0 && cycle1 == cycle2) {
            if (commit) {
                scheduleUop(true, op.uop1, portBusy, cycle1);
                scheduleUop(true, op.uop2, portBusy, cycle2);
            }
            return cycle1;
        }
    }
    return -1;
}

bool selectRegister(const std::vector<int>& available, Blake2Stream& stream, int& reg)
{
    if (available.empty()) {
        return false;
    }
    size_t index = 0;
    if (available.size() > 1) {
        index = stream.getUInt32() % available.size();
    }
    reg = available[index];
    return true;
}

// The instruction being generated, with its operand-selection state.
class Candidate
{
public:
    Candidate()
        : m_info(&infoTable().nop)
    {
    }

    const SuperscalarInstrInfo& info() const { return *m_info; }
    int type() const { return m_info->type; }
    int dst() const { return m_dst; }
    int opGroup() const { return m_opGroup; }
    int opGroupPar() const { return m_opGroupPar; }

    void clear() { *this = Candidate(); }

    void createForSlot(Blake2Stream& stream, int slotSize, int decoderIndex, bool isLast)
    {
        static const Type slot3[] = {Type::ISUB_R, Type::IXOR_R};
        static const Type slot3L[] = {Type::ISUB_R, Type::IXOR_R, Type::IMULH_R, Type::ISMULH_R};
        static const Type slot4[] = {Type::IROR_C, Type::IADD_RS};
        static const Type slot7[] = {Type::IXOR_C7, Type::IADD_C7};
        static const Type slot8[] = {Type::IXOR_C8, Type::IADD_C8};
        static const Type slot9[] = {Type::IXOR_C9, Type::IADD_C9};
        switch (slotSize) {
        case 3: create(isLast ? slot3L[stream.getByte() & 3] : slot3[stream.getByte() & 1], stream); break;
        case 4:
            // "4,4,4,4" issues multiplications in all but its last slot.
            if (decoderIndex == 4 && !isLast) {
                create(Type::IMUL_R, stream);
            } else {
                create(slot4[stream.getByte() & 1], stream);
            }
            break;
        case 7: create(slot7[stream.getByte() & 1], stream); break;
        case 8: create(slot8[stream.getByte() & 1], stream); break;
        case 9: create(slot9[stream.getByte() & 1], stream); break;
        default: // 10
            create(Type::IMUL_RCP, stream);
            break;
        }
    }

    bool selectSource(int cycle, const RegisterInfo (&registers)[8], Blake2Stream& stream)
    {
        std::vector<int> available;
        for (int i = 0; i < 8; ++i) {
            if (registers[i].latency <= cycle) {
                available.push_back(i);
            }
        }
        // r5 cannot be the destination of IADD_RS, so with two candidates it becomes the source.
        if (available.size() == 2 && type() == typeOf(Type::IADD_RS)
            && (available[0] == RegisterNeedsDisplacement || available[1] == RegisterNeedsDisplacement)) {
            m_opGroupPar = m_src = RegisterNeedsDisplacement;
            return true;
        }
        if (selectRegister(available, stream, m_src)) {
            if (m_groupParIsSource) {
                m_opGroupPar = m_src;
            }
            return true;
        }
        return false;
    }

    bool selectDestination(int cycle, bool allowChainedMul, const RegisterInfo (&registers)[8], Blake2Stream& stream)
    {
        std::vector<int> available;
        for (int i = 0; i < 8; ++i) {
            const RegisterInfo& reg = registers[i];
            if (reg.latency > cycle) {
                continue;
            }
            if (!m_canReuse && i == m_src) {
                continue; // no "xor r, r" or "sub r, r"
            }
            if (!allowChainedMul && m_opGroup == typeOf(Type::IMUL_R) && reg.lastOpGroup == typeOf(Type::IMUL_R)) {
                continue; // trailing zeroes pile up under repeated multiplication
            }
            if (reg.lastOpGroup == m_opGroup && reg.lastOpPar == m_opGroupPar) {
                continue; // the pair would fold into one operation
            }
            if (type() == typeOf(Type::IADD_RS) && i == RegisterNeedsDisplacement) {
                continue;
            }
            available.push_back(i);
        }
        return selectRegister(available, stream, m_dst);
    }

    void toInstruction(Instruction& instr) const
    {
        instr.opcode = static_cast<uint8_t>(type());
        instr.dst = static_cast<uint8_t>(m_dst);
        instr.src = static_cast<uint8_t>(m_src >= 0 ? m_src : m_dst);
        instr.mod = static_cast<uint8_t>(m_mod);
        instr.imm32 = m_imm32;
    }

private:
    void create(Type type, Blake2Stream& stream)
    {
        clear();
        m_info = &infoTable().byType[typeOf(type)];
        switch (type) {
        case Type::ISUB_R:
            m_opGroup = typeOf(Type::IADD_RS);
            m_groupParIsSource = true;
            break;
        case Type::IXOR_R:
        case Type::IMUL_R:
            m_opGroup = typeOf(type);
            m_groupParIsSource = true;
            break;
        case Type::IADD_RS:
            m_mod = stream.getByte();
            m_opGroup = typeOf(Type::IADD_RS);
            m_groupParIsSource = true;
            break;
        case Type::IROR_C: do { m_imm32 = stream.getByte() & 63;
            } while (m_imm32 == 0);
            m_opGroup = typeOf(Type::IROR_C);
            m_opGroupPar = -1;
            break;
        case Type::IADD_C7:
        case Type::IADD_C8:
        case Type::IADD_C9:
            m_imm32 = stream.getUInt32();
            m_opGroup = typeOf(Type::IADD_C7);
            m_opGroupPar = -1;
            break;
        case Type::IXOR_C7:
        case Type::IXOR_C8:
        case Type::IXOR_C9:
            m_imm32 = stream.getUInt32();
            m_opGroup = typeOf(Type::IXOR_C7);
            m_opGroupPar = -1;
            break;
        case Type::IMULH_R:
        case Type::ISMULH_R:
            m_canReuse = true;
            m_opGroup = typeOf(type);
            m_opGroupPar = static_cast<int>(stream.getUInt32());
            break;
        case Type::IMUL_RCP: do { m_imm32 = stream.getUInt32();
            } while (isZeroOrPowerOf2(m_imm32));
            m_opGroup = typeOf(Type::IMUL_RCP);
            m_opGroupPar = -1;
            break;
        default: break;
        }
    }

    const SuperscalarInstrInfo* m_info;
    int m_src = -1;
    int m_dst = -1;
    int m_mod = 0;
    uint32_t m_imm32 = 0;
    int m_opGroup = -1;
    int m_opGroupPar = -1;
    bool m_canReuse = false;
    bool m_groupParIsSource = false;
};

} // namespace

const SuperscalarInstrInfo& superscalarInstrInfo(SuperscalarInstructionType type)
{
    const InfoTable& table = infoTable();
    if (type == Type::INVALID || type == Type::COUNT) {
        return table.nop;
    }
    return table.byType[typeOf(type)];
}

void buildSuperscalarProgram(SuperscalarProgram& program, Blake2Stream& stream)
{
    const int targetLatency = static_cast<int>(currentConfig.SuperscalarLatency);
    const int maxSize = 3 * targetLatency + 2;
    PortMap portBusy(targetLatency + 4, std::array<int, 3>{0, 0, 0});
    RegisterInfo registers[8];
    Candidate current;

    int macroOpIndex = 0;
    int codeSize = 0;
    int macroOpCount = 0;
    int cycle = 0;
    int depCycle = 0;
    int retireCycle = 0;
    bool portsSaturated = false;
    int programSize = 0;
    int mulCount = 0;
    int decodeCycle = 0;
    int throwAwayCount = 0;

    for (decodeCycle = 0; decodeCycle < targetLatency && !portsSaturated && programSize < maxSize; ++decodeCycle) {
        const DecoderConfig* decoder = fetchNext(current.type(), decodeCycle, mulCount, stream);
        int slot = 0;
        while (slot < decoder->slotCount) {
            const int topCycle = cycle;
            if (macroOpIndex >= static_cast<int>(current.info().ops.size())) {
                if (portsSaturated || programSize >= maxSize) {
                    break;
                }
                current.createForSlot(stream, decoder->slotSizes[slot], decoder->index, slot + 1 == decoder->slotCount);
                macroOpIndex = 0;
            }
            const MacroOpInfo& op = current.info().ops[macroOpIndex];
            int scheduleCycle = scheduleMop(false, op, portBusy, cycle, depCycle);
            if (scheduleCycle < 0) {
                portsSaturated = true;
                break;
            }

            // An operand not ready in this cycle is looked for up to LookForwardCycles later.
            auto lookAhead = [&](auto select) {
                for (int forward = 0; forward < LookForwardCycles; ++forward, ++scheduleCycle, ++cycle) {
                    if (select(scheduleCycle)) {
                        return true;
                    }
                }
                return false;
            };
            bool operandsFound = true;
            if (macroOpIndex == current.info().srcOp) {
                operandsFound = lookAhead([&](int at) { return current.selectSource(at, registers, stream); });
            }
            if (operandsFound && macroOpIndex == current.info().dstOp) {
                operandsFound = lookAhead(
                    [&](int at) { return current.selectDestination(at, throwAwayCount > 0, registers, stream); });
            }
            if (!operandsFound) {
                if (throwAwayCount < MaxThrowawayCount) {
                    ++throwAwayCount;
                    macroOpIndex = static_cast<int>(current.info().ops.size());
                    continue; // another instruction for the same slot
                }
                current.clear();
                break; // give up this decoder configuration
            }
            throwAwayCount = 0;

            // Operands may have moved the macro-op to a later cycle.
            scheduleCycle = scheduleMop(true, op, portBusy, scheduleCycle, scheduleCycle);
            if (scheduleCycle < 0) {
                portsSaturated = true;
                break;
            }
            depCycle = scheduleCycle + op.latency;
            if (macroOpIndex == current.info().resultOp) {
                RegisterInfo& reg = registers[current.dst()];
                retireCycle = depCycle;
                reg.latency = retireCycle;
                reg.lastOpGroup = current.opGroup();
                reg.lastOpPar = current.opGroupPar();
            }
            codeSize += op.size;
            ++slot;
            ++macroOpIndex;
            ++macroOpCount;
            if (scheduleCycle >= targetLatency) {
                portsSaturated = true;
            }
            cycle = topCycle;
            if (macroOpIndex >= static_cast<int>(current.info().ops.size())) {
                current.toInstruction(program.instructions[programSize++]);
                mulCount += isMultiplication(current.type()) ? 1 : 0;
            }
        }
        ++cycle;
    }

    program.size = static_cast<uint32_t>(programSize);
    program.ipc = retireCycle > 0 ? static_cast<double>(macroOpCount) / retireCycle : 0.0;
    program.codeSize = codeSize;
    program.macroOps = macroOpCount;
    program.decodeCycles = decodeCycle;
    program.cpuLatency = retireCycle;
    program.mulCount = mulCount;

    // Latency on an ideal machine: one cycle per instruction, unlimited parallelism. The
    // register with the longest chain selects the next cache line.
    int asicLatencies[8] = {};
    for (int i = 0; i < programSize; ++i) {
        const Instruction& instr = program.instructions[i];
        const int latDst = asicLatencies[instr.dst] + 1;
        const int latSrc = instr.dst != instr.src ? asicLatencies[instr.src] + 1 : 0;
        asicLatencies[instr.dst] = std::max(latDst, latSrc);
    }
    int asicLatencyMax = 0;
    int addressRegister = 0;
    for (int i = 0; i < 8; ++i) {
        if (asicLatencies[i] > asicLatencyMax) {
            asicLatencyMax = asicLatencies[i];
            addressRegister = i;
        }
        program.asicLatencies[i] = asicLatencies[i];
        program.cpuLatencies[i] = registers[i].latency;
    }
    program.asicLatency = asicLatencyMax;
    program.addressRegister = addressRegister;
}

void runSuperscalarProgram(uint64_t (&r)[8], const SuperscalarProgram& program, const uint64_t* reciprocals)
{
    for (uint32_t i = 0; i < program.size; ++i) {
        const Instruction& instr = program.instructions[i];
        uint64_t& dst = r[instr.dst];
        const uint64_t src = r[instr.src];
        const auto imm = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(instr.imm32)));
        switch (static_cast<Type>(instr.opcode)) {
        case Type::ISUB_R: dst -= src; break;
        case Type::IXOR_R: dst ^= src; break;
        case Type::IADD_RS: dst += src << ((instr.mod >> 2) & 3); break;
        case Type::IMUL_R: dst *= src; break;
        case Type::IROR_C: dst = rotr(dst, instr.imm32); break;
        case Type::IADD_C7:
        case Type::IADD_C8:
        case Type::IADD_C9: dst += imm; break;
        case Type::IXOR_C7:
        case Type::IXOR_C8:
        case Type::IXOR_C9: dst ^= imm; break;
        case Type::IMULH_R: dst = mulh(dst, src); break;
        case Type::ISMULH_R:
            dst = static_cast<uint64_t>(smulh(static_cast<int64_t>(dst), static_cast<int64_t>(src)));
            break;
        case Type::IMUL_RCP: dst *= reciprocals != nullptr ? reciprocals[instr.imm32] : reciprocal(instr.imm32); break;
        default: break;
        }
    }
}

} // namespace randomx
