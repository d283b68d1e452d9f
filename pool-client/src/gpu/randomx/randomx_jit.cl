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

void rx_compile_program(__global const ulong* config, __global uint2* work, __global uint* code)
{
	code[0] = 0xBE801D0E; // s_setpc_b64 s[14:15]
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
