// One AES generator kernel; the including text names it and sets its output size and stride,
// the unroll factor and the rounds per output block. Lane l of a hash runs column l of the
// generator: columns 0 and 2 decrypt, 1 and 3 encrypt.
__kernel void fillAes_name(__global void* state, __global void* out, uint batch_size, uint rx_version)
{
	__local uint T[2048];
	aes_fill_local_tables(T);

	const uint global_index = get_global_id(0);
	if (global_index >= batch_size * 4)
		return;

	const uint idx = global_index / 4;
	const uint sub = global_index % 4;
	const bool decrypt = (sub & 1) == 0;

	__global uint4* s_ptr = (__global uint4*)((__global uchar*)state + (size_t)idx * 64) + sub;
	uint4 s = *s_ptr;

#if num_rounds == 1
	const uint4 key = aes_key(AES_GEN1R_KEYS, sub);
#else
	// Columns 0 and 1 take keys 0-3, columns 2 and 3 keys 4-7; older versions had one set.
	__constant const uint* keys = (rx_version < 104) ? AES_GEN4R_KEYS_V103 : (AES_GEN4R_KEYS + ((sub >> 1) * 16));
	const uint4 key0 = aes_key(keys, 0);
	const uint4 key1 = aes_key(keys, 1);
	const uint4 key2 = aes_key(keys, 2);
	const uint4 key3 = aes_key(keys, 3);
#endif

	__global uint4* p = (__global uint4*)((__global uchar*)out + (size_t)idx * outputStride) + sub;
	#pragma unroll unroll_factor
	for (uint i = 0; i < outputSize / 64; ++i, p += 4) {
#if num_rounds == 1
		s = aes_round(T, s, key, decrypt);
#else
		s = aes_round(T, s, key0, decrypt);
		s = aes_round(T, s, key1, decrypt);
		s = aes_round(T, s, key2, decrypt);
		s = aes_round(T, s, key3, decrypt);
#endif
		*p = s;
	}
	*s_ptr = s;
}
