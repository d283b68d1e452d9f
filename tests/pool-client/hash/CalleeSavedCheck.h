#pragma once

// Calls a machine-code routine with known values in every register it must preserve and
// records what those registers hold afterwards. The argument goes in both rdi (System V) and
// rcx (Windows x64, with the 32-byte shadow area reserved), so one harness serves the
// hand-written loops and the generated ones. Include from one source file per executable.

#include <cstdint>
#include <cstring>
#include <string>

struct RegisterSnapshot
{
    uint64_t rbx, rbp, rsi, rdi, r10, r11, r12, r13, r14, r15;
    uint8_t xmm[10][16]; // xmm6..xmm15
    uint32_t mxcsr;
    uint32_t unused;
};

// Values loaded before the call (rdi and rcx hold the argument instead).
constexpr uint64_t kRegisterPattern[10] = {
    // clang-format off
    0x1111111111111111, 0x2222222222222222, 0x3333333333333333, 0,
    0xAAAAAAAAAAAAAAAA, 0xBBBBBBBBBBBBBBBB, 0x4444444444444444, 0x5555555555555555,
    // clang-format on
    0x6666666666666666,
    0x7777777777777777,
};
// Rounding toward zero, exceptions masked: unlike anything the loops set for themselves.
constexpr uint32_t kMxcsrPattern = 0x7F80;

inline uint8_t xmmPatternByte(int reg, int byte)
{
    return static_cast<uint8_t>(0x10 * (reg + 1) + byte);
}

extern "C" void orvanta_call_with_register_check(const void* fn, void* arg, RegisterSnapshot* out);

asm(R"(
    .pushsection .rodata
    .balign 16
orvanta_register_check_xmm:
    .irp reg, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9
    .irp b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15
    .byte 0x10 * (\reg + 1) + \b
    .endr
    .endr
orvanta_register_check_mxcsr:
    .long 0x7F80
    .popsection

    .pushsection .text
    .intel_syntax noprefix
    .globl orvanta_call_with_register_check
    .type orvanta_call_with_register_check, @function
orvanta_call_with_register_check:
    push rbp
    push rbx
    push r12
    push r13
    push r14
    push r15
    sub rsp, 56
    mov [rsp + 32], rdx
    stmxcsr [rsp + 40]
    ldmxcsr [rip + orvanta_register_check_mxcsr]
    mov rax, rdi
    mov rcx, rsi
    mov rdi, rsi
    movabs rbx, 0x1111111111111111
    movabs rbp, 0x2222222222222222
    movabs rsi, 0x3333333333333333
    movabs r10, 0xAAAAAAAAAAAAAAAA
    movabs r11, 0xBBBBBBBBBBBBBBBB
    movabs r12, 0x4444444444444444
    movabs r13, 0x5555555555555555
    movabs r14, 0x6666666666666666
    movabs r15, 0x7777777777777777
    movdqu xmm6, [rip + orvanta_register_check_xmm]
    movdqu xmm7, [rip + orvanta_register_check_xmm + 16]
    movdqu xmm8, [rip + orvanta_register_check_xmm + 32]
    movdqu xmm9, [rip + orvanta_register_check_xmm + 48]
    movdqu xmm10, [rip + orvanta_register_check_xmm + 64]
    movdqu xmm11, [rip + orvanta_register_check_xmm + 80]
    movdqu xmm12, [rip + orvanta_register_check_xmm + 96]
    movdqu xmm13, [rip + orvanta_register_check_xmm + 112]
    movdqu xmm14, [rip + orvanta_register_check_xmm + 128]
    movdqu xmm15, [rip + orvanta_register_check_xmm + 144]
    call rax
    mov rax, [rsp + 32]
    mov [rax], rbx
    mov [rax + 8], rbp
    mov [rax + 16], rsi
    mov [rax + 24], rdi
    mov [rax + 32], r10
    mov [rax + 40], r11
    mov [rax + 48], r12
    mov [rax + 56], r13
    mov [rax + 64], r14
    mov [rax + 72], r15
    movdqu [rax + 80], xmm6
    movdqu [rax + 96], xmm7
    movdqu [rax + 112], xmm8
    movdqu [rax + 128], xmm9
    movdqu [rax + 144], xmm10
    movdqu [rax + 160], xmm11
    movdqu [rax + 176], xmm12
    movdqu [rax + 192], xmm13
    movdqu [rax + 208], xmm14
    movdqu [rax + 224], xmm15
    stmxcsr [rax + 240]
    ldmxcsr [rsp + 40]
    add rsp, 56
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbx
    pop rbp
    ret
    .size orvanta_call_with_register_check, . - orvanta_call_with_register_check
    .att_syntax prefix
    .popsection
)");

// Names of the registers that differ from what was loaded; checkR10R11 for routines that
// promise to keep them too, xmmCount the number of vector registers from xmm6 on.
inline std::string changedRegisters(const RegisterSnapshot& s, const void* arg, bool checkR10R11, int xmmCount)
{
    std::string changed;
    const uint64_t values[10] = {s.rbx, s.rbp, s.rsi, s.rdi, s.r10, s.r11, s.r12, s.r13, s.r14, s.r15};
    const char* names[10] = {"rbx", "rbp", "rsi", "rdi", "r10", "r11", "r12", "r13", "r14", "r15"};
    for (int i = 0; i < 10; ++i) {
        if ((i == 4 || i == 5) && !checkR10R11) {
            continue;
        }
        const uint64_t want = i == 3 ? reinterpret_cast<uint64_t>(arg) : kRegisterPattern[i];
        if (values[i] != want) {
            changed += std::string(names[i]) + " ";
        }
    }
    for (int reg = 0; reg < xmmCount; ++reg) {
        for (int b = 0; b < 16; ++b) {
            if (s.xmm[reg][b] != xmmPatternByte(reg, b)) {
                changed += "xmm" + std::to_string(reg + 6) + " ";
                break;
            }
        }
    }
    if (s.mxcsr != kMxcsrPattern) {
        changed += "mxcsr";
    }
    return changed;
}
