// Translation of RandomX programs into GCN machine code, and the register file each program
// starts from. One work item in 32 translates one hash.

#ifndef GCN_VERSION
#define GCN_VERSION 14
#endif

#define INTERMEDIATE_PROGRAM_SIZE (RANDOMX_PROGRAM_SIZE * 16)
#define COMPILED_PROGRAM_SIZE 10048
#define COMPILED_PROGRAM_WORDS (COMPILED_PROGRAM_SIZE / 4)

// A value in [1, 2^32): exponent from the word's top five bits, the low 52 bits as fraction.
ulong rx_small_positive_float(ulong word)
{
	const ulong exponent = ((word >> 59) + 1023) & 0x7FF;
	return (exponent << 52) | (word & ((1UL << 52) - 1));
}

// Exponent mask of the group e: fraction bits 0-21, exponent 0b11 then the word's top four bits.
ulong rx_float_mask(ulong word)
{
	return (word & ((1UL << 22) - 1)) | 0x3000000000000000UL | ((word >> 60) << 56);
}

// Register file set-up: r zero, a from configuration words 0-7, and in the bytes of the group e
// (which the run loads from memory anyway) the program's memory and selector values.
void rx_init_registers(__global const ulong* config, __global ulong* regs)
{
	for (int i = 0; i < 8; ++i)
		regs[i] = 0;
	for (int i = 0; i < 8; ++i)
		regs[24 + i] = rx_small_positive_float(config[i]);

	__global uint* e = (__global uint*)(regs + 16);
	const ulong selector = config[12];
	e[0] = (uint)(config[8] & RANDOMX_CACHE_LINE_ALIGN_MASK); // ma
	e[1] = (uint)config[10];                                  // mx
	e[2] = 0 + (uint)(selector & 1);
	e[3] = 2 + (uint)((selector >> 1) & 1);
	e[4] = 4 + (uint)((selector >> 2) & 1);
	e[5] = 6 + (uint)((selector >> 3) & 1);
	e[6] = (uint)((config[13] % (RANDOMX_DATASET_EXTRA_ITEMS + 1)) * RANDOMX_DATASET_ITEM_SIZE);
	e[7] = 0;
	regs[20] = rx_float_mask(config[14]);
	regs[21] = rx_float_mask(config[15]);
	regs[22] = 0;
	regs[23] = 0;
}

// ---- GCN machine code -------------------------------------------------------------------
// The generated code is one iteration of the program loop for lane 0 of the wavefront; randomx_run
// calls it once per iteration and it returns through s[14:15]. Register conventions are those of
// randomx_run's assembly text.

#define V_R(k) (2 * (k))        // r0-r7, two words each
#define V_F(k) (16 + 4 * (k))   // f0-f3: low double, then high double
#define V_E(k) (32 + 4 * (k))
#define V_A(k) (48 + 4 * (k))
#define V_T 64                  // scratch v[64:79]; helpers take v[64:67] and answer in v[68:69]
#define V_ADDR 80               // address offset (and v81 with it on older devices)
#define V_DIV 82                // converted divisors v[82:85], kept across helper calls

#define S_DATASET 0
#define S_SCRATCHPAD 2
#define S_SP0 4
#define S_SP1 5
#define S_MA 6
#define S_MX 7
#define S_EMASK_LO 8
#define S_EMASK_HI 10
#define S_FPRC 12
#define S_RETURN 14
#define S_TMP 16
#define S_FPRC_DEVICE 18
#define S_HELPER_MULH 20
#define S_HELPER_SMULH 22
#define S_HELPER_FDIV 24
#define S_HELPER_FSQRT 26
#define S_HELPER_RETURN 28

// Source operand numbers.
#define SRC_V(n) (256 + (n))
#define SRC_INT(k) (128 + (k))
#define SRC_LIT 255

#define VOP2_AND 19
#define VOP2_OR 20
#define VOP2_XOR 21
#define VOP2_ADD_CO 25
#define VOP2_SUB_CO 26
#define VOP2_SUBREV_CO 27
#define VOP2_ADDC_CO 28
#define VOP2_SUBB_CO 29
#define VOP2_SUBBREV_CO 30
#define VOP1_MOV 1
#define VOP1_READFIRSTLANE 2
#define VOP1_CVT_F64_I32 4
#define VOPC_CMP_EQ_U32 0xCA
#define VOP3_ADD_F64 0x280
#define VOP3_MUL_F64 0x281
#define VOP3_MUL_LO_U32 0x285
#define VOP3_MUL_HI_U32 0x286
#define VOP3_LSHLREV_B64 0x28F
#define VOP3_LSHRREV_B64 0x290
#define VOP3_ALIGNBIT_B32 0x1CE
#define SOP1_MOV_B32 0
#define SOP1_SETPC_B64 29
#define SOP1_SWAPPC_B64 30
#define SOP2_AND_B32 12
#define SOP2_XOR_B32 16
#define SOP2_LSHL_B32 28
#define SOP2_LSHR_B32 30
#define SOPK_SETREG_B32 18
#define SOPP_WAITCNT 12
#define SOPP_CBRANCH_VCCNZ 7
#define MEM_LOAD_X2 21
#define MEM_LOAD_X4 23
#define MEM_STORE_X2 29
#define MEM_STORE_X4 31

