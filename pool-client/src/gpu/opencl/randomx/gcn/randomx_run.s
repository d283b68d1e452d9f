// randomx_run: runs the machine code randomx_jit made for each hash, one wavefront per hash,
// every iteration of one program. Built for GFX9 (defsym GFX9=1) and for the older GCN devices.
//
// Entry: s[0:1] kernel arguments, s2 work-group id (= hash index). Arguments at byte offsets:
// 0 dataset, 8 scratchpads, 16 registers, 24 rounding, 32 programs, 40 batch size, 44 packed
// sizes (log2 of L1, L2, L3 and the iteration count in five-bit fields from bit 0).
//
// What the generated code may rely on (lane 0 alone runs, exec = 1):
//   v[0:15] r0-r7, v[16:31] f0-f3, v[32:47] e0-e3, v[48:63] a0-a3 (each group: lo/hi doubles)
//   v[64:81] scratch
//   s[0:1] dataset + dataset offset, s[2:3] scratchpad, s4 spAddr0, s5 spAddr1, s6 ma, s7 mx,
//   s[8:9] e mask of the low halves, s[10:11] of the high halves, s12 rounding mode (RandomX
//   numbering), s18 the same in the device's numbering, s[14:15] return address,
//   s[16:17] scratch, s[20:21] mulh, s[22:23] smulh, s[24:25] fdiv, s[26:27] fsqrt,
//   s[28:29] helper return address.
// Helpers take v[64:65] and v[66:67], answer in v[68:69], may change v[64:79], s[16:17], vcc.

.text
.globl randomx_run
.p2align 8
randomx_run:
	s_load_dwordx4 s[40:43], s[0:1], 0x0
	s_load_dwordx4 s[44:47], s[0:1], 0x10
	s_load_dwordx4 s[48:51], s[0:1], 0x20
	s_waitcnt lgkmcnt(0)
	s_cmp_ge_u32 s2, s50
	s_cbranch_scc1 done
	s_mov_b64 exec, 1
	s_mov_b32 s52, s2

	// Scratchpad of the hash: scratchpads + hash * 2097216, a 64-bit product.
	s_mov_b32 s16, 0x200040
	v_mov_b32 v80, s52
	v_mul_lo_u32 v81, v80, s16
	v_mul_hi_u32 v82, v80, s16
	v_readfirstlane_b32 s16, v81
	v_readfirstlane_b32 s17, v82
	s_add_u32 s2, s42, s16
	s_addc_u32 s3, s43, s17

	// Register file, rounding word and program of the hash.
	s_lshl_b32 s16, s52, 8
	s_add_u32 s54, s44, s16
	s_addc_u32 s55, s45, 0
	s_lshl_b32 s16, s52, 2
	s_add_u32 s56, s46, s16
	s_addc_u32 s57, s47, 0
	s_mul_i32 s16, s52, 10048
	s_add_u32 s58, s48, s16
	s_addc_u32 s59, s49, 0

	// r0-r7, then the program's values in the bytes of the group e, then a0-a3.
	s_load_dwordx16 s[80:95], s[54:55], 0x0
	s_load_dwordx16 s[64:79], s[54:55], 0x80
	s_load_dword s12, s[56:57], 0x0
	s_waitcnt lgkmcnt(0)
	v_mov_b32 v0, s80
	v_mov_b32 v1, s81
	v_mov_b32 v2, s82
	v_mov_b32 v3, s83
	v_mov_b32 v4, s84
	v_mov_b32 v5, s85
	v_mov_b32 v6, s86
	v_mov_b32 v7, s87
	v_mov_b32 v8, s88
	v_mov_b32 v9, s89
	v_mov_b32 v10, s90
	v_mov_b32 v11, s91
	v_mov_b32 v12, s92
	v_mov_b32 v13, s93
	v_mov_b32 v14, s94
	v_mov_b32 v15, s95
	s_load_dwordx16 s[80:95], s[54:55], 0xc0
	s_waitcnt lgkmcnt(0)
	v_mov_b32 v48, s80
	v_mov_b32 v49, s81
	v_mov_b32 v50, s82
	v_mov_b32 v51, s83
	v_mov_b32 v52, s84
	v_mov_b32 v53, s85
	v_mov_b32 v54, s86
	v_mov_b32 v55, s87
	v_mov_b32 v56, s88
	v_mov_b32 v57, s89
	v_mov_b32 v58, s90
	v_mov_b32 v59, s91
	v_mov_b32 v60, s92
	v_mov_b32 v61, s93
	v_mov_b32 v62, s94
	v_mov_b32 v63, s95

	s_mov_b32 s6, s64
	s_mov_b32 s7, s65
	s_mov_b32 s5, s64
	s_mov_b32 s4, s65
	s_add_u32 s0, s40, s70
	s_addc_u32 s1, s41, 0
	s_mov_b64 s[8:9], s[72:73]
	s_mov_b64 s[10:11], s[74:75]

	// Rounding mode of the previous program; denormals kept for doubles.
	s_lshl_b32 s16, s12, 1
	s_lshr_b32 s18, 0xd8, s16
	s_and_b32 s18, s18, 3
	s_setreg_imm32_b32 hwreg(HW_REG_MODE, 4, 4), 0xf
	s_setreg_b32 hwreg(HW_REG_MODE, 2, 2), s18

	// Helper entry points.
	s_getpc_b64 s[20:21]
