// Skein-512-256 of the 200-byte CryptoNight state: Threefish-512 in UBI chaining, message
// blocks then the output block.

__constant ulong SKEIN_IV_256[8] = {
    0xccd044a12fdb3e13UL, 0xe83590301a79a9ebUL, 0x55aea0614f816e6fUL, 0x2a2767a4ae9b94dbUL,
    0xec06025e74dd7683UL, 0xe7a436cdc4746251UL, 0xc36fbaf9393ad185UL, 0x3eedba1833edfc13UL,
};

__constant uint SKEIN_ROTATIONS[8][4] = {
    {46, 36, 19, 37}, {33, 27, 14, 42}, {17, 49, 36, 39}, {44, 9, 54, 56},
    {39, 30, 34, 24}, {13, 50, 10, 17}, {25, 29, 39, 43}, {8, 35, 56, 22},
};

#define SKEIN_PARITY 0x1BD11BDAA9FC1A22UL
#define SKEIN_TYPE_MESSAGE (48UL << 56)
#define SKEIN_TYPE_OUTPUT (63UL << 56)
#define SKEIN_FIRST (1UL << 62)
#define SKEIN_FINAL (1UL << 63)

// One Threefish round r: MIX on the four word pairs, then the word permutation 2 1 4 7 6 5 0 3.
#define SKEIN_ROUND(v, r)                                                                          \
    {                                                                                              \
        ulong e[8];                                                                                \
        for (int j = 0; j < 4; ++j) {                                                              \
            e[2 * j] = v[2 * j] + v[2 * j + 1];                                                    \
            e[2 * j + 1] = rotate(v[2 * j + 1], (ulong)SKEIN_ROTATIONS[(r) & 7][j]) ^ e[2 * j];    \
        }                                                                                          \
        v[0] = e[2]; v[1] = e[1]; v[2] = e[4]; v[3] = e[7];                                        \
        v[4] = e[6]; v[5] = e[5]; v[6] = e[0]; v[7] = e[3];                                        \
    }

// g = Threefish(key g, tweak (t0, t1), m) XOR m.
inline void skein_ubi(ulong g[8], const ulong m[8], ulong t0, ulong t1)
{
    ulong k[9];
    k[8] = SKEIN_PARITY;
    for (int i = 0; i < 8; ++i) {
        k[i] = g[i];
        k[8] ^= g[i];
    }
    const ulong t[3] = {t0, t1, t0 ^ t1};
    ulong v[8];
    for (int i = 0; i < 8; ++i) {
        v[i] = m[i];
    }
    for (uint s = 0; s <= 18; ++s) {
        for (int i = 0; i < 8; ++i) {
            v[i] += k[(s + i) % 9];
        }
        v[5] += t[s % 3];
        v[6] += t[(s + 1) % 3];
        v[7] += s;
        if (s == 18) {
            break;
        }
        for (uint r = 0; r < 4; ++r) {
            SKEIN_ROUND(v, 4 * (s & 1) + r);
        }
    }
    for (int i = 0; i < 8; ++i) {
        g[i] = v[i] ^ m[i];
    }
}

inline void skein256_state(const ulong state[25], ulong out[4])
{
    ulong g[8];
    ulong m[8];
    for (int i = 0; i < 8; ++i) {
        g[i] = SKEIN_IV_256[i];
    }
    for (int b = 0; b < 3; ++b) {
        for (int i = 0; i < 8; ++i) {
            m[i] = state[8 * b + i];
        }
        skein_ubi(g, m, 64UL * (b + 1), SKEIN_TYPE_MESSAGE | (b == 0 ? SKEIN_FIRST : 0UL));
    }
    m[0] = state[24];
    for (int i = 1; i < 8; ++i) {
        m[i] = 0;
    }
    skein_ubi(g, m, 200UL, SKEIN_TYPE_MESSAGE | SKEIN_FINAL);
    for (int i = 0; i < 8; ++i) {
        m[i] = 0;
    }
    skein_ubi(g, m, 8UL, SKEIN_TYPE_OUTPUT | SKEIN_FIRST | SKEIN_FINAL);
    for (int i = 0; i < 4; ++i) {
        out[i] = g[i];
    }
}