typedef struct {
	__global uint* code;
	uint pos;
} gcn_code;

void gcn_word(gcn_code* c, uint w)
{
	if (c->pos < COMPILED_PROGRAM_WORDS)
		c->code[c->pos] = w;
	++c->pos;
}

void gcn_vop2(gcn_code* c, uint op, uint vdst, uint src0, uint vsrc1)
{
	gcn_word(c, (op << 25) | (vdst << 17) | (vsrc1 << 9) | src0);
}

// The inline operand of a constant (0 to 64, -16 to -1), or SRC_LIT when it needs a literal word.
uint gcn_inline(uint value)
{
	if (value <= 64)
		return SRC_INT(value);
	if (value >= 0xFFFFFFF0u)
		return 193 + (0xFFFFFFFFu - value);
	return SRC_LIT;
}

void gcn_vop2_lit(gcn_code* c, uint op, uint vdst, uint literal, uint vsrc1)
{
	const uint src0 = gcn_inline(literal);
	gcn_vop2(c, op, vdst, src0, vsrc1);
	if (src0 == SRC_LIT)
		gcn_word(c, literal);
}

void gcn_vop1(gcn_code* c, uint op, uint vdst, uint src0)
{
	gcn_word(c, 0x7E000000u | (vdst << 17) | (op << 9) | src0);
}

void gcn_mov_lit(gcn_code* c, uint vdst, uint literal)
{
	const uint src0 = gcn_inline(literal);
	gcn_vop1(c, VOP1_MOV, vdst, src0);
	if (src0 == SRC_LIT)
		gcn_word(c, literal);
}

void gcn_vopc(gcn_code* c, uint op, uint src0, uint vsrc1)
{
	gcn_word(c, 0x7C000000u | (op << 17) | (vsrc1 << 9) | src0);
}

// neg: bit 0 negates src0, bit 1 src1, bit 2 src2.
void gcn_vop3(gcn_code* c, uint op, uint vdst, uint src0, uint src1, uint src2, uint neg)
{
	gcn_word(c, 0xD0000000u | (op << 16) | vdst);
	gcn_word(c, src0 | (src1 << 9) | (src2 << 18) | (neg << 29));
}

void gcn_sop1(gcn_code* c, uint op, uint sdst, uint ssrc0)
{
	gcn_word(c, 0xBE800000u | (sdst << 16) | (op << 8) | ssrc0);
}

void gcn_sop2(gcn_code* c, uint op, uint sdst, uint ssrc0, uint ssrc1)
{
	gcn_word(c, 0x80000000u | (op << 23) | (sdst << 16) | (ssrc1 << 8) | ssrc0);
}

void gcn_sopp(gcn_code* c, uint op, uint simm16)
{
	gcn_word(c, 0xBF800000u | (op << 16) | (simm16 & 0xFFFF));
}

void gcn_sopk(gcn_code* c, uint op, uint sdst, uint simm16)
{
	gcn_word(c, 0xB0000000u | (op << 23) | (sdst << 16) | (simm16 & 0xFFFF));
}

// A load or store between v[vdata...] and `base` + v_addr + offset. GFX9 adds a scalar base
// itself; the older devices take a 64-bit address in v[80:81], made by gcn_flat_address.
void gcn_mem(gcn_code* c, uint op, uint base, uint vdata, uint offset)
{
	const bool store = op >= MEM_STORE_X2;
#if GCN_VERSION >= 14
	gcn_word(c, 0xDC008000u | (op << 18) | (offset & 0x1FFF));
	gcn_word(c, V_ADDR | ((store ? vdata : 0) << 8) | (base << 16) | ((store ? 0 : vdata) << 24));
#else
	gcn_word(c, 0xDC000000u | (op << 18));
	gcn_word(c, V_ADDR | ((store ? vdata : 0) << 8) | ((store ? 0 : vdata) << 24));
#endif
}

void gcn_flat_address(gcn_code* c, uint base)
{
#if GCN_VERSION < 14
	gcn_vop2(c, VOP2_ADD_CO, V_ADDR, base, V_ADDR);
	gcn_vop1(c, VOP1_MOV, V_ADDR + 1, base + 1);
	gcn_vop2(c, VOP2_ADDC_CO, V_ADDR + 1, SRC_INT(0), V_ADDR + 1);
#endif
}

