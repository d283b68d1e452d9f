// Blake2b of 256 bytes per hash; the including text names the kernel and its digest length.
__kernel void blake2b_hash_registers_name(__global void* out, __global const void* in, uint inStrideBytes)
{
	const uint global_index = get_global_id(0);
	__global const ulong* p = (__global const ulong*)((__global const uchar*)in + (size_t)global_index * inStrideBytes);

	ulong h[8];
	blake2b_init(h, blake2b_hash_registers_out_len);

	ulong m[16];
	for (int i = 0; i < 16; ++i)
		m[i] = p[i];
	blake2b_compress(h, m, 128, false);
	for (int i = 0; i < 16; ++i)
		m[i] = p[i + 16];
	blake2b_compress(h, m, 256, true);

	__global ulong* q = (__global ulong*)out + (size_t)global_index * (blake2b_hash_registers_out_len / 8);
	for (int i = 0; i < blake2b_hash_registers_out_len / 8; ++i)
		q[i] = h[i];
}