pc_base:
	s_mov_b64 s[22:23], s[20:21]
	s_mov_b64 s[24:25], s[20:21]
	s_mov_b64 s[26:27], s[20:21]
	s_add_u32 s20, s20, helper_mulh - pc_base
	s_addc_u32 s21, s21, 0
	s_add_u32 s22, s22, helper_smulh - pc_base
	s_addc_u32 s23, s23, 0
	s_add_u32 s24, s24, helper_fdiv - pc_base
	s_addc_u32 s25, s25, 0
	s_add_u32 s26, s26, helper_fsqrt - pc_base
	s_addc_u32 s27, s27, 0

	// Iterations: 2 to the power of bits 15-19 of the packed sizes.
	s_bfe_u32 s16, s51, 0x5000f
	s_lshl_b32 s13, 1, s16
iteration:
	s_swappc_b64 s[14:15], s[58:59]
	s_sub_u32 s13, s13, 1
	s_cmp_lg_u32 s13, 0
	s_cbranch_scc1 iteration

	// Final r, f and e into the register file, the rounding mode into its word.
	v_mov_b32 v80, 0
	v_mov_b32 v84, s12
.ifdef GFX9
	global_store_dwordx4 v80, v[0:3], s[54:55] offset:0
	global_store_dwordx4 v80, v[4:7], s[54:55] offset:16
	global_store_dwordx4 v80, v[8:11], s[54:55] offset:32
	global_store_dwordx4 v80, v[12:15], s[54:55] offset:48
	global_store_dwordx4 v80, v[16:19], s[54:55] offset:64
	global_store_dwordx4 v80, v[20:23], s[54:55] offset:80
	global_store_dwordx4 v80, v[24:27], s[54:55] offset:96
	global_store_dwordx4 v80, v[28:31], s[54:55] offset:112
	global_store_dwordx4 v80, v[32:35], s[54:55] offset:128
	global_store_dwordx4 v80, v[36:39], s[54:55] offset:144
	global_store_dwordx4 v80, v[40:43], s[54:55] offset:160
	global_store_dwordx4 v80, v[44:47], s[54:55] offset:176
	global_store_dword v80, v84, s[56:57]
.else
	v_mov_b32 v80, s54
	v_mov_b32 v81, s55
	flat_store_dwordx4 v[80:81], v[0:3]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[4:7]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[8:11]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[12:15]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[16:19]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[20:23]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[24:27]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[28:31]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[32:35]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[36:39]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[40:43]
	v_add_u32 v80, vcc, 16, v80
	v_addc_u32 v81, vcc, 0, v81, vcc
	flat_store_dwordx4 v[80:81], v[44:47]
	v_mov_b32 v80, s56
	v_mov_b32 v81, s57
	flat_store_dword v[80:81], v84
.endif
	s_waitcnt 0
done:
	s_endpgm

// High 64 bits of the unsigned product v[64:65] * v[66:67], without the return.
.macro MULH_BODY
	v_mul_hi_u32 v70, v64, v66
	v_mul_lo_u32 v71, v64, v67
	v_mul_hi_u32 v72, v64, v67
	v_mul_lo_u32 v73, v65, v66
	v_mul_hi_u32 v74, v65, v66
	v_mul_lo_u32 v68, v65, v67
	v_mul_hi_u32 v69, v65, v67
