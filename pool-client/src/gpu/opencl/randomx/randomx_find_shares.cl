// Hashes whose bytes 24 to 31 read below the target; the count at index 255 keeps growing past
// the 255 slots, the host clamps it.
__kernel void find_shares(__global const ulong* hashes, ulong target, uint start_nonce, __global uint* shares)
{
	const uint global_index = get_global_id(0);
	if (hashes[(size_t)global_index * 4 + 3] < target) {
		const uint idx = atomic_inc(shares + 0xFF);
		if (idx < 0xFF)
			shares[idx] = start_nonce + global_index;
	}
}
