// BLAKE-256 (14 rounds) of the 200-byte CryptoNight state.

__constant uchar BLAKE_SIGMA[10][16] = {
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
};

__constant uint BLAKE_CONSTANTS[16] = {
    0x243f6a88, 0x85a308d3, 0x13198a2e, 0x03707344, 0xa4093822, 0x299f31d0, 0x082efa98, 0xec4e6c89,
    0x452821e6, 0x38d01377, 0xbe5466cf, 0x34e90c6c, 0xc0ac29b7, 0xc97c50dd, 0x3f84d5b5, 0xb5470917,
};

__constant uint BLAKE_IV[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

#define BLAKE_G(a, b, c, d, i)                                                                     \
    {                                                                                              \
        v[a] += v[b] + (m[s[2 * (i)]] ^ BLAKE_CONSTANTS[s[2 * (i) + 1]]);                          \
        v[d] = rotate(v[d] ^ v[a], 16U);                                                           \
        v[c] += v[d];                                                                              \
        v[b] = rotate(v[b] ^ v[c], 20U);                                                           \
        v[a] += v[b] + (m[s[2 * (i) + 1]] ^ BLAKE_CONSTANTS[s[2 * (i)]]);                          \
        v[d] = rotate(v[d] ^ v[a], 24U);                                                           \
        v[c] += v[d];                                                                              \
        v[b] = rotate(v[b] ^ v[c], 25U);                                                           \
    }

// m: sixteen big-endian message words; counter: message bits up to this block.
inline void blake256_compress(uint h[8], const uint m[16], uint counter)
{
    uint v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = h[i];
        v[8 + i] = BLAKE_CONSTANTS[i];
    }
    v[12] ^= counter;
    v[13] ^= counter;
    for (int round = 0; round < 14; ++round) {
        __constant uchar* s = BLAKE_SIGMA[round % 10];
        BLAKE_G(0, 4, 8, 12, 0);
        BLAKE_G(1, 5, 9, 13, 1);
        BLAKE_G(2, 6, 10, 14, 2);
        BLAKE_G(3, 7, 11, 15, 3);
        BLAKE_G(0, 5, 10, 15, 4);
        BLAKE_G(1, 6, 11, 12, 5);
        BLAKE_G(2, 7, 8, 13, 6);
        BLAKE_G(3, 4, 9, 14, 7);
    }
    for (int i = 0; i < 8; ++i) {
        h[i] ^= v[i] ^ v[i + 8];
    }
}

inline void blake256_state(const uchar* state, uchar out[32])
{
    uint h[8];
    uint m[16];
    for (int i = 0; i < 8; ++i) {
        h[i] = BLAKE_IV[i];
    }
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 16; ++i) {
            const uchar* p = state + 64 * b + 4 * i;
            m[i] = ((uint)p[0] << 24) | ((uint)p[1] << 16) | ((uint)p[2] << 8) | (uint)p[3];
        }
        blake256_compress(h, m, 512U * (b + 1));
    }
    // 8 bytes left: 0x80, the closing 1 bit of byte 55 and the bit length 1600 in one block.
    for (int i = 0; i < 16; ++i) {
        m[i] = 0;
    }
    for (int i = 0; i < 2; ++i) {
        const uchar* p = state + 192 + 4 * i;
        m[i] = ((uint)p[0] << 24) | ((uint)p[1] << 16) | ((uint)p[2] << 8) | (uint)p[3];
    }
    m[2] = 0x80000000U;
    m[13] = 1;
    m[15] = 1600;
    blake256_compress(h, m, 1600U);
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = (uchar)(h[i] >> 24);
        out[4 * i + 1] = (uchar)(h[i] >> 16);
        out[4 * i + 2] = (uchar)(h[i] >> 8);
        out[4 * i + 3] = (uchar)h[i];
    }
}