.ifdef GFX9
	v_add_co_u32 v70, vcc, v70, v71
	v_addc_co_u32 v72, vcc, v72, 0, vcc
	v_add_co_u32 v70, vcc, v70, v73
	v_addc_co_u32 v74, vcc, v74, 0, vcc
	v_add_co_u32 v68, vcc, v68, v72
	v_addc_co_u32 v69, vcc, v69, 0, vcc
	v_add_co_u32 v68, vcc, v68, v74
	v_addc_co_u32 v69, vcc, v69, 0, vcc
.else
	v_add_u32 v70, vcc, v70, v71
	v_addc_u32 v72, vcc, v72, 0, vcc
	v_add_u32 v70, vcc, v70, v73
	v_addc_u32 v74, vcc, v74, 0, vcc
	v_add_u32 v68, vcc, v68, v72
	v_addc_u32 v69, vcc, v69, 0, vcc
	v_add_u32 v68, vcc, v68, v74
	v_addc_u32 v69, vcc, v69, 0, vcc
.endif
.endm

helper_mulh:
	MULH_BODY
	s_setpc_b64 s[28:29]

// Signed: the unsigned high half less b when a < 0 and less a when b < 0.
helper_smulh:
	MULH_BODY
	v_ashrrev_i32 v70, 31, v65
	v_and_b32 v71, v70, v66
	v_and_b32 v72, v70, v67
	v_ashrrev_i32 v70, 31, v67
	v_and_b32 v73, v70, v64
	v_and_b32 v74, v70, v65
.ifdef GFX9
	v_sub_co_u32 v68, vcc, v68, v71
	v_subb_co_u32 v69, vcc, v69, v72, vcc
	v_sub_co_u32 v68, vcc, v68, v73
	v_subb_co_u32 v69, vcc, v69, v74, vcc
.else
	v_sub_u32 v68, vcc, v68, v71
	v_subb_u32 v69, vcc, v69, v72, vcc
	v_sub_u32 v68, vcc, v68, v73
	v_subb_u32 v69, vcc, v69, v74, vcc
.endif
	s_setpc_b64 s[28:29]

// v[64:65] / v[66:67], correctly rounded: the refinement runs to nearest, the last steps in
// the program's rounding mode.
helper_fdiv:
	s_setreg_imm32_b32 hwreg(HW_REG_MODE, 2, 2), 0
	v_div_scale_f64 v[70:71], s[16:17], v[66:67], v[66:67], v[64:65]
	v_rcp_f64 v[72:73], v[70:71]
	v_fma_f64 v[74:75], -v[70:71], v[72:73], 1.0
	v_fma_f64 v[72:73], v[72:73], v[74:75], v[72:73]
	v_fma_f64 v[74:75], -v[70:71], v[72:73], 1.0
	v_fma_f64 v[72:73], v[72:73], v[74:75], v[72:73]
	v_div_scale_f64 v[74:75], vcc, v[64:65], v[66:67], v[64:65]
	v_mul_f64 v[76:77], v[74:75], v[72:73]
	v_fma_f64 v[78:79], -v[70:71], v[76:77], v[74:75]
	s_setreg_b32 hwreg(HW_REG_MODE, 2, 2), s18
	v_div_fmas_f64 v[78:79], v[78:79], v[72:73], v[76:77]
	v_div_fixup_f64 v[68:69], v[78:79], v[66:67], v[64:65]
	s_setpc_b64 s[28:29]

// Square root of v[64:65] (positive and normal in every program), correctly rounded.
helper_fsqrt:
	s_setreg_imm32_b32 hwreg(HW_REG_MODE, 2, 2), 0
	v_rsq_f64 v[70:71], v[64:65]
	v_mul_f64 v[72:73], v[64:65], v[70:71]
	v_mul_f64 v[70:71], v[70:71], 0.5
	v_fma_f64 v[74:75], -v[70:71], v[72:73], 0.5
	v_fma_f64 v[72:73], v[72:73], v[74:75], v[72:73]
	v_fma_f64 v[70:71], v[70:71], v[74:75], v[70:71]
	v_fma_f64 v[74:75], -v[72:73], v[72:73], v[64:65]
	v_fma_f64 v[72:73], v[74:75], v[70:71], v[72:73]
	v_fma_f64 v[74:75], -v[72:73], v[72:73], v[64:65]
	s_setreg_b32 hwreg(HW_REG_MODE, 2, 2), s18
	v_fma_f64 v[68:69], v[74:75], v[70:71], v[72:73]
	s_setpc_b64 s[28:29]
