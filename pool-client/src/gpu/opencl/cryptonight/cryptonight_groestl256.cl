// Groestl-256 of the 200-byte CryptoNight state. The state is eight 64-bit columns, row i of a
// column being its byte i; SubBytes and MixBytes of a row-0 byte come from one table entry
// made from the AES S-box, other rows use the entry rotated by 8 bits per row.

inline uchar groestl_gf_mul(uchar a, uint b)
{
    uchar result = 0;
    for (int i = 0; i < 3; ++i) {
        if (b & 1) {
            result ^= a;
        }
        a = (uchar)((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return result;
}

// Byte r of the entry is M[r][0] x S[x], M circulant over (02 02 03 04 05 03 05 07).
inline ulong groestl_mix_entry(uchar x)
{
    const uchar s = AES_SBOX[x];
    const uchar s2 = groestl_gf_mul(s, 2), s3 = groestl_gf_mul(s, 3), s4 = groestl_gf_mul(s, 4);
    const uchar s5 = groestl_gf_mul(s, 5), s7 = groestl_gf_mul(s, 7);
    // firstRow[(8 - r) & 7] for r = 0..7: 02 07 05 03 05 04 03 02
    return (ulong)s2 | ((ulong)s7 << 8) | ((ulong)s5 << 16) | ((ulong)s3 << 24) | ((ulong)s5 << 32)
        | ((ulong)s4 << 40) | ((ulong)s3 << 48) | ((ulong)s2 << 56);
}

__constant int GROESTL_SHIFT_P[8] = {0, 1, 2, 3, 4, 5, 6, 7};
__constant int GROESTL_SHIFT_Q[8] = {1, 3, 5, 7, 0, 2, 4, 6};

inline void groestl_sub_shift_mix(ulong s[8], __constant int* shift)
{
    ulong out[8];
    for (int j = 0; j < 8; ++j) {
        ulong column = 0;
        for (int i = 0; i < 8; ++i) {
            const uchar x = (uchar)(s[(j + shift[i]) & 7] >> (8 * i));
            column ^= rotate(groestl_mix_entry(x), (ulong)(8 * i));
        }
        out[j] = column;
    }
    for (int j = 0; j < 8; ++j) {
        s[j] = out[j];
    }
}

inline void groestl_p(ulong s[8])
{
    for (int r = 0; r < 10; ++r) {
        for (int j = 0; j < 8; ++j) {
            s[j] ^= (ulong)((j << 4) ^ r);
        }
        groestl_sub_shift_mix(s, GROESTL_SHIFT_P);
    }
}

inline void groestl_q(ulong s[8])
{
    for (int r = 0; r < 10; ++r) {
        for (int j = 0; j < 8; ++j) {
            s[j] ^= ~0UL ^ ((ulong)((j << 4) ^ r) << 56);
        }
        groestl_sub_shift_mix(s, GROESTL_SHIFT_Q);
    }
}

inline void groestl_compress(ulong h[8], const ulong m[8])
{
    ulong p[8], q[8];
    for (int j = 0; j < 8; ++j) {
        p[j] = h[j] ^ m[j];
        q[j] = m[j];
    }
    groestl_p(p);
    groestl_q(q);
    for (int j = 0; j < 8; ++j) {
        h[j] ^= p[j] ^ q[j];
    }
}

inline void groestl256_state(const ulong state[25], ulong out[4])
{
    ulong h[8] = {0, 0, 0, 0, 0, 0, 0, 1UL << 48};
    ulong m[8];
    for (int b = 0; b < 3; ++b) {
        for (int j = 0; j < 8; ++j) {
            m[j] = state[8 * b + j];
        }
        groestl_compress(h, m);
    }
    // 8 bytes left: 0x80 after them, the block count 4 as the big-endian last byte.
    m[0] = state[24];
    m[1] = 0x80;
    for (int j = 2; j < 8; ++j) {
        m[j] = 0;
    }
    m[7] = 4UL << 56;
    groestl_compress(h, m);
    ulong t[8];
    for (int j = 0; j < 8; ++j) {
        t[j] = h[j];
    }
    groestl_p(t);
    for (int j = 0; j < 4; ++j) {
        out[j] = h[4 + j] ^ t[4 + j];
    }
}
