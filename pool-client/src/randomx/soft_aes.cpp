#include "randomx/soft_aes.h"

namespace randomx {

uint8_t aesSbox[256];
uint8_t aesInvSbox[256];
uint32_t aesEncTable[4][256];
uint32_t aesDecTable[4][256];

namespace {

uint8_t rotl8(uint8_t x, int n)
{
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

uint8_t gfMul(uint8_t a, uint8_t b)
{
    uint8_t result = 0;
    while (b) {
        if (b & 1)
            result ^= a;
        a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return result;
}

uint32_t word(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t(b0) | (uint32_t(b1) << 8) | (uint32_t(b2) << 16) | (uint32_t(b3) << 24);
}

uint32_t rotl32(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Static initialisation order across files is unknown, so the tables are built here once,
// before anything in this program can call a software AES round.
struct TableBuilder
{
    TableBuilder() { buildSoftAesTables(); }
} tableBuilder;

} // namespace

void buildSoftAesTables()
{
    // p walks the multiplicative group with the generator 3, q walks it with 3's inverse, so
    // q is always p's inverse; the affine map of the inverse gives the S-box entry of p.
    uint8_t p = 1;
    uint8_t q = 1;
    do {
        p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
        q ^= static_cast<uint8_t>(q << 1);
        q ^= static_cast<uint8_t>(q << 2);
        q ^= static_cast<uint8_t>(q << 4);
        if (q & 0x80)
            q ^= 0x09;
        const uint8_t s = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
        aesSbox[p] = s;
    } while (p != 1);
    aesSbox[0] = 0x63;
    for (int i = 0; i < 256; ++i)
        aesInvSbox[aesSbox[i]] = static_cast<uint8_t>(i);

    for (int i = 0; i < 256; ++i) {
        const uint8_t s = aesSbox[i];
        const uint8_t is = aesInvSbox[i];
        const uint32_t enc = word(gfMul(s, 2), s, s, gfMul(s, 3));
        const uint32_t dec = word(gfMul(is, 14), gfMul(is, 9), gfMul(is, 13), gfMul(is, 11));
        for (int t = 0; t < 4; ++t) {
            aesEncTable[t][i] = t ? rotl32(enc, 8 * t) : enc;
            aesDecTable[t][i] = t ? rotl32(dec, 8 * t) : dec;
        }
    }
}

} // namespace randomx
