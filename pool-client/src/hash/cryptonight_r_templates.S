# Loop templates and instruction snippets from which the CryptonightR code generator builds the
# main loop for one block height. Nothing here is executed in place: the bytes are copied into an
# executable buffer, so every part is position independent and the backward jump at the end of
# part 2 is patched by the generator.
#
# Generated code is entered with the Windows x64 convention: context in rcx, 32 bytes of shadow
# space above the return address. While the random program runs, its registers are
#   r0 rbx  r1 rsi  r2 rdi  r3 rbp  r4 rsp  r5 r15  r6 rax  r7 rdx  r8 r9
# and rcx holds the rotation count.
#
# Context offsets: state 0, scratchpad 224, softAesTable 272.

    .intel_syntax noprefix
#include "cryptonight_asm.inc"
    .section .rodata.cryptonight_r, "a"

# ---------------------------------------------------------------------------------------------
# Snippets. For each (source, destination) pair 32 bytes: MUL three times (slots 0..2), ADD, SUB,
# ROR, ROL, XOR. A source equal to the destination means r8 for ADD, SUB and XOR.
# ---------------------------------------------------------------------------------------------

.macro RANDOM_MATH_PAIR s, d, dst, dst32, src, src8
cnr_i_\s\()_\d\()_0: imul \dst, \src
cnr_i_\s\()_\d\()_1: imul \dst, \src
cnr_i_\s\()_\d\()_2: imul \dst, \src
cnr_i_\s\()_\d\()_3: add \dst, \src8
    add \dst, 0x7fffffff
cnr_i_\s\()_\d\()_4: sub \dst, \src8
cnr_i_\s\()_\d\()_5: ror \dst32, cl
cnr_i_\s\()_\d\()_6: rol \dst32, cl
cnr_i_\s\()_\d\()_7: xor \dst, \src8
.endm

.macro ROTATION_PAIR s, d, src
cnr_r_\s\()_\d\()_0:
cnr_r_\s\()_\d\()_1:
cnr_r_\s\()_\d\()_2:
cnr_r_\s\()_\d\()_3:
cnr_r_\s\()_\d\()_4:
cnr_r_\s\()_\d\()_5: mov rcx, \src
cnr_r_\s\()_\d\()_6: mov rcx, \src
cnr_r_\s\()_\d\()_7:
.endm

    .globl cnr_instruction_code
    .hidden cnr_instruction_code
cnr_instruction_code:
    RANDOM_MATH_PAIR 0, 0, rbx, ebx, rbx, r9
    RANDOM_MATH_PAIR 0, 1, rsi, esi, rbx, rbx
    RANDOM_MATH_PAIR 0, 2, rdi, edi, rbx, rbx
    RANDOM_MATH_PAIR 0, 3, rbp, ebp, rbx, rbx
    RANDOM_MATH_PAIR 1, 0, rbx, ebx, rsi, rsi
    RANDOM_MATH_PAIR 1, 1, rsi, esi, rsi, r9
    RANDOM_MATH_PAIR 1, 2, rdi, edi, rsi, rsi
    RANDOM_MATH_PAIR 1, 3, rbp, ebp, rsi, rsi
    RANDOM_MATH_PAIR 2, 0, rbx, ebx, rdi, rdi
    RANDOM_MATH_PAIR 2, 1, rsi, esi, rdi, rdi
    RANDOM_MATH_PAIR 2, 2, rdi, edi, rdi, r9
    RANDOM_MATH_PAIR 2, 3, rbp, ebp, rdi, rdi
    RANDOM_MATH_PAIR 3, 0, rbx, ebx, rbp, rbp
    RANDOM_MATH_PAIR 3, 1, rsi, esi, rbp, rbp
    RANDOM_MATH_PAIR 3, 2, rdi, edi, rbp, rbp
    RANDOM_MATH_PAIR 3, 3, rbp, ebp, rbp, r9
    RANDOM_MATH_PAIR 4, 0, rbx, ebx, rsp, rsp
    RANDOM_MATH_PAIR 4, 1, rsi, esi, rsp, rsp
    RANDOM_MATH_PAIR 4, 2, rdi, edi, rsp, rsp
    RANDOM_MATH_PAIR 4, 3, rbp, ebp, rsp, rsp
    RANDOM_MATH_PAIR 5, 0, rbx, ebx, r15, r15
    RANDOM_MATH_PAIR 5, 1, rsi, esi, r15, r15
    RANDOM_MATH_PAIR 5, 2, rdi, edi, r15, r15
    RANDOM_MATH_PAIR 5, 3, rbp, ebp, r15, r15
    RANDOM_MATH_PAIR 6, 0, rbx, ebx, rax, rax
    RANDOM_MATH_PAIR 6, 1, rsi, esi, rax, rax
    RANDOM_MATH_PAIR 6, 2, rdi, edi, rax, rax
    RANDOM_MATH_PAIR 6, 3, rbp, ebp, rax, rax
    RANDOM_MATH_PAIR 7, 0, rbx, ebx, rdx, rdx
    RANDOM_MATH_PAIR 7, 1, rsi, esi, rdx, rdx
    RANDOM_MATH_PAIR 7, 2, rdi, edi, rdx, rdx
    RANDOM_MATH_PAIR 7, 3, rbp, ebp, rdx, rdx
