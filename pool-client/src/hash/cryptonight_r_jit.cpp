#include <cstring>

#include "hash/cryptonight_r.h"

// Template parts and snippet tables, see cryptonight_r_templates.S.
extern "C" {
extern const uint8_t cnr_instruction_code[];
extern const uint16_t cnr_instruction_offsets[257];
extern const uint8_t cnr_rotation_code[];
extern const uint16_t cnr_rotation_offsets[257];
extern const uint8_t cnr_hw_part1[];
extern const uint8_t cnr_hw_part2[];
extern const uint8_t cnr_hw_part3[];
extern const uint8_t cnr_hw_end[];
extern const uint8_t cnr_soft_part1[];
extern const uint8_t cnr_soft_part2[];
extern const uint8_t cnr_soft_part3[];
extern const uint8_t cnr_soft_end[];
}

namespace CryptoNight {

namespace {

struct LoopTemplate
{
    const uint8_t* part1;
    const uint8_t* part2;
    const uint8_t* part3;
    const uint8_t* end;
    size_t loopLabel;
};

const LoopTemplate kHardwareAesTemplate = {cnr_hw_part1, cnr_hw_part2, cnr_hw_part3, cnr_hw_end, 192};
const LoopTemplate kSoftwareAesTemplate = {cnr_soft_part1, cnr_soft_part2, cnr_soft_part3, cnr_soft_end, 256};

uint8_t* copyBytes(uint8_t* out, const uint8_t* from, const uint8_t* to)
{
    const size_t length = static_cast<size_t>(to - from);
    std::memcpy(out, from, length);
    return out + length;
}

uint8_t* copySnippet(uint8_t* out, const uint8_t* code, const uint16_t* offsets, int index)
{
    return copyBytes(out, code + offsets[index], code + offsets[index + 1]);
}

size_t emitLoop(const RandomMathInstruction* code, void* buffer, const LoopTemplate& loop)
{
    uint8_t* const start = static_cast<uint8_t*>(buffer);
    uint8_t* out = copyBytes(start, loop.part1, loop.part2);

    // The rotation count stays in rcx until its source changes or is written.
    int lastRotationSource = -1;
    for (const RandomMathInstruction* in = code; in->opcode != RANDOM_MATH_RET; ++in) {
        const int slot = in->opcode == RANDOM_MATH_MUL ? 0 : in->opcode + 2;
        const int source = in->src == 8 ? in->dst : in->src;
        const int index = (slot + (in->dst << 3) + (source << 5)) & 0xFF;

        if ((in->opcode == RANDOM_MATH_ROR || in->opcode == RANDOM_MATH_ROL) && in->src != lastRotationSource) {
            out = copySnippet(out, cnr_rotation_code, cnr_rotation_offsets, index);
            lastRotationSource = in->src;
        }
        if (in->dst == lastRotationSource) {
            lastRotationSource = -1;
        }

        if (in->opcode == RANDOM_MATH_MUL) {
            // Drop REX.W: the 32-bit multiply leaves the low half zero-extended, which is all
            // the program needs and is faster on some cores.
            const uint8_t* snippet = cnr_instruction_code + cnr_instruction_offsets[index];
            if (snippet[0] == 0x49) {
                *out++ = 0x41;
            }
            out = copyBytes(out, snippet + 1, cnr_instruction_code + cnr_instruction_offsets[index + 1]);
        } else {
            out = copySnippet(out, cnr_instruction_code, cnr_instruction_offsets, index);
        }
        if (in->opcode == RANDOM_MATH_ADD) {
            std::memcpy(out - 4, &in->C, 4);
        }
    }

    out = copyBytes(out, loop.part2, loop.part3);
    const int32_t displacement = static_cast<int32_t>(static_cast<ptrdiff_t>(loop.loopLabel) - (out - start));
    std::memcpy(out - 4, &displacement, 4);
    out = copyBytes(out, loop.part3, loop.end);

    const size_t length = static_cast<size_t>(out - start);
    flushCodeBuffer(buffer, length);
    return length;
}

} // namespace

size_t compileRandomMath(const RandomMathInstruction* code, void* buffer)
{
    return emitLoop(code, buffer, kHardwareAesTemplate);
}

size_t compileRandomMathSoftAes(const RandomMathInstruction* code, void* buffer)
{
    return emitLoop(code, buffer, kSoftwareAesTemplate);
}

} // namespace CryptoNight
