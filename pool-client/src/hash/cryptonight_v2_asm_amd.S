# CryptoNight variant-2 main loop scheduled for AMD cores: aligned block moves, block j loaded
# at the top of each round, division result and square-root input assembled in vector registers.
#
# void cryptonight_v2_main_loop_amd(CryptoNight::Context* ctx)    System V, ctx in rdi
#
# Every loop value lives in a register:
#   rsi scratchpad   r8 al   r9 ah   r10 division result   r11 square root   rbp counter
#   r12 0x80000001   r13 the bit pattern of 1.0   rbx j   r14 k   r15 cl
#   xmm0 a   xmm1 b0   xmm2 b1   xmm3 c
# The square root is a double-precision root rounded toward plus infinity; its bit pattern is
# exact whenever any of its low 19 bits is set, otherwise a short integer fix-up decides.
#
# Saves rbx, rbp, rsi, rdi, r12..r15, xmm6..xmm8 and the caller's MXCSR.
# Context offsets: state 0, scratchpad 224.

    .intel_syntax noprefix
#include "cryptonight_asm.inc"
    .text

    .globl cryptonight_v2_main_loop_amd
    .hidden cryptonight_v2_main_loop_amd
    .type cryptonight_v2_main_loop_amd, @function
    .p2align 6
cryptonight_v2_main_loop_amd:
    V2_ENTRY

    .p2align 6
1:
    mov ebx, r8d
    and ebx, 0x1FFFF0
    movdqa xmm3, [rsi + rbx]
    aesenc xmm3, xmm0
    V2_SHUFFLE_AND_DIVIDE movdqa
    movd xmm4, eax                          # quotient, low 32 bits
    movq xmm5, rdx
    psllq xmm5, 32
    paddq xmm4, xmm5                        # division result
    movq r10, xmm4
    paddq xmm4, xmm3                        # low lane: square-root input n
    movq rax, xmm4
    psrlq xmm4, 12
    movq xmm5, r13
    paddq xmm4, xmm5
    sqrtsd xmm8, xmm4
    movq rdx, xmm8
    V2_SQUARE_ROOT
    mov rax, r15
    mul rcx                                 # rdx hi, rax lo

    V2_SECOND_SHUFFLE movdqa

    V2_FINISH_ROUND
    dec ebp
    jnz 1b

    V2_EXIT

    V2_SQUARE_ROOT_FIXUP

    .size cryptonight_v2_main_loop_amd, . - cryptonight_v2_main_loop_amd

    .section .note.GNU-stack, "", @progbits