cnr_instruction_end:
    .if cnr_instruction_end - cnr_instruction_code != 1024
    .error "instruction snippets must be 32 bytes per register pair"
    .endif

    .globl cnr_rotation_code
    .hidden cnr_rotation_code
cnr_rotation_code:
    .irp d, 0, 1, 2, 3
    ROTATION_PAIR 0, \d, rbx
    .endr
    .irp d, 0, 1, 2, 3
    ROTATION_PAIR 1, \d, rsi
    .endr
    .irp d, 0, 1, 2, 3
    ROTATION_PAIR 2, \d, rdi
    .endr
    .irp d, 0, 1, 2, 3
    ROTATION_PAIR 3, \d, rbp
    .endr
    .irp d, 0, 1, 2, 3
    ROTATION_PAIR 4, \d, rsp
    .endr
    .irp d, 0, 1, 2, 3
    ROTATION_PAIR 5, \d, r15
    .endr
    .irp d, 0, 1, 2, 3
    ROTATION_PAIR 6, \d, rax
    .endr
    .irp d, 0, 1, 2, 3
    ROTATION_PAIR 7, \d, rdx
    .endr
cnr_rotation_end:
    .if cnr_rotation_end - cnr_rotation_code != 192
    .error "rotation-count snippets must be 3 bytes each"
    .endif

.macro SNIPPET_OFFSETS prefix, base, s, d
    .short \prefix\()_\s\()_\d\()_0 - \base, \prefix\()_\s\()_\d\()_1 - \base
    .short \prefix\()_\s\()_\d\()_2 - \base, \prefix\()_\s\()_\d\()_3 - \base
    .short \prefix\()_\s\()_\d\()_4 - \base, \prefix\()_\s\()_\d\()_5 - \base
    .short \prefix\()_\s\()_\d\()_6 - \base, \prefix\()_\s\()_\d\()_7 - \base
.endm

# Offsets of snippet i (i = slot + (dst << 3) + (src << 5)) from the start of its block; entry
# 256 is the end of the block.
    .balign 2
    .globl cnr_instruction_offsets
    .hidden cnr_instruction_offsets
cnr_instruction_offsets:
    .irp s, 0, 1, 2, 3, 4, 5, 6, 7
    .irp d, 0, 1, 2, 3
    SNIPPET_OFFSETS cnr_i, cnr_instruction_code, \s, \d
    .endr
    .endr
    .short cnr_instruction_end - cnr_instruction_code

    .globl cnr_rotation_offsets
    .hidden cnr_rotation_offsets
cnr_rotation_offsets:
    .irp s, 0, 1, 2, 3, 4, 5, 6, 7
    .irp d, 0, 1, 2, 3
    SNIPPET_OFFSETS cnr_r, cnr_rotation_code, \s, \d
    .endr
    .endr
    .short cnr_rotation_end - cnr_rotation_code