void gcn_flat_step(gcn_code* c, uint bytes)
{
#if GCN_VERSION < 14
	gcn_vop2(c, VOP2_ADD_CO, V_ADDR, SRC_INT(bytes), V_ADDR);
	gcn_vop2(c, VOP2_ADDC_CO, V_ADDR + 1, SRC_INT(0), V_ADDR + 1);
#endif
}

// 64 bytes between v[first:first+15] and base + v_addr.
void gcn_line(gcn_code* c, uint op, uint base, uint first)
{
	gcn_flat_address(c, base);
	for (uint i = 0; i < 4; ++i) {
		if (i > 0)
			gcn_flat_step(c, 16);
		gcn_mem(c, op, base, first + 4 * i, 16 * i);
	}
}

void gcn_wait(gcn_code* c)
{
	gcn_sopp(c, SOPP_WAITCNT, 0);
}

void gcn_mov64(gcn_code* c, uint vdst, uint vsrc)
{
	gcn_vop1(c, VOP1_MOV, vdst, SRC_V(vsrc));
	gcn_vop1(c, VOP1_MOV, vdst + 1, SRC_V(vsrc + 1));
}

// v_addr := (v[reg] + imm) & mask, or imm & mask without a register.
void gcn_address(gcn_code* c, int reg, uint imm, uint mask)
{
	if (reg >= 0) {
		gcn_vop2_lit(c, VOP2_ADD_CO, V_ADDR, imm, reg);
		gcn_vop2_lit(c, VOP2_AND, V_ADDR, mask, V_ADDR);
	} else {
		gcn_mov_lit(c, V_ADDR, imm & mask);
	}
}

// v[vdst:vdst+1] := 8 scratchpad bytes at v_addr.
void gcn_load_scratchpad(gcn_code* c, uint vdst)
{
	gcn_flat_address(c, S_SCRATCHPAD);
	gcn_mem(c, MEM_LOAD_X2, S_SCRATCHPAD, vdst, 0);
	gcn_wait(c);
}

// d := d * s (low 64 bits); s must not be d.
void gcn_mul64(gcn_code* c, uint d, uint s)
{
	gcn_vop3(c, VOP3_MUL_LO_U32, V_T + 8, SRC_V(d), SRC_V(s + 1), 0, 0);
	gcn_vop3(c, VOP3_MUL_LO_U32, V_T + 9, SRC_V(d + 1), SRC_V(s), 0, 0);
	gcn_vop3(c, VOP3_MUL_HI_U32, V_T + 10, SRC_V(d), SRC_V(s), 0, 0);
	gcn_vop3(c, VOP3_MUL_LO_U32, d, SRC_V(d), SRC_V(s), 0, 0);
	gcn_vop2(c, VOP2_ADD_CO, V_T + 8, SRC_V(V_T + 8), V_T + 9);
	gcn_vop2(c, VOP2_ADD_CO, d + 1, SRC_V(V_T + 8), V_T + 10);
}

// d := d + s, 64 bits.
void gcn_add64(gcn_code* c, uint d, uint s)
{
	gcn_vop2(c, VOP2_ADD_CO, d, SRC_V(s), d);
	gcn_vop2(c, VOP2_ADDC_CO, d + 1, SRC_V(s + 1), d + 1);
}

// d := d + sign-extended imm.
void gcn_add_imm64(gcn_code* c, uint d, uint imm)
{
	gcn_vop2_lit(c, VOP2_ADD_CO, d, imm, d);
	gcn_vop2(c, VOP2_ADDC_CO, d + 1, (imm & 0x80000000u) ? 193 : SRC_INT(0), d + 1);
}

void gcn_call(gcn_code* c, uint helper)
{
	gcn_sop1(c, SOP1_SWAPPC_B64, S_HELPER_RETURN, helper);
}

// The double pair at v[f] takes the two signed 32-bit words at v[w], v[w+1].
void gcn_convert_pair(gcn_code* c, uint f, uint w)
{
	gcn_vop1(c, VOP1_CVT_F64_I32, f, SRC_V(w));
	gcn_vop1(c, VOP1_CVT_F64_I32, f + 2, SRC_V(w + 1));
}

// Keeps the low 56 bits of each double of the pair at v[f] and sets the exponent masks.
void gcn_mask_exponents(gcn_code* c, uint f)
{
	for (uint h = 0; h < 2; ++h) {
		const uint v = f + 2 * h;
		gcn_vop2(c, VOP2_OR, v, S_EMASK_LO + 2 * h, v);
		gcn_vop2_lit(c, VOP2_AND, v + 1, 0x00FFFFFFu, v + 1);
		gcn_vop2(c, VOP2_OR, v + 1, S_EMASK_LO + 2 * h + 1, v + 1);
	}
}

