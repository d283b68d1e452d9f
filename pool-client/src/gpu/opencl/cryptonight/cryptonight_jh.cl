// JH-256 of the 200-byte CryptoNight state, in the element form: the 1024-bit state as 256
// four-bit elements, 42 rounds of S-boxes chosen by the round constant, the linear map L and the
// permutation P8. Round constants follow from the first one by the round R6 with a zero constant.

__constant uchar JH_S0[16] = {9, 0, 4, 11, 13, 12, 3, 15, 1, 10, 2, 6, 7, 5, 8, 14};
__constant uchar JH_S1[16] = {3, 12, 6, 13, 5, 7, 1, 9, 15, 2, 0, 4, 11, 10, 14, 8};

__constant uchar JH_IV_256[128] = {
    0xeb, 0x98, 0xa3, 0x41, 0x2c, 0x20, 0xd3, 0xeb, 0x92, 0xcd, 0xbe, 0x7b, 0x9c, 0xb2, 0x45, 0xc1,
    0x1c, 0x93, 0x51, 0x91, 0x60, 0xd4, 0xc7, 0xfa, 0x26, 0x00, 0x82, 0xd6, 0x7e, 0x50, 0x8a, 0x03,
    0xa4, 0x23, 0x9e, 0x26, 0x77, 0x26, 0xb9, 0x45, 0xe0, 0xfb, 0x1a, 0x48, 0xd4, 0x1a, 0x94, 0x77,
    0xcd, 0xb5, 0xab, 0x26, 0x02, 0x6b, 0x17, 0x7a, 0x56, 0xf0, 0x24, 0x42, 0x0f, 0xff, 0x2f, 0xa8,
    0x71, 0xa3, 0x96, 0x89, 0x7f, 0x2e, 0x4d, 0x75, 0x1d, 0x14, 0x49, 0x08, 0xf7, 0x7d, 0xe2, 0x62,
    0x27, 0x76, 0x95, 0xf7, 0x76, 0x24, 0x8f, 0x94, 0x87, 0xd5, 0xb6, 0x57, 0x47, 0x80, 0x29, 0x6c,
    0x5c, 0x5e, 0x27, 0x2d, 0xac, 0x8e, 0x0d, 0x6c, 0x51, 0x84, 0x50, 0xc6, 0x57, 0x05, 0x7a, 0x0f,
    0x7b, 0xe4, 0xd3, 0x67, 0x70, 0x24, 0x12, 0xea, 0x89, 0xe3, 0xab, 0x13, 0xd3, 0x1c, 0xd7, 0x69,
};

// The first round constant: the fraction of sqrt(2), 256 bits as 64 elements.
__constant uchar JH_C0[32] = {
    0x6a, 0x09, 0xe6, 0x67, 0xf3, 0xbc, 0xc9, 0x08, 0xb2, 0xfb, 0x13, 0x66, 0xea, 0x95, 0x7d, 0x3e,
    0x3a, 0xde, 0xc1, 0x75, 0x12, 0x77, 0x50, 0x99, 0xda, 0x2f, 0x59, 0x0b, 0x06, 0x67, 0x32, 0x2a,
};

// L on the element pair (a, b), most significant bit first.
inline void jh_linear(uchar* a, uchar* b)
{
    const uint a0 = (*a >> 3) & 1, a1 = (*a >> 2) & 1, a2 = (*a >> 1) & 1, a3 = *a & 1;
    const uint b0 = (*b >> 3) & 1, b1 = (*b >> 2) & 1, b2 = (*b >> 1) & 1, b3 = *b & 1;
    const uint d0 = b0 ^ a1, d1 = b1 ^ a2, d2 = b2 ^ a3 ^ a0, d3 = b3 ^ a0;
    const uint c0 = a0 ^ d1, c1 = a1 ^ d2, c2 = a2 ^ d3 ^ d0, c3 = a3 ^ d0;
    *a = (uchar)((c0 << 3) | (c1 << 2) | (c2 << 1) | c3);
    *b = (uchar)((d0 << 3) | (d1 << 2) | (d2 << 1) | d3);
}

