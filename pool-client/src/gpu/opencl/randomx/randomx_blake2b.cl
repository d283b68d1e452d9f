// Blake2b-512 without key: the initial hash of each nonce and the register-file hashes.

__constant ulong blake2b_IV[8] = {
	0x6a09e667f3bcc908UL, 0xbb67ae8584caa73bUL, 0x3c6ef372fe94f82bUL, 0xa54ff53a5f1d36f1UL,
	0x510e527fade682d1UL, 0x9b05688c2b3e6c1fUL, 0x1f83d9abfb41bd6bUL, 0x5be0cd19137e2179UL,
};

__constant uchar blake2b_sigma[12][16] = {
	{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
	{ 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
	{ 11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4 },
	{ 7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8 },
	{ 9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13 },
	{ 2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9 },
	{ 12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11 },
	{ 13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10 },
	{ 6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5 },
	{ 10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0 },
	{ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 },
	{ 14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3 },
};

#define BLAKE2B_G(r, i, a, b, c, d) \
	do { \
		a = a + b + m[blake2b_sigma[r][2 * i]]; \
		d = rotate(d ^ a, 32UL); \
		c = c + d; \
		b = rotate(b ^ c, 40UL); \
		a = a + b + m[blake2b_sigma[r][2 * i + 1]]; \
		d = rotate(d ^ a, 48UL); \
		c = c + d; \
		b = rotate(b ^ c, 1UL); \
	} while (0)

// One compression of the 128-byte block m; t is the byte count so far, last marks the final block.
void blake2b_compress(ulong h[8], const ulong m[16], ulong t, bool last)
{
	ulong v[16];
	for (int i = 0; i < 8; ++i) {
		v[i] = h[i];
		v[i + 8] = blake2b_IV[i];
	}
	v[12] ^= t;
	if (last)
		v[14] = ~v[14];

	for (int r = 0; r < 12; ++r) {
		BLAKE2B_G(r, 0, v[0], v[4], v[8], v[12]);
		BLAKE2B_G(r, 1, v[1], v[5], v[9], v[13]);
		BLAKE2B_G(r, 2, v[2], v[6], v[10], v[14]);
		BLAKE2B_G(r, 3, v[3], v[7], v[11], v[15]);
		BLAKE2B_G(r, 4, v[0], v[5], v[10], v[15]);
		BLAKE2B_G(r, 5, v[1], v[6], v[11], v[12]);
		BLAKE2B_G(r, 6, v[2], v[7], v[8], v[13]);
		BLAKE2B_G(r, 7, v[3], v[4], v[9], v[14]);
	}

	for (int i = 0; i < 8; ++i)
		h[i] ^= v[i] ^ v[i + 8];
}

// Parameter block of a hash of outLen bytes without key: digest length, fan-out 1, depth 1.
void blake2b_init(ulong h[8], uint outLen)
{
	for (int i = 0; i < 8; ++i)
		h[i] = blake2b_IV[i];
	h[0] ^= 0x01010000UL | outLen;
}

// The blob with nonce start_nonce + i, as one final block of blockTemplateSize bytes.
__kernel void blake2b_initial_hash(__global void* out, __global const void* blockTemplate, uint blockTemplateSize, uint start_nonce)
{
	const uint global_index = get_global_id(0);

	__global const ulong* p = (__global const ulong*)blockTemplate;
	ulong m[16];
	for (int i = 0; i < 16; ++i) {
		const uint first = i * 8;
		ulong w = p[i];
		if (first + 8 > blockTemplateSize)
			w = (first >= blockTemplateSize) ? 0 : (w & ((1UL << ((blockTemplateSize - first) * 8)) - 1));
		m[i] = w;
	}

	// The nonce takes bytes 39 to 42: the top byte of word 4 and the low three of word 5.
	const ulong nonce = start_nonce + global_index;
	m[4] = (m[4] & 0x00FFFFFFFFFFFFFFUL) | ((nonce & 0xFF) << 56);
	m[5] = (m[5] & 0xFFFFFFFFFF000000UL) | ((nonce >> 8) & 0xFFFFFF);

	ulong h[8];
	blake2b_init(h, 64);
	blake2b_compress(h, m, blockTemplateSize, true);

	__global ulong* q = (__global ulong*)out + (size_t)global_index * 8;
	for (int i = 0; i < 8; ++i)
		q[i] = h[i];
}

// The register file of each hash: 256 bytes, two blocks.
#define blake2b_hash_registers_name blake2b_hash_registers_32
#define blake2b_hash_registers_out_len 32
#include "blake2b_double_block.cl"
#undef blake2b_hash_registers_name
#undef blake2b_hash_registers_out_len

#define blake2b_hash_registers_name blake2b_hash_registers_64
#define blake2b_hash_registers_out_len 64
#include "blake2b_double_block.cl"
#undef blake2b_hash_registers_name
#undef blake2b_hash_registers_out_len