// Low word of rotate-right(v[s:s+1], n) into v[dst], for a constant n.
void gcn_rotr_low(gcn_code* c, uint dst, uint s, uint n)
{
	n &= 63;
	if (n == 0)
		gcn_vop1(c, VOP1_MOV, dst, SRC_V(s));
	else if (n == 32)
		gcn_vop1(c, VOP1_MOV, dst, SRC_V(s + 1));
	else if (n < 32)
		gcn_vop3(c, VOP3_ALIGNBIT_B32, dst, SRC_V(s + 1), SRC_V(s), SRC_INT(n), 0);
	else
		gcn_vop3(c, VOP3_ALIGNBIT_B32, dst, SRC_V(s), SRC_V(s + 1), SRC_INT(n - 32), 0);
}

// v[d:d+1] rotated right by a constant.
void gcn_rotr_const(gcn_code* c, uint d, uint n)
{
	n &= 63;
	if (n >= 32) {
		gcn_vop1(c, VOP1_MOV, V_T + 8, SRC_V(d));
		gcn_vop1(c, VOP1_MOV, d, SRC_V(d + 1));
		gcn_vop1(c, VOP1_MOV, d + 1, SRC_V(V_T + 8));
		n -= 32;
	}
	if (n != 0) {
		gcn_vop3(c, VOP3_ALIGNBIT_B32, V_T + 8, SRC_V(d + 1), SRC_V(d), SRC_INT(n), 0);
		gcn_vop3(c, VOP3_ALIGNBIT_B32, d + 1, SRC_V(d), SRC_V(d + 1), SRC_INT(n), 0);
		gcn_vop1(c, VOP1_MOV, d, SRC_V(V_T + 8));
	}
}

// v[d:d+1] rotated by the low six bits of v[s], right or left.
void gcn_rotate_var(gcn_code* c, uint d, uint s, bool right)
{
	gcn_vop2(c, VOP2_AND, V_T + 10, SRC_INT(63), s);
	gcn_vop2(c, VOP2_SUB_CO, V_T + 11, SRC_INT(64), V_T + 10);
	gcn_vop3(c, right ? VOP3_LSHRREV_B64 : VOP3_LSHLREV_B64, V_T + 8, SRC_V(V_T + 10), SRC_V(d), 0, 0);
	gcn_vop3(c, right ? VOP3_LSHLREV_B64 : VOP3_LSHRREV_B64, V_T + 12, SRC_V(V_T + 11), SRC_V(d), 0, 0);
	gcn_vop2(c, VOP2_OR, d, SRC_V(V_T + 8), V_T + 12);
	gcn_vop2(c, VOP2_OR, d + 1, SRC_V(V_T + 9), V_T + 13);
}

ulong rx_reciprocal(uint divisor)
{
	const ulong p2exp63 = 1UL << 63;
	ulong quotient = p2exp63 / divisor;
	ulong remainder = p2exp63 % divisor;
	uint bsr = 0;
	for (uint bit = divisor; bit > 0; bit >>= 1)
		++bsr;
	for (uint shift = 0; shift < bsr; ++shift) {
		if (remainder >= divisor - remainder) {
			quotient = quotient * 2 + 1;
			remainder = remainder * 2 - divisor;
		} else {
			quotient = quotient * 2;
			remainder = remainder * 2;
		}
	}
	return quotient;
}

enum rx_kind {
	RX_IADD_RS, RX_IADD_M, RX_ISUB_R, RX_ISUB_M, RX_IMUL_R, RX_IMUL_M, RX_IMULH_R, RX_IMULH_M, RX_ISMULH_R,
	RX_ISMULH_M, RX_IMUL_RCP, RX_INEG_R, RX_IXOR_R, RX_IXOR_M, RX_IROR_R, RX_IROL_R, RX_ISWAP_R, RX_FSWAP_R,
	RX_FADD_R, RX_FADD_M, RX_FSUB_R, RX_FSUB_M, RX_FSCAL_R, RX_FMUL_R, RX_FDIV_M, RX_FSQRT_R, RX_CBRANCH,
	RX_CFROUND, RX_ISTORE, RX_NOP
};