// P_d on n = 2^d elements: swap inside the fourth pairs, de-interleave, then swap the pairs of
// the upper half. `tmp` has room for n elements.
inline void jh_permute(uchar* q, uchar* tmp, int n)
{
    for (int i = 0; i < n; i += 4) {
        const uchar t = q[i + 2];
        q[i + 2] = q[i + 3];
        q[i + 3] = t;
    }
    for (int i = 0; i < n / 2; ++i) {
        tmp[i] = q[2 * i];
        tmp[i + n / 2] = q[2 * i + 1];
    }
    for (int i = 0; i < n / 2; ++i) {
        q[i] = tmp[i];
    }
    for (int i = n / 2; i < n; i += 2) {
        q[i] = tmp[i + 1];
        q[i + 1] = tmp[i];
    }
}

// The next round constant: R6 of the 64 elements with an all-zero constant.
inline void jh_next_constant(uchar c[64], uchar tmp[64])
{
    for (int i = 0; i < 64; ++i) {
        c[i] = JH_S0[c[i]];
    }
    for (int i = 0; i < 64; i += 2) {
        jh_linear(&c[i], &c[i + 1]);
    }
    jh_permute(c, tmp, 64);
}

inline void jh_e8(uchar h[128])
{
    uchar q[256];
    uchar tmp[256];
    uchar c[64];
    for (int i = 0; i < 32; ++i) {
        c[2 * i] = JH_C0[i] >> 4;
        c[2 * i + 1] = JH_C0[i] & 15;
    }
    // Grouping: element 2i takes bits i, i+256, i+512, i+768 of the state, element 2i+1 bits
    // i+128, i+384, i+640, i+896 (bit 0 is the top bit of byte 0).
    for (int i = 0; i < 128; ++i) {
        uchar even = 0, odd = 0;
        for (int p = 0; p < 4; ++p) {
            const int e = i + 256 * p;
            const int o = e + 128;
            even = (uchar)((even << 1) | ((h[e >> 3] >> (7 - (e & 7))) & 1));
            odd = (uchar)((odd << 1) | ((h[o >> 3] >> (7 - (o & 7))) & 1));
        }
        q[2 * i] = even;
        q[2 * i + 1] = odd;
    }
    for (int r = 0; r < 42; ++r) {
        for (int i = 0; i < 256; ++i) {
            const uint bit = (c[i >> 2] >> (3 - (i & 3))) & 1;
            q[i] = bit ? JH_S1[q[i]] : JH_S0[q[i]];
        }
        for (int i = 0; i < 256; i += 2) {
            jh_linear(&q[i], &q[i + 1]);
        }
        jh_permute(q, tmp, 256);
        jh_next_constant(c, tmp);
    }
    for (int i = 0; i < 128; ++i) {
        h[i] = 0;
    }
    for (int i = 0; i < 128; ++i) {
        for (int p = 0; p < 4; ++p) {
            const int e = i + 256 * p;
            const int o = e + 128;
            h[e >> 3] |= (uchar)(((q[2 * i] >> (3 - p)) & 1) << (7 - (e & 7)));
            h[o >> 3] |= (uchar)(((q[2 * i + 1] >> (3 - p)) & 1) << (7 - (o & 7)));
        }
    }
}

inline void jh_f8(uchar h[128], const uchar* block)
{
    for (int i = 0; i < 64; ++i) {
        h[i] ^= block[i];
    }
    jh_e8(h);
    for (int i = 0; i < 64; ++i) {
        h[64 + i] ^= block[i];
    }
}

inline void jh256_state(const uchar* state, uchar out[32])
{
    uchar h[128];
    for (int i = 0; i < 128; ++i) {
        h[i] = JH_IV_256[i];
    }
    for (int b = 0; b < 3; ++b) {
        jh_f8(h, state + 64 * b);
    }
    // 8 bytes left: 0x80 after them, the bit length 1600 in the last bytes of the second block.
    uchar block[128];
    for (int i = 0; i < 128; ++i) {
        block[i] = 0;
    }
    for (int i = 0; i < 8; ++i) {
        block[i] = state[192 + i];
    }
    block[8] = 0x80;
    block[126] = 1600 >> 8;
    block[127] = 1600 & 0xFF;
    jh_f8(h, block);
    jh_f8(h, block + 64);
    for (int i = 0; i < 32; ++i) {
        out[i] = h[96 + i];
    }
}
