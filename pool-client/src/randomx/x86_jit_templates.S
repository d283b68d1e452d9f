# Code templates of the RandomX compiler. Apart from the reciprocal, nothing here runs in place:
# the compiler copies the bytes into its executable buffer, so every template is position
# independent. Immediates that are patched later are written out byte by byte, so that their
# positions do not depend on the assembler's choice of encoding; the checks at the end of each
# template stop the build when a position or size moves.
#
# Register use of the generated program:
#   r8-r15 r0-r7        xmm0-3 f0-3     xmm4-7 e0-3     xmm8-11 a0-3    xmm12 temporary
#   xmm13 mantissa mask  xmm14 eMask     xmm15 FSCAL mask
#   rsi scratchpad       rdi dataset (full, already offset) or cache memory (light)
#   rbp mx (low half) and ma (high half)   rbx iteration counter
#   rax, rcx, rdx temporaries
# Superscalar hash: item number in rbx, cache memory in rdi, result in r8-r15; clobbers rax,
# rdx and rbx.

    .intel_syntax noprefix

#define TEMPLATE(name) \
    .globl name; \
    .hidden name; \
    .balign 64; \
name:

#define END_TEMPLATE(name) \
name##_end: \
    .pushsection .rodata; \
    .balign 4; \
    .globl name##_size; \
    .hidden name##_size; \
name##_size: \
    .long name##_end - name; \
    .popsection

#define EXPECT(what, value) \
    .if (what) - (value); \
    .error "template layout changed"; \
    .endif


# r8-r15 against the 64-byte line at base + disp.
.macro XOR_LINE base, disp=0
    xor r8, qword ptr [\base + \disp]
    xor r9, qword ptr [\base + \disp + 8]
    xor r10, qword ptr [\base + \disp + 16]
    xor r11, qword ptr [\base + \disp + 24]
    xor r12, qword ptr [\base + \disp + 32]
    xor r13, qword ptr [\base + \disp + 40]
    xor r14, qword ptr [\base + \disp + 48]
    xor r15, qword ptr [\base + \disp + 56]
.endm

.macro STORE_LINE base, disp=0
    mov qword ptr [\base + \disp], r8
    mov qword ptr [\base + \disp + 8], r9
    mov qword ptr [\base + \disp + 16], r10
    mov qword ptr [\base + \disp + 24], r11
    mov qword ptr [\base + \disp + 32], r12
    mov qword ptr [\base + \disp + 40], r13
    mov qword ptr [\base + \disp + 48], r14
    mov qword ptr [\base + \disp + 56], r15
.endm

    .section .rodata.randomx_jit, "a"

# ---------------------------------------------------------------------------------------------
# Program prologue, 256 bytes, copied to offset 0. Arguments (System V): rdi register file,
# rsi memory registers (mx, ma, memory pointer), rdx scratchpad, rcx iteration count.
# Per program the compiler patches the two read registers, both masks and the eMask pair.
# ---------------------------------------------------------------------------------------------
TEMPLATE(randomx_program_prologue)
    push rbx
    push rbp
    push r12
    push r13
    push r14
    push r15
    push rdi
    mov rbx, rcx
    mov rbp, qword ptr [rsi]
    movapd xmm8, xmmword ptr [rdi + 192]
    movapd xmm9, xmmword ptr [rdi + 208]
    movapd xmm10, xmmword ptr [rdi + 224]
    movapd xmm11, xmmword ptr [rdi + 240]
    mov rdi, qword ptr [rsi + 8]
    # The first dataset line; in light mode this address lies outside the cache, which a
    # prefetch may do.
    mov rax, rbp
    shr rax, 32
    and eax, 0x7FFFFFC0
    prefetchnta byte ptr [rdi + rax]
    mov rsi, rdx
    xor r8d, r8d
    xor r9d, r9d
    xor r10d, r10d
    xor r11d, r11d
    xor r12d, r12d
    xor r13d, r13d
    xor r14d, r14d
    xor r15d, r15d
    movapd xmm13, xmmword ptr [rip + prologue_mantissa_mask]
    movapd xmm14, xmmword ptr [rip + prologue_emask]
    movapd xmm15, xmmword ptr [rip + prologue_scale_mask]
    mov rax, rbp