__constant uchar rx_frequencies[30] = {
	RANDOMX_FREQ_IADD_RS, RANDOMX_FREQ_IADD_M, RANDOMX_FREQ_ISUB_R, RANDOMX_FREQ_ISUB_M, RANDOMX_FREQ_IMUL_R,
	RANDOMX_FREQ_IMUL_M, RANDOMX_FREQ_IMULH_R, RANDOMX_FREQ_IMULH_M, RANDOMX_FREQ_ISMULH_R, RANDOMX_FREQ_ISMULH_M,
	RANDOMX_FREQ_IMUL_RCP, RANDOMX_FREQ_INEG_R, RANDOMX_FREQ_IXOR_R, RANDOMX_FREQ_IXOR_M, RANDOMX_FREQ_IROR_R,
	RANDOMX_FREQ_IROL_R, RANDOMX_FREQ_ISWAP_R, RANDOMX_FREQ_FSWAP_R, RANDOMX_FREQ_FADD_R, RANDOMX_FREQ_FADD_M,
	RANDOMX_FREQ_FSUB_R, RANDOMX_FREQ_FSUB_M, RANDOMX_FREQ_FSCAL_R, RANDOMX_FREQ_FMUL_R, RANDOMX_FREQ_FDIV_M,
	RANDOMX_FREQ_FSQRT_R, RANDOMX_FREQ_CBRANCH, RANDOMX_FREQ_CFROUND, RANDOMX_FREQ_ISTORE, RANDOMX_FREQ_NOP
};

uint rx_kind_of(uint opcode)
{
	uint ceiling = 0;
	for (uint k = 0; k < 30; ++k) {
		ceiling += rx_frequencies[k];
		if (opcode < ceiling)
			return k;
	}
	return RX_NOP;
}

#define RX_L1_MASK (RANDOMX_SCRATCHPAD_L1 - 8)
#define RX_L2_MASK (RANDOMX_SCRATCHPAD_L2 - 8)
#define RX_L3_MASK (RANDOMX_SCRATCHPAD_L3 - 8)
#define RX_L3_MASK64 (RANDOMX_SCRATCHPAD_L3 - 64)

