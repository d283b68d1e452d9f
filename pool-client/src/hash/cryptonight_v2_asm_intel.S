# CryptoNight variant-2 main loop scheduled for Intel cores.
#
# void cryptonight_v2_main_loop_intel(CryptoNight::Context* ctx)    System V, ctx in rdi
#
# Every loop value lives in a register:
#   rsi scratchpad   r8 al   r9 ah   r10 division result   r11 square root   rbp counter
#   r12 0x80000001   r13 the bit pattern of 1.0   rbx j   r14 k   r15 cl
#   xmm0 a   xmm1 b0   xmm2 b1   xmm3 block j, then c
# The square root is a double-precision root rounded toward plus infinity; its bit pattern is
# exact whenever any of its low 19 bits is set, otherwise a short integer fix-up decides.
#
# Saves rbx, rbp, rsi, rdi, r12..r15, xmm6..xmm8 and the caller's MXCSR.
# Context offsets: state 0, scratchpad 224.

    .intel_syntax noprefix
#include "cryptonight_asm.inc"
    .text

    .globl cryptonight_v2_main_loop_intel
    .hidden cryptonight_v2_main_loop_intel
    .type cryptonight_v2_main_loop_intel, @function
    .p2align 6
cryptonight_v2_main_loop_intel:
    V2_ENTRY
    mov ebx, r8d
    and ebx, 0x1FFFF0
    movdqu xmm3, [rsi + rbx]

    .p2align 6
1:
    aesenc xmm3, xmm0
    V2_SHUFFLE_AND_DIVIDE movdqu
    mov eax, eax
    shl rdx, 32
    lea r10, [rax + rdx]                    # division result

    lea rax, [rcx + r10]                    # square-root input n
    mov rdx, rax
    shr rdx, 12
    add rdx, r13
    movq xmm8, rdx
    sqrtsd xmm8, xmm8
    movq rdx, xmm8
    V2_SQUARE_ROOT
    mov rax, r15
    mul rcx                                 # rdx hi, rax lo

    V2_SECOND_SHUFFLE movdqu

    V2_FINISH_ROUND
    mov ebx, r8d
    and ebx, 0x1FFFF0
    movdqu xmm3, [rsi + rbx]                # next block j, after every write of this round
    dec ebp
    jnz 1b

    V2_EXIT

    V2_SQUARE_ROOT_FIXUP

    .size cryptonight_v2_main_loop_intel, . - cryptonight_v2_main_loop_intel

    .section .note.GNU-stack, "", @progbits
