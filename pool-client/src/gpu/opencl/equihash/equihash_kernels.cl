// Equihash (200,9): Wagner's algorithm in nine collision rounds over 4,096-row hash tables, one
// work group per row. Hash bit 0 is the most significant bit of hash byte 0; the hash of input
// i is bytes 25 * (i % 2) .. +24 of BLAKE2b(header || LE32(i / 2)).
//
// Table r (r = 0..8) keeps, per entry, the hash bytes from TABLE_START(r) on (the bits before
// it are zero or given by the row), as little-endian 32-bit words behind the reference word.
// Row of table r: hash bits 20r .. 20r+11; bin within the row: bits 20r+12 .. 20r+19.

__constant ulong blake_iv[8] = {
    0x6a09e667f3bcc908UL, 0xbb67ae8584caa73bUL, 0x3c6ef372fe94f82bUL, 0xa54ff53a5f1d36f1UL,
    0x510e527fade682d1UL, 0x9b05688c2b3e6c1fUL, 0x1f83d9abfb41bd6bUL, 0x5be0cd19137e2179UL,
};

__constant uchar blake_sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4},
    {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13},
    {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11},
    {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5},
    {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
};

// First hash byte kept and number of 32-bit hash words per table.
#define TABLE_START(r) (((r) * COLLISION_BITS + NR_ROWS_LOG) / 8)
#define HASH_WORDS(r) ((25 - TABLE_START(r) + 3) / 4)
#define SLOT_LEN(r) ((r) < 6 ? SLOT_LEN_WIDE : (r) < 8 ? SLOT_LEN_MID : SLOT_LEN_NARROW)
#define MAX_HASH_WORDS 6

#define ROTR64(x, n) rotate((x), (ulong)(64 - (n)))

#define BLAKE_G(a, b, c, d, x, y) \
    do { \
        a = a + b + (x); \
        d = ROTR64(d ^ a, 32); \
        c = c + d; \
        b = ROTR64(b ^ c, 24); \
        a = a + b + (y); \
        d = ROTR64(d ^ a, 16); \
        c = c + d; \
        b = ROTR64(b ^ c, 63); \
    } while (0)

uint row_count(__global const uint *rc, uint row)
{
    return (rc[row / ROWS_PER_WORD] >> ((row % ROWS_PER_WORD) * ROW_COUNTER_BITS)) & ROW_COUNTER_MASK;
}

// Takes the next free slot of a row, or NO_SLOT when it is full. A full row gives its count
// back at once, so ten bits never overflow into the neighbouring row.
uint claim_slot(__global uint *rc, uint row)
{
    const uint shift = (row % ROWS_PER_WORD) * ROW_COUNTER_BITS;
    const uint old = atomic_add(rc + row / ROWS_PER_WORD, 1u << shift);
    if (((old >> shift) & ROW_COUNTER_MASK) >= NR_SLOTS) {
        atomic_sub(rc + row / ROWS_PER_WORD, 1u << shift);
        return NO_SLOT;
    }
    return (old >> shift) & ROW_COUNTER_MASK;
}

uint hash_byte(const uint *w, uint p)
{
    return (w[p >> 2] >> ((p & 3) * 8)) & 0xff;
}

// len (at most 16) bits from bit `bit` of the kept hash bytes, the earliest bit most significant.
uint hash_bits(const uint *w, uint bit, uint len)
{
    const uint p = bit >> 3;
    const uint v = (hash_byte(w, p) << 16) | (hash_byte(w, p + 1) << 8) | hash_byte(w, p + 2);
    return (v >> (24 - (bit & 7) - len)) & ((1u << len) - 1);
}

// Word i of the hash bytes moved `shift` bytes towards the start.
uint shifted_word(const uint *w, uint i, uint shift)
{
    const uint q = i + (shift >> 2), r = (shift & 3) * 8;
    return r == 0 ? w[q] : (w[q] >> r) | (w[q + 1] << (32 - r));
}

__global const uint *slot_at(__global const uchar *ht, uint slot_len, uint row, uint slot)
{
    return (__global const uint *)(ht + ((size_t)row * ROW_SLOTS + slot) * slot_len);
}