# Pads with no-operations up to a fixed size so that the template parts keep their documented
# lengths and the loop label its offset. `start` is never before an earlier pad: clang's
# assembler can only measure code that no padding of its own splits, and refuses an empty pad.
.macro PAD_TO start, size
    .if (\size) - (. - \start)
    .nops (\size) - (. - \start)
    .endif
.endm


# ---------------------------------------------------------------------------------------------
# Hardware-AES loop. Registers outside the program:
#   rsp al   r15 ah   r8 scratchpad   r10 counter   r11 k   r12 c.lo   r13 cl   r14 ch
#   rax j at the top of the loop
#   xmm0 a   xmm1 b0   xmm2 b1   xmm3 c   xmm4..xmm6 scratch   xmm9 the real stack pointer
# ---------------------------------------------------------------------------------------------

    .balign 64
    .globl cnr_hw_part1
    .hidden cnr_hw_part1
cnr_hw_part1:
    mov [rsp + 16], rbx
    mov [rsp + 24], rbp
    mov [rsp + 32], rsi
    push r10
    push r11
    push r12
    push r13
    push r14
    push r15
    push rdi
    sub rsp, 64
    movaps [rsp], xmm6
    movaps [rsp + 16], xmm7
    movaps [rsp + 32], xmm8
    movaps [rsp + 48], xmm9

    mov rax, [rcx]
    xor rax, [rcx + 32]
    mov r15, [rcx + 8]
    xor r15, [rcx + 40]
    movdqa xmm1, [rcx + 16]
    pxor xmm1, [rcx + 48]
    movdqa xmm2, [rcx + 64]
    pxor xmm2, [rcx + 80]
    mov ebx, [rcx + 96]
    mov esi, [rcx + 100]
    mov edi, [rcx + 104]
    mov ebp, [rcx + 108]
    mov r8, [rcx + 224]
    mov r10d, 524288
    movq xmm0, rax
    movq xmm4, r15
    punpcklqdq xmm0, xmm4
    # From here until part 3 the stack-pointer register holds al: nothing may touch the stack.
    movq xmm9, rsp
    mov rsp, rax
    and eax, 0x1FFFF0
    PAD_TO cnr_hw_part1, 192

cnr_hw_loop:
    movdqa xmm3, [r8 + rax]
    aesenc xmm3, xmm0
    NEIGHBOURS eax, ecx, edx, r9d
    LOAD_NEIGHBOURS movdqa, r8, rcx, rdx, r9
    XOR_NEIGHBOURS_INTO_C
    STORE_NEIGHBOURS movdqa, r8, rcx, rdx, r9
    movdqa xmm4, xmm1
    pxor xmm4, xmm3
    movdqa [r8 + rax], xmm4
    movq r12, xmm3
    mov r11, r12
    and r11d, 0x1FFFF0
    mov r13, [r8 + r11]
    mov r14, [r8 + r11 + 8]
    lea eax, [rbx + rsi]
    lea edx, [rdi + rbp]
    shl rdx, 32
    or rax, rdx
    xor r13, rax
    movd eax, xmm1
    movd edx, xmm2
    pshufd xmm4, xmm2, 2
    movd r9d, xmm4
    PAD_TO cnr_hw_loop, (370-192)
    .globl cnr_hw_part2
    .hidden cnr_hw_part2
cnr_hw_part2:
    mov eax, edi
    mov edx, ebp
    shl rdx, 32
    or rax, rdx
    xor rsp, rax
    mov eax, ebx
    mov edx, esi
    shl rdx, 32
    or rax, rdx
    xor r15, rax
    NEIGHBOURS r11d, ecx, edx, eax
    LOAD_NEIGHBOURS movdqa, r8, rcx, rdx, rax
    XOR_NEIGHBOURS_INTO_C
    STORE_NEIGHBOURS movdqa, r8, rcx, rdx, rax
    mov rax, r12
    mul r13
    add rsp, rdx
    add r15, rax
    mov [r8 + r11], rsp
    mov [r8 + r11 + 8], r15
    xor rsp, r13
    xor r15, r14
    movaps xmm2, xmm1
    movaps xmm1, xmm3
    movq xmm0, rsp
    pinsrq xmm0, r15, 1
    mov eax, esp
    and eax, 0x1FFFF0
    PAD_TO cnr_hw_part2, (167-9)
    dec r10d
    .byte 0x0f, 0x85                    # jnz rel32 back to the loop label, patched
    .long 0
    .globl cnr_hw_part3
    .hidden cnr_hw_part3
