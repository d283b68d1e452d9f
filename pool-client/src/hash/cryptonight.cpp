// Portable CryptoNight: table-driven AES for processors without the AES instructions, the
// shared AES tables and the final-hash table.

#include "hash/CryptoNight.h"

#include "hash/AesSbox.h"
#include "hash/blake256.h"
#include "hash/cryptonight_loops.h"
#include "hash/groestl.h"
#include "hash/jh.h"
#include "hash/skein.h"

namespace CryptoNight {

namespace {

// T0[x] = (2·S[x], S[x], S[x], 3·S[x]) from the lowest byte up; Ti is T0 rotated left by 8i.
constexpr uint32_t tableEntry(unsigned index)
{
    const uint8_t s = kAesSbox[index & 0xFF];
    const uint32_t t0 =
        uint32_t(gfMul(s, 2)) | (uint32_t(s) << 8) | (uint32_t(s) << 16) | (uint32_t(gfMul(s, 3)) << 24);
    const unsigned shift = 8 * (index >> 8);
    return shift == 0 ? t0 : (t0 << shift) | (t0 >> (32 - shift));
}

} // namespace

#define ORVANTA_T1(i) tableEntry(i),
#define ORVANTA_T4(i) ORVANTA_T1(i) ORVANTA_T1(i + 1) ORVANTA_T1(i + 2) ORVANTA_T1(i + 3)
#define ORVANTA_T16(i) ORVANTA_T4(i) ORVANTA_T4(i + 4) ORVANTA_T4(i + 8) ORVANTA_T4(i + 12)
#define ORVANTA_T64(i) ORVANTA_T16(i) ORVANTA_T16(i + 16) ORVANTA_T16(i + 32) ORVANTA_T16(i + 48)
#define ORVANTA_T256(i) ORVANTA_T64(i) ORVANTA_T64(i + 64) ORVANTA_T64(i + 128) ORVANTA_T64(i + 192)

alignas(64) const uint32_t softAesTables[1024] = {ORVANTA_T256(0) ORVANTA_T256(256) ORVANTA_T256(512)
                                                      ORVANTA_T256(768)};

#undef ORVANTA_T256
#undef ORVANTA_T64
#undef ORVANTA_T16
#undef ORVANTA_T4
#undef ORVANTA_T1

void expandAesKeySoftAes(const uint8_t* key, AesRoundKeys& keys)
{
    // FIPS-197 AES-256 expansion, words 0..39, little-endian words of the key bytes.
    uint32_t w[40];
    std::memcpy(w, key, 32);
    auto subWord = [](uint32_t x) {
        return uint32_t(kAesSbox[x & 0xFF]) | (uint32_t(kAesSbox[(x >> 8) & 0xFF]) << 8)
            | (uint32_t(kAesSbox[(x >> 16) & 0xFF]) << 16) | (uint32_t(kAesSbox[x >> 24]) << 24);
    };
    for (int i = 8; i < 40; ++i) {
        uint32_t temp = w[i - 1];
        if (i % 8 == 0)
            temp = subWord((temp >> 8) | (temp << 24)) ^ (1u << (i / 8 - 1));
        else if (i % 8 == 4)
            temp = subWord(temp);
        w[i] = w[i - 8] ^ temp;
    }
    std::memcpy(keys.k, w, sizeof(w));
}

namespace {

struct SoftAes
{
    static __m128i round(__m128i block, __m128i key) { return softAesRound(block, key); }
    static void expandKey(const uint8_t* key, AesRoundKeys& keys) { expandAesKeySoftAes(key, keys); }
};

void blakeEntry(const uint8_t* state, size_t size, uint8_t* output)
{
    blake256_hash(output, state, size);
}

void groestlEntry(const uint8_t* state, size_t size, uint8_t* output)
{
    groestl256_hash(state, size * 8, output);
}

void jhEntry(const uint8_t* state, size_t size, uint8_t* output)
{
    jh_hash(256, state, size * 8, output);
}

// Skein is only ever given the 200-byte state.
void skeinEntry(const uint8_t* state, size_t, uint8_t* output)
{
    skein512_256_hash(state, output);
}

} // namespace

const FinalHashFn finalHashes[4] = {blakeEntry, groestlEntry, jhEntry, skeinEntry};

CRYPTONIGHT_DEFINE_FORM(SoftAes, SoftAes)

} // namespace CryptoNight