void load_hash(__global const uint *slot, uint words, uint *w)
{
    for (uint i = 0; i < MAX_HASH_WORDS + 1; ++i)
        w[i] = i < words ? slot[1 + i] : 0;
}

__kernel __attribute__((reqd_work_group_size(LOCAL_WORK_SIZE, 1, 1)))
void kernel_init_ht(uint device_thread, uint round, __global uint *rc, __global sols_t *sols,
                    __global potential_sols_t *potential)
{
    const uint gid = get_global_id(0);
    if (gid < ROW_COUNTER_WORDS)
        rc[gid] = 0;
    if (gid == 0) {
        sols->nr = 0;
        sols->likely_invalids = 0;
        for (uint i = 0; i < MAX_SOLS; ++i)
            sols->valid[i] = 0;
        potential->nr = 0;
    }
}

// One BLAKE2b evaluation per work item: the header's first block is the midstate; the last
// block holds header bytes 128..139 (zero here) and the 32-bit index, 144 bytes in all.
__kernel __attribute__((reqd_work_group_size(LOCAL_WORK_SIZE, 1, 1)))
void kernel_round0(uint device_thread, __global const ulong *midstate, __global uchar *ht, __global uint *rc)
{
    const uint g = get_global_id(0);
    ulong m[16];
    for (uint i = 0; i < 16; ++i)
        m[i] = 0;
    m[1] = (ulong)g << 32;
    ulong v[16];
    for (uint i = 0; i < 8; ++i) {
        v[i] = midstate[i];
        v[i + 8] = blake_iv[i];
    }
    v[12] ^= 144;
    v[14] = ~v[14];
    for (uint r = 0; r < 12; ++r) {
        __constant const uchar *s = blake_sigma[r];
        BLAKE_G(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
        BLAKE_G(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
        BLAKE_G(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
        BLAKE_G(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
        BLAKE_G(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
        BLAKE_G(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
        BLAKE_G(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
        BLAKE_G(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
    }
    uint digest[14];
    for (uint i = 0; i < 7; ++i) {
        const ulong h = midstate[i] ^ v[i] ^ v[i + 8];
        digest[2 * i] = (uint)h;
        digest[2 * i + 1] = (uint)(h >> 32);
    }
    for (uint which = 0; which < 2; ++which) {
        const uint o = which * 25; // PARAM_N / 8 bytes per hash
        const uint row = (hash_byte(digest, o) << 4) | (hash_byte(digest, o + 1) >> 4);
        const uint slot = claim_slot(rc, row);
        if (slot == NO_SLOT)
            continue;
        __global uint *d = (__global uint *)(ht + ((size_t)row * ROW_SLOTS + slot) * SLOT_LEN(0));
        d[0] = 2 * g + which;
        for (uint i = 0; i < HASH_WORDS(0); ++i) {
            const uint p = o + TABLE_START(0) + 4 * i;
            d[1 + i] = hash_byte(digest, p) | (hash_byte(digest, p + 1) << 8) |
                       (hash_byte(digest, p + 2) << 16) | (hash_byte(digest, p + 3) << 24);
        }
    }
}

// Collision round r: pairs of table r-1 entries in one row whose bin bits agree; their XOR goes
// to the row of its next 12 bits in table r. Entries with an all-zero XOR would only lead to
// repeated indices and are dropped.
void collide(uint r, __global const uchar *src, __global uchar *dst, __global const uint *rc_src,
             __global uint *rc_dst, __local uint *heads, __local uint *next)
{
    const uint row = get_group_id(0), lid = get_local_id(0);
    const uint src_len = SLOT_LEN(r - 1), dst_len = SLOT_LEN(r);
    const uint src_words = HASH_WORDS(r - 1), dst_words = HASH_WORDS(r);
    const uint start_bit = TABLE_START(r - 1) * 8;
    const uint bin_bit = (r - 1) * COLLISION_BITS + NR_ROWS_LOG - start_bit;
    const uint row_bit = r * COLLISION_BITS - start_bit;
    const uint shift = TABLE_START(r) - TABLE_START(r - 1);

    for (uint i = lid; i < NR_BINS; i += LOCAL_WORK_SIZE)
        heads[i] = NO_SLOT;
    barrier(CLK_LOCAL_MEM_FENCE);
    const uint count = min(row_count(rc_src, row), NR_SLOTS);
    uint a[MAX_HASH_WORDS + 1], b[MAX_HASH_WORDS + 1];
    for (uint s = lid; s < count; s += LOCAL_WORK_SIZE) {
        load_hash(slot_at(src, src_len, row, s), src_words, a);
        next[s] = atomic_xchg(heads + hash_bits(a, bin_bit, BIN_BITS), s);
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    for (uint s = lid; s < count; s += LOCAL_WORK_SIZE) {
        load_hash(slot_at(src, src_len, row, s), src_words, a);
        for (uint t = next[s]; t != NO_SLOT; t = next[t]) {
            load_hash(slot_at(src, src_len, row, t), src_words, b);
            uint any = 0;
            for (uint i = 0; i < MAX_HASH_WORDS + 1; ++i) {
                b[i] ^= a[i];
                any |= b[i];
            }
            if (any == 0)
                continue;
            const uint new_row = hash_bits(b, row_bit, NR_ROWS_LOG);
            const uint slot = claim_slot(rc_dst, new_row);
            if (slot == NO_SLOT)
                continue;
            __global uint *d = (__global uint *)slot_at(dst, dst_len, new_row, slot);
            d[0] = (row << REF_ROW_SHIFT) | (s << REF_SLOT_BITS) | t;
            for (uint i = 0; i < dst_words; ++i)
                d[1 + i] = shifted_word(b, i, shift);
        }
    }
}

#define ROUND_KERNEL(r) \
    __kernel __attribute__((reqd_work_group_size(LOCAL_WORK_SIZE, 1, 1))) \
    void kernel_round##r(uint device_thread, __global const uchar *src, __global uchar *dst, \
                         __global const uint *rc_src, __global uint *rc_dst) \
    { \
        __local uint heads[NR_BINS]; \
        __local uint next[NR_SLOTS]; \
        collide(r, src, dst, rc_src, rc_dst, heads, next); \
    }

ROUND_KERNEL(1)
ROUND_KERNEL(2)
ROUND_KERNEL(3)
ROUND_KERNEL(4)
ROUND_KERNEL(5)
ROUND_KERNEL(6)
ROUND_KERNEL(7)
ROUND_KERNEL(8)

// The last 20 bits: two table 8 entries of one row with equal kept bytes collide on all 200.
__kernel __attribute__((reqd_work_group_size(LOCAL_WORK_SIZE, 1, 1)))
void kernel_potential_sols(uint device_thread, __global const uchar *ht8, __global potential_sols_t *potential,
                           __global const uint *rc)
{
    __local uint heads[NR_BINS];
    __local uint next[NR_SLOTS];
    const uint row = get_group_id(0), lid = get_local_id(0);
    const uint bin_bit = (PARAM_K - 1) * COLLISION_BITS + NR_ROWS_LOG - TABLE_START(PARAM_K - 1) * 8;
    for (uint i = lid; i < NR_BINS; i += LOCAL_WORK_SIZE)
        heads[i] = NO_SLOT;
    barrier(CLK_LOCAL_MEM_FENCE);
    const uint count = min(row_count(rc, row), NR_SLOTS);
    uint a[MAX_HASH_WORDS + 1];
    for (uint s = lid; s < count; s += LOCAL_WORK_SIZE) {
        load_hash(slot_at(ht8, SLOT_LEN(8), row, s), HASH_WORDS(8), a);
        next[s] = atomic_xchg(heads + hash_bits(a, bin_bit, BIN_BITS), s);
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    for (uint s = lid; s < count; s += LOCAL_WORK_SIZE) {
        const uint mine = slot_at(ht8, SLOT_LEN(8), row, s)[1];
        for (uint t = next[s]; t != NO_SLOT; t = next[t]) {
            if (slot_at(ht8, SLOT_LEN(8), row, t)[1] != mine)
                continue;
            const uint i = atomic_inc(&potential->nr);
            if (i < MAX_POTENTIAL_SOLS) {
                potential->values[i][0] = (row << REF_SLOT_BITS) | s;
                potential->values[i][1] = (row << REF_SLOT_BITS) | t;
            }
        }
    }
}

__global const uchar *table_of(uint r, __global const uchar *ht1, __global const uchar *ht2,
                               __global const uchar *ht3, __global const uchar *ht4, __global const uchar *ht5,
                               __global const uchar *ht6, __global const uchar *ht7, __global const uchar *ht8)
{
    switch (r) {
    case 1: return ht1;
    case 2: return ht2;
    case 3: return ht3;
    case 4: return ht4;
    case 5: return ht5;
    case 6: return ht6;
    case 7: return ht7;
    default: return ht8;
    }
}

// A table entry's place: row << 10 | slot.
uint ref_at(__global const uchar *ht, uint slot_len, uint place)
{
    return slot_at(ht, slot_len, place >> REF_SLOT_BITS, place & REF_SLOT_MASK)[0];
}

// One work group per potential solution: the tree of references back to the 512 inputs.
__kernel __attribute__((reqd_work_group_size(LOCAL_WORK_SIZE, 1, 1)))
void kernel_sols(__global const uchar *ht0, __global const uchar *ht1, __global sols_t *sols,
                 __global const uint *rc0, __global const uint *rc1, __global const uchar *ht2,
                 __global const uchar *ht3, __global const uchar *ht4, __global const uchar *ht5,
                 __global const uchar *ht6, __global const uchar *ht7, __global const uchar *ht8,
                 __global const potential_sols_t *potential)
{
    __local uint tree[SOL_SIZE];
    __local uint sorted[SOL_SIZE];
    __local uint repeated;
    __local uint sol_slot;
    const uint g = get_group_id(0), lid = get_local_id(0);
    if (g >= min(potential->nr, MAX_POTENTIAL_SOLS))
        return;
    if (lid == 0) {
        tree[0] = potential->values[g][0];
        tree[1] = potential->values[g][1];
        repeated = 0;
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    for (uint r = PARAM_K - 1, n = 2; r >= 1; --r, n *= 2) {
        uint first = 0, second = 0;
        if (lid < n) {
            const uint ref = ref_at(table_of(r, ht1, ht2, ht3, ht4, ht5, ht6, ht7, ht8), SLOT_LEN(r), tree[lid]);
            const uint row = (ref >> REF_ROW_SHIFT) << REF_SLOT_BITS;
            first = row | ((ref >> REF_SLOT_BITS) & REF_SLOT_MASK);
            second = row | (ref & REF_SLOT_MASK);
        }
        barrier(CLK_LOCAL_MEM_FENCE);
        if (lid < n) {
            tree[2 * lid] = first;
            tree[2 * lid + 1] = second;
        }
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    for (uint i = lid; i < SOL_SIZE; i += LOCAL_WORK_SIZE) {
        tree[i] = ref_at(ht0, SLOT_LEN(0), tree[i]);
        sorted[i] = tree[i];
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    // Bitonic sort of a copy; equal neighbours then mean a repeated index.
    for (uint k = 2; k <= SOL_SIZE; k <<= 1) {
        for (uint j = k >> 1; j > 0; j >>= 1) {
            const uint i = (lid / j) * 2 * j + (lid % j);
            const uint x = sorted[i], y = sorted[i + j];
            if ((x > y) == ((i & k) == 0)) {
                sorted[i] = y;
                sorted[i + j] = x;
            }
            barrier(CLK_LOCAL_MEM_FENCE);
        }
    }
    for (uint i = lid; i + 1 < SOL_SIZE; i += LOCAL_WORK_SIZE)
        if (sorted[i] == sorted[i + 1])
            repeated = 1;
    barrier(CLK_LOCAL_MEM_FENCE);
    if (repeated) {
        if (lid == 0)
            atomic_inc(&sols->likely_invalids);
        return;
    }
    if (lid == 0)
        sol_slot = atomic_inc(&sols->nr);
    barrier(CLK_LOCAL_MEM_FENCE);
    if (sol_slot >= MAX_SOLS)
        return;
    for (uint i = lid; i < SOL_SIZE; i += LOCAL_WORK_SIZE)
        sols->values[sol_slot][i] = tree[i];
    if (lid == 0)
        sols->valid[sol_slot] = 1;
}