// One RandomX instruction; `usage` holds, per integer register, the last instruction that wrote it.
void rx_compile_instruction(gcn_code* c, ulong word, int i, int* usage, __global uint2* labels)
{
	const uint opcode = word & 0xFF;
	const uint dst = (word >> 8) & 7;
	const uint src = (word >> 16) & 7;
	const uint mod = (word >> 24) & 0xFF;
	const uint imm = (uint)(word >> 32);
	const uint level = (mod & 3) ? RX_L1_MASK : RX_L2_MASK;
	const uint d = V_R(dst);
	const uint s = V_R(src);
	const uint kind = rx_kind_of(opcode);
	bool writes = kind <= RX_ISWAP_R;

	switch (kind) {
	case RX_IADD_RS: {
		const uint shift = (mod >> 2) & 3;
		if (shift != 0) {
			gcn_vop3(c, VOP3_LSHLREV_B64, V_T + 8, SRC_INT(shift), SRC_V(s), 0, 0);
			gcn_add64(c, d, V_T + 8);
		} else {
			gcn_add64(c, d, s);
		}
		if (dst == 5)
			gcn_add_imm64(c, d, imm);
		break;
	}
	case RX_IADD_M:
	case RX_ISUB_M:
	case RX_IMUL_M:
	case RX_IXOR_M:
	case RX_IMULH_M:
	case RX_ISMULH_M: {
		const bool helper = kind == RX_IMULH_M || kind == RX_ISMULH_M;
		const uint t = helper ? V_T + 2 : V_T + 6;
		gcn_address(c, src != dst ? (int)s : -1, imm, src != dst ? level : RX_L3_MASK);
		gcn_load_scratchpad(c, t);
		if (kind == RX_IADD_M) {
			gcn_add64(c, d, t);
		} else if (kind == RX_ISUB_M) {
			gcn_vop2(c, VOP2_SUBREV_CO, d, SRC_V(t), d);
			gcn_vop2(c, VOP2_SUBBREV_CO, d + 1, SRC_V(t + 1), d + 1);
		} else if (kind == RX_IMUL_M) {
			gcn_mul64(c, d, t);
		} else if (kind == RX_IXOR_M) {
			gcn_vop2(c, VOP2_XOR, d, SRC_V(t), d);
			gcn_vop2(c, VOP2_XOR, d + 1, SRC_V(t + 1), d + 1);
		} else {
			gcn_mov64(c, V_T, d);
			gcn_call(c, kind == RX_IMULH_M ? S_HELPER_MULH : S_HELPER_SMULH);
			gcn_mov64(c, d, V_T + 4);
		}
		break;
	}
	case RX_ISUB_R:
		if (src != dst) {
			gcn_vop2(c, VOP2_SUBREV_CO, d, SRC_V(s), d);
			gcn_vop2(c, VOP2_SUBBREV_CO, d + 1, SRC_V(s + 1), d + 1);
		} else {
			gcn_vop2_lit(c, VOP2_SUBREV_CO, d, imm, d);
			gcn_vop2(c, VOP2_SUBBREV_CO, d + 1, (imm & 0x80000000u) ? 193 : SRC_INT(0), d + 1);
		}
		break;
	case RX_IMUL_R:
		if (src != dst) {
			gcn_mul64(c, d, s);
		} else {
			gcn_mov_lit(c, V_T + 6, imm);
			gcn_mov_lit(c, V_T + 7, (imm & 0x80000000u) ? 0xFFFFFFFFu : 0);
			gcn_mul64(c, d, V_T + 6);
		}
		break;
	case RX_IMUL_RCP:
		if (imm == 0 || (imm & (imm - 1)) == 0) {
			writes = false;
		} else {
			const ulong r = rx_reciprocal(imm);
			gcn_mov_lit(c, V_T + 6, (uint)r);
			gcn_mov_lit(c, V_T + 7, (uint)(r >> 32));
			gcn_mul64(c, d, V_T + 6);
		}
		break;
	case RX_IMULH_R:
	case RX_ISMULH_R:
		gcn_mov64(c, V_T, d);
		gcn_mov64(c, V_T + 2, s);
		gcn_call(c, kind == RX_IMULH_R ? S_HELPER_MULH : S_HELPER_SMULH);
		gcn_mov64(c, d, V_T + 4);
		break;
	case RX_INEG_R:
		gcn_vop2(c, VOP2_SUB_CO, d, SRC_INT(0), d);
		gcn_vop2(c, VOP2_SUBB_CO, d + 1, SRC_INT(0), d + 1);
		break;
	case RX_IXOR_R:
		if (src != dst) {
			gcn_vop2(c, VOP2_XOR, d, SRC_V(s), d);
			gcn_vop2(c, VOP2_XOR, d + 1, SRC_V(s + 1), d + 1);
		} else {
			gcn_vop2_lit(c, VOP2_XOR, d, imm, d);
			if (imm & 0x80000000u)
				gcn_vop2(c, VOP2_XOR, d + 1, 193, d + 1);
		}
		break;
	case RX_IROR_R:
	case RX_IROL_R:
		if (src != dst)
			gcn_rotate_var(c, d, s, kind == RX_IROR_R);
		else
			gcn_rotr_const(c, d, kind == RX_IROR_R ? imm : 64 - (imm & 63));
		break;
	case RX_ISWAP_R:
		if (src != dst) {
			gcn_mov64(c, V_T + 8, d);
			gcn_mov64(c, d, s);
			gcn_mov64(c, s, V_T + 8);
			usage[src] = i;
		} else {
			writes = false;
		}
		break;
	case RX_FSWAP_R: {
		const uint f = dst < 4 ? V_F(dst) : V_E(dst - 4);
		gcn_mov64(c, V_T + 8, f);
		gcn_mov64(c, f, f + 2);
		gcn_mov64(c, f + 2, V_T + 8);
		break;
	}
	case RX_FADD_R:
	case RX_FSUB_R: {
		const uint neg = kind == RX_FSUB_R ? 2 : 0;
		const uint f = V_F(dst & 3);
		const uint a = V_A(src & 3);
		gcn_vop3(c, VOP3_ADD_F64, f, SRC_V(f), SRC_V(a), 0, neg);
		gcn_vop3(c, VOP3_ADD_F64, f + 2, SRC_V(f + 2), SRC_V(a + 2), 0, neg);
		break;
	}
	case RX_FADD_M:
	case RX_FSUB_M:
	case RX_FDIV_M: {
		gcn_address(c, (int)s, imm, level);
		gcn_load_scratchpad(c, V_T + 6);
		gcn_convert_pair(c, V_DIV, V_T + 6);
		if (kind == RX_FDIV_M) {
			const uint e = V_E(dst & 3);
			gcn_mask_exponents(c, V_DIV);
			for (uint h = 0; h < 2; ++h) {
				gcn_mov64(c, V_T, e + 2 * h);
				gcn_mov64(c, V_T + 2, V_DIV + 2 * h);
				gcn_call(c, S_HELPER_FDIV);
				gcn_mov64(c, e + 2 * h, V_T + 4);
			}
		} else {
			const uint neg = kind == RX_FSUB_M ? 2 : 0;
			const uint f = V_F(dst & 3);
			gcn_vop3(c, VOP3_ADD_F64, f, SRC_V(f), SRC_V(V_DIV), 0, neg);
			gcn_vop3(c, VOP3_ADD_F64, f + 2, SRC_V(f + 2), SRC_V(V_DIV + 2), 0, neg);
		}
		break;
	}
	case RX_FSCAL_R: {
		const uint f = V_F(dst & 3);
		gcn_vop2_lit(c, VOP2_XOR, f + 1, 0x80F00000u, f + 1);
		gcn_vop2_lit(c, VOP2_XOR, f + 3, 0x80F00000u, f + 3);
		break;
	}
	case RX_FMUL_R: {
		const uint e = V_E(dst & 3);
		const uint a = V_A(src & 3);
		gcn_vop3(c, VOP3_MUL_F64, e, SRC_V(e), SRC_V(a), 0, 0);
		gcn_vop3(c, VOP3_MUL_F64, e + 2, SRC_V(e + 2), SRC_V(a + 2), 0, 0);
		break;
	}
	case RX_FSQRT_R: {
		const uint e = V_E(dst & 3);
		for (uint h = 0; h < 2; ++h) {
			gcn_mov64(c, V_T, e + 2 * h);
			gcn_call(c, S_HELPER_FSQRT);
			gcn_mov64(c, e + 2 * h, V_T + 4);
		}
		break;
	}
	case RX_CBRANCH: {
		const int target = usage[dst] + 1;
		const uint shift = (mod >> 4) + RANDOMX_JUMP_OFFSET;
		uint cimm = imm | (1u << shift);
		cimm &= ~(1u << (shift - 1));
		gcn_add_imm64(c, d, cimm);
		gcn_vop2_lit(c, VOP2_AND, V_T + 8, ((1u << RANDOMX_JUMP_BITS) - 1) << shift, d);
		gcn_vopc(c, VOPC_CMP_EQ_U32, SRC_INT(0), V_T + 8);
		const int offset = (int)labels[target].x - (int)(c->pos + 1);
		gcn_sopp(c, SOPP_CBRANCH_VCCNZ, (uint)offset);
		for (int k = 0; k < 8; ++k)
			usage[k] = i;
		break;
	}
	case RX_CFROUND:
		gcn_rotr_low(c, V_T + 8, s, imm);
		gcn_vop1(c, VOP1_READFIRSTLANE, S_TMP, SRC_V(V_T + 8));
		gcn_sop2(c, SOP2_AND_B32, S_FPRC, S_TMP, SRC_INT(3));
		// Rounding mode numbers: RandomX 0 nearest, 1 down, 2 up, 3 zero; the device swaps 1 and 2.
		gcn_sop2(c, SOP2_LSHL_B32, S_TMP, S_FPRC, SRC_INT(1));
		gcn_sop2(c, SOP2_LSHR_B32, S_FPRC_DEVICE, SRC_LIT, S_TMP);
		gcn_word(c, 0xD8);
		gcn_sop2(c, SOP2_AND_B32, S_FPRC_DEVICE, S_FPRC_DEVICE, SRC_INT(3));
		gcn_sopk(c, SOPK_SETREG_B32, S_FPRC_DEVICE, 1 | (2 << 6) | (1 << 11));
		break;
	case RX_ISTORE:
		gcn_address(c, (int)d, imm, (mod >> 4) >= 14 ? RX_L3_MASK : level);
		gcn_flat_address(c, S_SCRATCHPAD);
		gcn_mem(c, MEM_STORE_X2, S_SCRATCHPAD, s, 0);
		gcn_wait(c);
		break;
	default:
		break;
	}
	if (writes)
		usage[dst] = i;
}