prologue_read_reg0:
    .byte 0x49, 0x33, 0xC0              # xor rax, r8 (readReg0)
prologue_read_reg1:
    .byte 0x49, 0x33, 0xC2              # xor rax, r10 (readReg1)
    mov edx, eax
prologue_mask0:
    .byte 0x81, 0xE2                    # and edx, ScratchpadL3Mask64
    .long 0x001FFFC0
    shr rax, 32
prologue_mask1:
    .byte 0x81, 0xE0                    # and eax, ScratchpadL3Mask64
    .long 0x001FFFC0
    .byte 0xE9                          # jmp to the body at offset 256
    .long randomx_program_prologue_end - (. + 4)
    .fill 192 - (. - randomx_program_prologue), 1, 0xCC
prologue_mantissa_mask:
    .quad 0x00FFFFFFFFFFFFFF, 0x00FFFFFFFFFFFFFF
prologue_emask:
    .quad 0, 0
prologue_scale_mask:
    .quad 0x80F0000000000000, 0x80F0000000000000
    .fill 16, 1, 0xCC
END_TEMPLATE(randomx_program_prologue)
EXPECT(randomx_program_prologue_end - randomx_program_prologue, 256)
EXPECT(prologue_mantissa_mask - randomx_program_prologue, 192)

    .pushsection .rodata
    .balign 4
    .globl randomx_program_prologue_patches
    .hidden randomx_program_prologue_patches
randomx_program_prologue_patches:
    .long prologue_read_reg0 + 2 - randomx_program_prologue
    .long prologue_read_reg1 + 2 - randomx_program_prologue
    .long prologue_mask0 + 2 - randomx_program_prologue
    .long prologue_mask1 + 2 - randomx_program_prologue
    .long prologue_emask - randomx_program_prologue
    .popsection

# ---------------------------------------------------------------------------------------------
# Loop load: rdx holds the first scratchpad address, rax the second (both masked). The two are
# kept on the stack for the loop store.
# ---------------------------------------------------------------------------------------------
TEMPLATE(randomx_program_loop_load)
    push rdx
    push rax
    lea rcx, [rsi + rdx]
    XOR_LINE rcx
    lea rcx, [rsi + rax]
    cvtdq2pd xmm0, qword ptr [rcx]
    cvtdq2pd xmm1, qword ptr [rcx + 8]
    cvtdq2pd xmm2, qword ptr [rcx + 16]
    cvtdq2pd xmm3, qword ptr [rcx + 24]
    cvtdq2pd xmm4, qword ptr [rcx + 32]
    cvtdq2pd xmm5, qword ptr [rcx + 40]
    cvtdq2pd xmm6, qword ptr [rcx + 48]
    cvtdq2pd xmm7, qword ptr [rcx + 56]
    andps xmm4, xmm13
    andps xmm5, xmm13
    andps xmm6, xmm13
    andps xmm7, xmm13
    orps xmm4, xmm14
    orps xmm5, xmm14
    orps xmm6, xmm14
    orps xmm7, xmm14
END_TEMPLATE(randomx_program_loop_load)

# ---------------------------------------------------------------------------------------------
# Dataset read, full mode (62 bytes). eax holds the mx mix. Masks at bytes 7 and 23.
# ---------------------------------------------------------------------------------------------
TEMPLATE(randomx_code_read_dataset)
    xor rbp, rax
    mov edx, ebp
read_dataset_mask0:
    .byte 0x81, 0xE2                    # and edx, DatasetBaseSize - 64
    .long 0x7FFFFFC0
    prefetchnta byte ptr [rdi + rdx]
    ror rbp, 32
    mov edx, ebp
read_dataset_mask1:
    .byte 0x81, 0xE2                    # and edx, DatasetBaseSize - 64
    .long 0x7FFFFFC0
    lea rdx, [rdi + rdx]
    XOR_LINE rdx
END_TEMPLATE(randomx_code_read_dataset)
EXPECT(randomx_code_read_dataset_end - randomx_code_read_dataset, 62)
EXPECT(read_dataset_mask0 + 2 - randomx_code_read_dataset, 7)
EXPECT(read_dataset_mask1 + 2 - randomx_code_read_dataset, 23)

