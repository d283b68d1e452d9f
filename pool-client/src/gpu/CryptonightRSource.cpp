#include "gpu/CryptonightRSource.h"

#include <cstring>

using namespace CryptoNight;

std::string randomMathSource(const RandomMathInstruction* code, CryptonightRDialect dialect)
{
    const bool cuda = dialect == CryptonightRDialect::Cuda;
    std::string text;
    for (int i = 0; i < kRandomMathProgramCapacity && code[i].opcode != RANDOM_MATH_RET; ++i) {
        const std::string d = std::to_string(code[i].dst);
        const std::string s = std::to_string(code[i].src);
        switch (code[i].opcode) {
        case RANDOM_MATH_MUL: text += "r" + d + "*=r" + s + ";\n"; break;
        case RANDOM_MATH_ADD: text += "r" + d + "+=r" + s + "+" + std::to_string(code[i].C) + "U;\n"; break;
        case RANDOM_MATH_SUB: text += "r" + d + "-=r" + s + ";\n"; break;
        case RANDOM_MATH_ROR:
            text += cuda ? "r" + d + "=rotate_right(r" + d + ",r" + s + ");\n"
                         : "r" + d + "=rotate(r" + d + ",ROT_BITS-r" + s + ");\n";
            break;
        case RANDOM_MATH_ROL:
            text += cuda ? "r" + d + "=rotate_left(r" + d + ",r" + s + ");\n"
                         : "r" + d + "=rotate(r" + d + ",r" + s + ");\n";
            break;
        case RANDOM_MATH_XOR: text += "r" + d + "^=r" + s + ";\n"; break;
        default: break;
        }
    }
    return text;
}

std::string cryptonightRSource(const std::string& templateText, uint64_t height, CryptonightRDialect dialect)
{
    const size_t at = templateText.find(RandomMathMarker);
    if (at == std::string::npos) {
        return {};
    }
    RandomMathInstruction code[kRandomMathProgramCapacity];
    generateRandomMathR(code, height);
    return templateText.substr(0, at) + randomMathSource(code, dialect)
        + templateText.substr(at + std::strlen(RandomMathMarker));
}