// Start of an iteration: mix the scratchpad addresses, read r from spAddr0, f and e from spAddr1.
void rx_compile_prologue(gcn_code* c, __global const ulong* config)
{
	const ulong selector = config[12];
	const uint rr0 = V_R(selector & 1);
	const uint rr1 = V_R(2 + ((selector >> 1) & 1));
	gcn_vop2(c, VOP2_XOR, V_T + 8, SRC_V(rr0), rr1);
	gcn_vop2(c, VOP2_XOR, V_T + 9, SRC_V(rr0 + 1), rr1 + 1);
	gcn_vop1(c, VOP1_READFIRSTLANE, S_TMP, SRC_V(V_T + 8));
	gcn_vop1(c, VOP1_READFIRSTLANE, S_TMP + 1, SRC_V(V_T + 9));
	gcn_sop2(c, SOP2_XOR_B32, S_SP0, S_SP0, S_TMP);
	gcn_sop2(c, SOP2_XOR_B32, S_SP1, S_SP1, S_TMP + 1);
	gcn_sop2(c, SOP2_AND_B32, S_SP0, S_SP0, SRC_LIT);
	gcn_word(c, RX_L3_MASK64);
	gcn_sop2(c, SOP2_AND_B32, S_SP1, S_SP1, SRC_LIT);
	gcn_word(c, RX_L3_MASK64);

	gcn_vop1(c, VOP1_MOV, V_ADDR, S_SP0);
	gcn_line(c, MEM_LOAD_X4, S_SCRATCHPAD, V_T);
	gcn_wait(c);
	for (uint k = 0; k < 16; ++k)
		gcn_vop2(c, VOP2_XOR, k, SRC_V(V_T + k), k);

	gcn_vop1(c, VOP1_MOV, V_ADDR, S_SP1);
	gcn_line(c, MEM_LOAD_X4, S_SCRATCHPAD, V_T);
	gcn_wait(c);
	for (uint k = 0; k < 4; ++k) {
		gcn_convert_pair(c, V_F(k), V_T + 2 * k);
		gcn_convert_pair(c, V_E(k), V_T + 8 + 2 * k);
		gcn_mask_exponents(c, V_E(k));
	}
}

