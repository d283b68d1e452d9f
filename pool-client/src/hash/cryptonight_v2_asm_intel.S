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
    .text

    .globl cryptonight_v2_main_loop_intel
    .hidden cryptonight_v2_main_loop_intel
    .type cryptonight_v2_main_loop_intel, @function
    .p2align 6
cryptonight_v2_main_loop_intel:
    push rbx
    push rbp
    push rsi
    push rdi
    push r12
    push r13
    push r14
    push r15
    sub rsp, 56
    movaps [rsp], xmm6
    movaps [rsp + 16], xmm7
    movaps [rsp + 32], xmm8
    stmxcsr [rsp + 48]
    mov dword ptr [rsp + 52], 0x5F80        # exceptions masked, round toward plus infinity
    ldmxcsr [rsp + 52]

    mov r8, [rdi]
    xor r8, [rdi + 32]
    mov r9, [rdi + 8]
    xor r9, [rdi + 40]
    movq xmm0, r8
    movq xmm4, r9
    punpcklqdq xmm0, xmm4
    movdqa xmm1, [rdi + 16]
    pxor xmm1, [rdi + 48]
    movdqa xmm2, [rdi + 64]
    pxor xmm2, [rdi + 80]
    mov r10, [rdi + 96]
    mov r11, [rdi + 104]
    mov rsi, [rdi + 224]
    mov r12d, 0x80000001
    movabs r13, 0x3FF0000000000000
    mov ebp, 524288
    mov ebx, r8d
    and ebx, 0x1FFFF0
    movdqu xmm3, [rsi + rbx]

    .p2align 6
1:
    aesenc xmm3, xmm0
    mov ecx, ebx
    xor ecx, 0x10
    mov edx, ebx
    xor edx, 0x20
    mov edi, ebx
    xor edi, 0x30
    movdqu xmm4, [rsi + rcx]
    movdqu xmm5, [rsi + rdx]
    movdqu xmm6, [rsi + rdi]
    paddq xmm6, xmm2
    paddq xmm4, xmm1
    paddq xmm5, xmm0
    movdqu [rsi + rcx], xmm6
    movdqu [rsi + rdx], xmm4
    movdqu [rsi + rdi], xmm5
    movdqa xmm4, xmm1
    pxor xmm4, xmm3
    movdqu [rsi + rbx], xmm4

    movq rcx, xmm3                          # c.lo
    mov r14d, ecx
    and r14d, 0x1FFFF0                      # k
    mov r15, [rsi + r14]                    # cl
    mov rdx, r11
    shl rdx, 32
    xor rdx, r10
    xor r15, rdx

    lea edi, [rcx + r11 * 2]
    or edi, r12d                            # divisor
    pshufd xmm4, xmm3, 0x4E
    movq rax, xmm4                          # c.hi
    xor edx, edx
    div rdi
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
    test edx, 0x7FFFF
    jz 3f
2:
    shr rdx, 19
    mov r11, rdx
4:
    mov rax, r15
    mul rcx                                 # rdx hi, rax lo

    mov ecx, r14d
    xor ecx, 0x10
    mov edi, r14d
    xor edi, 0x20
    mov ebx, r14d
    xor ebx, 0x30
    movdqu xmm4, [rsi + rcx]
    movdqu xmm5, [rsi + rdi]
    movdqu xmm6, [rsi + rbx]
    movq xmm7, rdx
    movq xmm8, rax
    punpcklqdq xmm7, xmm8
    pxor xmm4, xmm7
    xor rdx, [rsi + rdi]
    xor rax, [rsi + rdi + 8]
    paddq xmm6, xmm2
    paddq xmm4, xmm1
    paddq xmm5, xmm0
    movdqu [rsi + rcx], xmm6
    movdqu [rsi + rdi], xmm4
    movdqu [rsi + rbx], xmm5

    add r8, rdx
    add r9, rax
    mov rcx, [rsi + r14 + 8]                # ch
    mov [rsi + r14], r8
    mov [rsi + r14 + 8], r9
    xor r8, r15
    xor r9, rcx
    movdqa xmm2, xmm1
    movdqa xmm1, xmm3
    movq xmm0, r8
    movq xmm4, r9
    punpcklqdq xmm0, xmm4
    mov ebx, r8d
    and ebx, 0x1FFFF0
    movdqu xmm3, [rsi + rbx]                # next block j, after every write of this round
    dec ebp
    jnz 1b

    ldmxcsr [rsp + 48]
    movaps xmm6, [rsp]
    movaps xmm7, [rsp + 16]
    movaps xmm8, [rsp + 32]
    add rsp, 56
    pop r15
    pop r14
    pop r13
    pop r12
    pop rdi
    pop rsi
    pop rbp
    pop rbx
    ret

    # Low 19 bits all zero: exactly 1.0 keeps the plain result, anything else may have been
    # rounded up onto the boundary and is checked against n (rax) in integers.
3:
    cmp rdx, r13
    je 2b
    sub rdx, 1
    mov rdi, rdx
    shr rdi, 19                             # r
    shr rdx, 20                             # s
    mov r11, rdi
    sub r11, rdx
    movabs rbx, 0x3FE00000000                 # 1022 << 32
    sub rdx, rbx
    sub r11, rbx
    add r11, 1
    imul rdx, r11
    cmp rdx, rax
    adc rdi, 0
    mov r11, rdi
    jmp 4b

    .size cryptonight_v2_main_loop_intel, . - cryptonight_v2_main_loop_intel

    .section .note.GNU-stack, "", @progbits