# ---------------------------------------------------------------------------------------------
# Dataset read, light mode, first half (66 bytes): keeps the counter and r0-r7 on the stack,
# advances mx and ma and leaves the item number of ma in ebx. Mask at byte 59.
# ---------------------------------------------------------------------------------------------
TEMPLATE(randomx_code_read_dataset_light_init)
    sub rsp, 72
    mov qword ptr [rsp], rbx
    STORE_LINE rsp, 8
    xor rbp, rax
    ror rbp, 32
    mov ebx, ebp
read_dataset_light_mask:
    .byte 0x81, 0xE3                    # and ebx, DatasetBaseSize - 64
    .long 0x7FFFFFC0
    shr ebx, 6
END_TEMPLATE(randomx_code_read_dataset_light_init)
EXPECT(randomx_code_read_dataset_light_init_end - randomx_code_read_dataset_light_init, 66)
EXPECT(read_dataset_light_mask + 2 - randomx_code_read_dataset_light_init, 59)

# Second half (48 bytes), after the call of the superscalar hash: the item is in r8-r15.
TEMPLATE(randomx_program_read_dataset_light_fin)
    mov rbx, qword ptr [rsp]
    XOR_LINE rsp, 8
    add rsp, 72
END_TEMPLATE(randomx_program_read_dataset_light_fin)

# ---------------------------------------------------------------------------------------------
# Scratchpad prefetch (26 bytes): rax holds the next address pair; leaves the first address in
# rdx and the second in rax. Masks at bytes 4 and 18.
# ---------------------------------------------------------------------------------------------
TEMPLATE(randomx_code_prefetch_scratchpad)
    mov edx, eax
prefetch_mask0:
    .byte 0x81, 0xE2                    # and edx, ScratchpadL3Mask64
    .long 0x001FFFC0
    shr rax, 32
    prefetcht0 byte ptr [rsi + rdx]
prefetch_mask1:
    .byte 0x81, 0xE0                    # and eax, ScratchpadL3Mask64
    .long 0x001FFFC0
    prefetcht0 byte ptr [rsi + rax]
END_TEMPLATE(randomx_code_prefetch_scratchpad)
EXPECT(randomx_code_prefetch_scratchpad_end - randomx_code_prefetch_scratchpad, 26)
EXPECT(prefetch_mask0 + 2 - randomx_code_prefetch_scratchpad, 4)
EXPECT(prefetch_mask1 + 2 - randomx_code_prefetch_scratchpad, 18)

# ---------------------------------------------------------------------------------------------
# Loop store: integer registers to the second address, f XOR e to the first.
# ---------------------------------------------------------------------------------------------
TEMPLATE(randomx_program_loop_store)
    pop rcx
    lea rcx, [rsi + rcx]
    STORE_LINE rcx
    pop rcx
    lea rcx, [rsi + rcx]
    xorps xmm0, xmm4
    xorps xmm1, xmm5
    xorps xmm2, xmm6
    xorps xmm3, xmm7
    movaps xmmword ptr [rcx], xmm0
    movaps xmmword ptr [rcx + 16], xmm1
    movaps xmmword ptr [rcx + 32], xmm2
    movaps xmmword ptr [rcx + 48], xmm3
END_TEMPLATE(randomx_program_loop_store)

# ---------------------------------------------------------------------------------------------
# Program epilogue, at most 128 bytes, copied to the end of the buffer. a0-a3 are not written.
# ---------------------------------------------------------------------------------------------
TEMPLATE(randomx_program_epilogue)
    pop rdi
    STORE_LINE rdi
    movaps xmmword ptr [rdi + 64], xmm0
    movaps xmmword ptr [rdi + 80], xmm1
    movaps xmmword ptr [rdi + 96], xmm2
    movaps xmmword ptr [rdi + 112], xmm3
    movaps xmmword ptr [rdi + 128], xmm4
    movaps xmmword ptr [rdi + 144], xmm5
    movaps xmmword ptr [rdi + 160], xmm6
    movaps xmmword ptr [rdi + 176], xmm7
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbp
    pop rbx
    ret