cnr_hw_part3:
    movq rsp, xmm9
    movaps xmm6, [rsp]
    movaps xmm7, [rsp + 16]
    movaps xmm8, [rsp + 32]
    movaps xmm9, [rsp + 48]
    add rsp, 64
    pop rdi
    pop r15
    pop r14
    pop r13
    pop r12
    pop r11
    pop r10
    mov rbx, [rsp + 16]
    mov rbp, [rsp + 24]
    mov rsi, [rsp + 32]
    ret
    PAD_TO cnr_hw_part3, 70
    .globl cnr_hw_end
    .hidden cnr_hw_end
cnr_hw_end:

# ---------------------------------------------------------------------------------------------
# Software-AES loop (no AES instructions, SSE2 only). Frame after the prologue:
#   [rsp + 0 .. 127]   xmm6..xmm13          [rsp + 128 .. 143]  r0..r3
#   [rsp + 304]        context (first shadow slot)
#   [rsp + 320]        ah (third shadow slot)
# Registers: r14 al, xmm0 a, xmm1 b0, xmm2 b1, xmm3 c, xmm7 scratchpad, xmm8 counter; during the
# program r8 cl, r11 k, r12 c.lo, r10 the real stack pointer.
# ---------------------------------------------------------------------------------------------

# One input word of the table-driven AES round: byte b of word w goes to output word (w - b) & 3
# through table b. rbp holds the tables, r13 + rdi the block; outputs in r8d..r11d.
.macro SOFT_AES_WORD offset, out0, out1, out2, out3
    mov eax, [r13 + rdi + \offset]
    movzx ecx, al
    xor \out0, [rbp + rcx * 4]
    movzx ecx, ah
    xor \out1, [rbp + rcx * 4 + 1024]
    shr eax, 16
    movzx ecx, al
    xor \out2, [rbp + rcx * 4 + 2048]
    movzx ecx, ah
    xor \out3, [rbp + rcx * 4 + 3072]
.endm

    .balign 64
    .globl cnr_soft_part1
    .hidden cnr_soft_part1
cnr_soft_part1:
    mov [rsp + 8], rcx
    push rbx
    push rbp
    push rsi
    push rdi
    push r12
    push r13
    push r14
    push r15
    sub rsp, 232
    movaps [rsp], xmm6
    movaps [rsp + 16], xmm7
    movaps [rsp + 32], xmm8
    movaps [rsp + 48], xmm9
    movaps [rsp + 64], xmm10
    movaps [rsp + 80], xmm11
    movaps [rsp + 96], xmm12
    movaps [rsp + 112], xmm13

    mov r14, [rcx]
    xor r14, [rcx + 32]
    mov rdx, [rcx + 8]
    xor rdx, [rcx + 40]
    mov [rsp + 320], rdx
    movq xmm0, r14
    movq xmm4, rdx
    punpcklqdq xmm0, xmm4
    movdqa xmm1, [rcx + 16]
    pxor xmm1, [rcx + 48]
    movdqa xmm2, [rcx + 64]
    pxor xmm2, [rcx + 80]
    movdqa xmm4, [rcx + 96]
    movaps [rsp + 128], xmm4
    movq xmm7, [rcx + 224]
    mov eax, 524288
    movq xmm8, rax
    PAD_TO cnr_soft_part1, 256

