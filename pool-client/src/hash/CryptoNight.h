#pragma once

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

namespace CryptoNight {

constexpr size_t kStateSize = 200;
constexpr size_t kScratchpad2M = 2097152;
constexpr size_t kScratchpad1M = 1048576;
constexpr uint32_t kMask2M = 0x1FFFF0;
constexpr uint32_t kMask1M = 0xFFFF0;
constexpr uint32_t kIterations2M = 524288;
constexpr uint32_t kIterations1M = 262144;
// Variant 1 and Lite read their tweak from input bytes 35..42.
constexpr size_t kMinTweakInput = 43;

// One worker's hashing context. Hand-written and generated loops address scratchpad and
// softAesTable at fixed offsets, so the layout is pinned by the asserts below.
struct alignas(16) Context
{
    alignas(16) uint8_t state[224]; // the 200-byte Keccak state, padded
    uint8_t* scratchpad; // owned by the worker, 16-byte aligned
    uint8_t reserved[40];
    const uint32_t* softAesTable;
    void* generatedCode;
    int32_t generatedCodeVariant;
    uint64_t generatedCodeHeight;
};

static_assert(offsetof(Context, state) == 0, "machine code expects state at 0");
static_assert(offsetof(Context, scratchpad) == 224, "machine code expects scratchpad at 224");
static_assert(offsetof(Context, softAesTable) == 272, "machine code expects softAesTable at 272");

// Signature of every single hash: input, its length, 32 output bytes, context, block height.
// The Lite double hash shares it but reads two inputs, uses two adjacent contexts and writes 64.
using HashFn = void (*)(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);

// Ten AES round keys k0..k9.
struct alignas(16) AesRoundKeys
{
    __m128i k[10];
};

// The four FIPS-197 encryption T-tables (T0..T3, one 4 KiB block).
extern const uint32_t softAesTables[1024];

// One AES encryption round (SubBytes, ShiftRows, MixColumns, XOR key), bit for bit AESENC.
// Static: a copy compiled in an instruction-set-specific file must not serve the portable ones.
static inline __m128i softAesRound(__m128i block, __m128i roundKey)
{
    const uint32_t* t = softAesTables;
    const uint32_t w0 = static_cast<uint32_t>(_mm_cvtsi128_si32(block));
    const uint32_t w1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(block, 0x55)));
    const uint32_t w2 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(block, 0xAA)));
    const uint32_t w3 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(block, 0xFF)));
    auto column = [t](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return t[a & 0xFF] ^ t[256 + ((b >> 8) & 0xFF)] ^ t[512 + ((c >> 16) & 0xFF)] ^ t[768 + (d >> 24)];
    };
    const __m128i out =
        _mm_set_epi32(static_cast<int>(column(w3, w0, w1, w2)), static_cast<int>(column(w2, w3, w0, w1)),
                      static_cast<int>(column(w1, w2, w3, w0)), static_cast<int>(column(w0, w1, w2, w3)));
    return _mm_xor_si128(out, roundKey);
}

// AES-256 key expansion cut to ten round keys. The plain form uses AESKEYGENASSIST and needs
// the AES instructions; the SoftAes form uses the S-box. Both give identical keys.
void expandAesKey(const uint8_t* key, AesRoundKeys& keys);
void expandAesKeySoftAes(const uint8_t* key, AesRoundKeys& keys);

// Fill a scratchpad of size bytes (a multiple of 128) from state, and fold it back into
// state bytes 64..191. Plain forms need the AES instructions.
void explodeScratchpad(const uint8_t* state, uint8_t* scratchpad, size_t size);
void explodeScratchpadSoftAes(const uint8_t* state, uint8_t* scratchpad, size_t size);
void implodeScratchpad(const uint8_t* scratchpad, uint8_t* state, size_t size);
void implodeScratchpadSoftAes(const uint8_t* scratchpad, uint8_t* state, size_t size);

// Final hash of the 200-byte state, chosen by state byte 0 AND 3.
using FinalHashFn = void (*)(const uint8_t* state, size_t size, uint8_t* output);
extern const FinalHashFn finalHashes[4];

static inline void finalHash(const uint8_t* state, uint8_t* output)
{
    finalHashes[state[0] & 3](state, kStateSize, output);
}

// Variants 0, 1, 2 and Lite; the plain forms need the AES instructions.
void hashV0(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashV1(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashLite(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashV2(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashV0SoftAes(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashV1SoftAes(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashLiteSoftAes(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashV2SoftAes(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);

// Two Lite hashes of input[0..size) and input[size..2*size) in ctx[0] and ctx[1]; 64 output bytes.
void hashLiteDouble(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);
void hashLiteDoubleSoftAes(const uint8_t* input, size_t size, uint8_t* output, Context* ctx, uint64_t height);

} // namespace CryptoNight