END_TEMPLATE(randomx_program_epilogue)
.if randomx_program_epilogue_end - randomx_program_epilogue > 128
    .error "epilogue too long"
.endif

# ---------------------------------------------------------------------------------------------
# Dataset initialisation (cache record, output, first item, end item), copied to offset 0 of a
# cache's buffer; the call reaches the superscalar hash at 0x8000 from there.
# ---------------------------------------------------------------------------------------------
TEMPLATE(randomx_dataset_init)
    push rbx
    push rbp
    push r12
    push r13
    push r14
    push r15
    mov rdi, qword ptr [rdi]            # the cache record starts with its memory pointer
    mov ebp, edx
    cmp ebp, ecx
    .byte 0x73                          # jae to the end
    .byte 2f - (. + 1)
1:
    prefetcht0 byte ptr [rsi]
    mov rbx, rbp
    .byte 0xE8                          # call the superscalar hash
    .long 0x8000 - (. + 4 - randomx_dataset_init)
    STORE_LINE rsi
    add rsi, 64
    add ebp, 1
    cmp ebp, ecx
    .byte 0x72                          # jb to the next item
    .byte 1b - (. + 1)
2:
    pop r15
    pop r14
    pop r13
    pop r12
    pop rbp
    pop rbx
    ret
END_TEMPLATE(randomx_dataset_init)
.if randomx_dataset_init_end - randomx_dataset_init > 128
    .error "dataset initialisation too long"
.endif

# ---------------------------------------------------------------------------------------------
# Superscalar hash start: the registers of the item and the address of its first cache line.
# ---------------------------------------------------------------------------------------------
TEMPLATE(randomx_sshash_init)
    lea r8, [rbx + 1]
    mov rax, 0x5851F42D4C957F2D
    imul r8, rax
    mov r9, 0x810A978A59F5A1FC
    xor r9, r8
    mov r10, 0xA77099DF38C2D846
    xor r10, r8
    mov r11, 0x8126B91CBF22495C
    xor r11, r8
    mov r12, 0x494D2597179F8A62
    xor r12, r8
    mov r13, 0x9237EFB9CEAAEC0C
    xor r13, r8
    mov r14, 0x2F2A56746CE62D78
    xor r14, r8
    mov r15, 0x84853BF7B62CE54E
    xor r15, r8
    and ebx, 0x3FFFFF
    shl rbx, 6
    add rbx, rdi
    prefetchnta byte ptr [rbx]
END_TEMPLATE(randomx_sshash_init)

# The cache line at rbx into the item registers (31 bytes).
TEMPLATE(randomx_sshash_load)
    XOR_LINE rbx
END_TEMPLATE(randomx_sshash_load)
EXPECT(randomx_sshash_load_end - randomx_sshash_load, 31)

# The next cache line (17 bytes): rbx holds the selector. Mask (cache lines - 1) at byte 3.
TEMPLATE(randomx_code_sshash_prefetch)
sshash_prefetch_mask:
    .byte 0x48, 0x81, 0xE3              # and rbx, cache lines - 1
    .long 0x003FFFFF
    shl rbx, 6
    add rbx, rdi
    prefetchnta byte ptr [rbx]
END_TEMPLATE(randomx_code_sshash_prefetch)
EXPECT(randomx_code_sshash_prefetch_end - randomx_code_sshash_prefetch, 17)
EXPECT(sshash_prefetch_mask + 3 - randomx_code_sshash_prefetch, 3)

# ---------------------------------------------------------------------------------------------
# floor(2^(64 + b) / d), b the highest set bit of d; d neither 0 nor a power of two, so the
# quotient fits in 64 bits. Called by the compiler (System V: d in rdi).
# ---------------------------------------------------------------------------------------------
    .text
TEMPLATE(randomx_reciprocal_fast)
    bsr rcx, rdi
    mov edx, 1
    shl rdx, cl
    xor eax, eax
    div rdi
    ret
END_TEMPLATE(randomx_reciprocal_fast)
    .type randomx_reciprocal_fast, @function

    .section .note.GNU-stack, "", @progbits