cnr_soft_loop:
    movq r13, xmm7
    mov rdi, r14
    and edi, 0x1FFFF0
    mov rbp, [rsp + 304]
    mov rbp, [rbp + 272]
    mov r8, r14
    mov r9, r14
    shr r9, 32
    mov r10, [rsp + 320]
    mov r11, r10
    shr r11, 32
    SOFT_AES_WORD 0, r8d, r11d, r10d, r9d
    SOFT_AES_WORD 4, r9d, r8d, r11d, r10d
    SOFT_AES_WORD 8, r10d, r9d, r8d, r11d
    SOFT_AES_WORD 12, r11d, r10d, r9d, r8d
    shl r9, 32
    or r8, r9
    shl r11, 32
    or r10, r11
    movq xmm3, r8
    movq xmm4, r10
    punpcklqdq xmm3, xmm4

    NEIGHBOURS edi, ecx, edx, r9d
    LOAD_NEIGHBOURS movdqa, r13, rcx, rdx, r9
    XOR_NEIGHBOURS_INTO_C
    STORE_NEIGHBOURS movdqa, r13, rcx, rdx, r9
    movdqa xmm4, xmm1
    pxor xmm4, xmm3
    movdqa [r13 + rdi], xmm4
    movq r12, xmm3
    mov r11, r12
    and r11d, 0x1FFFF0
    mov r8, [r13 + r11]
    mov eax, [rsp + 128]
    add eax, [rsp + 132]
    mov edx, [rsp + 136]
    add edx, [rsp + 140]
    shl rdx, 32
    or rax, rdx
    xor r8, rax

    mov r15, [rsp + 320]
    mov ebx, [rsp + 128]
    mov esi, [rsp + 132]
    mov edi, [rsp + 136]
    mov ebp, [rsp + 140]
    movd eax, xmm1
    movd edx, xmm2
    pshufd xmm4, xmm2, 2
    movd r9d, xmm4
    # The stack-pointer register holds al while the program runs.
    mov r10, rsp
    mov rsp, r14
    PAD_TO cnr_soft_loop, (825-256)
    .globl cnr_soft_part2
    .hidden cnr_soft_part2
cnr_soft_part2:
    mov rsp, r10
    mov [rsp + 128], ebx
    mov [rsp + 132], esi
    mov [rsp + 136], edi
    mov [rsp + 140], ebp
    mov eax, edi
    mov edx, ebp
    shl rdx, 32
    or rax, rdx
    xor r14, rax
    mov eax, ebx
    mov edx, esi
    shl rdx, 32
    or rax, rdx
    mov r15, [rsp + 320]
    xor r15, rax
    mov rax, r12
    mul r8
    movq r13, xmm7
    NEIGHBOURS r11d, ecx, r9d, r12d
    LOAD_NEIGHBOURS movdqa, r13, rcx, r9, r12
    XOR_NEIGHBOURS_INTO_C
    STORE_NEIGHBOURS movdqa, r13, rcx, r9, r12
    add r14, rdx
    add r15, rax
    mov rcx, [r13 + r11 + 8]
    mov [r13 + r11], r14
    mov [r13 + r11 + 8], r15
    xor r14, r8
    xor r15, rcx
    mov [rsp + 320], r15
    movdqa xmm2, xmm1
    movdqa xmm1, xmm3
    movq xmm0, r14
    movq xmm4, r15
    punpcklqdq xmm0, xmm4
    movq rax, xmm8
    PAD_TO cnr_soft_part2, (258-15)
    sub rax, 1
    movq xmm8, rax
    .byte 0x0f, 0x85                    # jnz rel32 back to the loop label, patched
    .long 0
    .globl cnr_soft_part3
    .hidden cnr_soft_part3
cnr_soft_part3:
    movaps xmm6, [rsp]
    movaps xmm7, [rsp + 16]
    movaps xmm8, [rsp + 32]
    movaps xmm9, [rsp + 48]
    movaps xmm10, [rsp + 64]
    movaps xmm11, [rsp + 80]
    movaps xmm12, [rsp + 96]
    movaps xmm13, [rsp + 112]
    add rsp, 232
    pop r15
    pop r14
    pop r13
    pop r12
    pop rdi
    pop rsi
    pop rbp
    pop rbx
    ret
    PAD_TO cnr_soft_part3, 69
    .globl cnr_soft_end
    .hidden cnr_soft_end
cnr_soft_end:

    .section .note.GNU-stack, "", @progbits