// End of an iteration: dataset item into r, r and f ^ e out to the scratchpad, return.
void rx_compile_epilogue(gcn_code* c, __global const ulong* config)
{
	const ulong selector = config[12];
	const uint rr2 = V_R(4 + ((selector >> 2) & 1));
	const uint rr3 = V_R(6 + ((selector >> 3) & 1));
	gcn_vop2(c, VOP2_XOR, V_T + 8, SRC_V(rr2), rr3);
	gcn_vop1(c, VOP1_READFIRSTLANE, S_TMP, SRC_V(V_T + 8));
	gcn_sop2(c, SOP2_XOR_B32, S_MX, S_MX, S_TMP);
	gcn_sop2(c, SOP2_AND_B32, S_MX, S_MX, SRC_LIT);
	gcn_word(c, RANDOMX_CACHE_LINE_ALIGN_MASK);

	gcn_vop1(c, VOP1_MOV, V_ADDR, S_MA);
	gcn_line(c, MEM_LOAD_X4, S_DATASET, V_T);
	gcn_wait(c);
	for (uint k = 0; k < 16; ++k)
		gcn_vop2(c, VOP2_XOR, k, SRC_V(V_T + k), k);
	gcn_sop1(c, SOP1_MOV_B32, S_TMP, S_MA);
	gcn_sop1(c, SOP1_MOV_B32, S_MA, S_MX);
	gcn_sop1(c, SOP1_MOV_B32, S_MX, S_TMP);

	gcn_vop1(c, VOP1_MOV, V_ADDR, S_SP1);
	gcn_line(c, MEM_STORE_X4, S_SCRATCHPAD, V_R(0));
	for (uint k = 0; k < 16; ++k)
		gcn_vop2(c, VOP2_XOR, 16 + k, SRC_V(32 + k), 16 + k);
	gcn_vop1(c, VOP1_MOV, V_ADDR, S_SP0);
	gcn_line(c, MEM_STORE_X4, S_SCRATCHPAD, V_F(0));
	gcn_sop1(c, SOP1_MOV_B32, S_SP0, SRC_INT(0));
	gcn_sop1(c, SOP1_MOV_B32, S_SP1, SRC_INT(0));
	gcn_wait(c);
	gcn_sop1(c, SOP1_SETPC_B64, 0, S_RETURN);
}

// The whole iteration; the code offset of each instruction goes into labels[i].x for the
// branches. A program too long for its buffer becomes a bare return: its hashes are wrong, and
// the processor check of every reported nonce drops them.
uint rx_compile_program(__global const ulong* config, __global uint2* labels, __global uint* code)
{
	gcn_code c;
	c.code = code;
	c.pos = 0;
	int usage[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };

	rx_compile_prologue(&c, config);
	__global const ulong* instructions = config + 16;
	for (int i = 0; i < RANDOMX_PROGRAM_SIZE; ++i) {
		labels[i].x = c.pos;
		labels[i].y = 0;
		rx_compile_instruction(&c, instructions[i], i, usage, labels);
	}
	rx_compile_epilogue(&c, config);

	if (c.pos > COMPILED_PROGRAM_WORDS) {
		c.pos = 0;
		gcn_sop1(&c, SOP1_SETPC_B64, 0, S_RETURN);
	}
	return c.pos;
}

__attribute__((reqd_work_group_size(64, 1, 1)))
__kernel void randomx_jit(__global ulong* entropy, __global ulong* registers, __global uint2* intermediate_programs, __global uint* programs, uint batch_size, __global uint* rounding, uint iteration)
{
	const uint global_index = get_global_id(0);
	if ((global_index % 32) != 0)
		return;
	const uint idx = global_index / 32;
	if (idx >= batch_size)
		return;

	__global const ulong* config = entropy + (size_t)idx * (ENTROPY_SIZE / 8);
	__global ulong* regs = registers + (size_t)idx * (REGISTERS_SIZE / 8);
	rx_init_registers(config, regs);
	if (iteration == 0)
		rounding[idx] = 0;

	rx_compile_program(config, intermediate_programs + (size_t)idx * (INTERMEDIATE_PROGRAM_SIZE / 8),
		programs + (size_t)idx * COMPILED_PROGRAM_WORDS);
}
