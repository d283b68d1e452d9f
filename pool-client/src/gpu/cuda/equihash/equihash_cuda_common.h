#pragma once

// What the Equihash CUDA kernels and their host share: the work-area record, the packing of a
// pair of slots into a reference, and the per-entry bit work. Everything marked ORVANTA_HD compiles
// for the device under nvcc and for the processor elsewhere, where the tests run it.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "gpu/cuda/CudaAlgorithm.h" // ORVANTA_HD

namespace EqCuda {

constexpr uint32_t kDigitBits = 20; // 200 bits collide in ten digits
constexpr uint32_t kRounds = 9; // tables 0..8
constexpr uint32_t kInputs = 1u << 21;
constexpr uint32_t kSolutionIndices = 512;
constexpr uint32_t kSolutionSlots = 9;
constexpr uint32_t kHashBytes = 25;
constexpr uint32_t kMaxHashWords = 7; // table 0 keeps all 25 hash bytes

// Table r keeps the hash bytes from the one holding bit 20r (its digit) on.
ORVANTA_HD constexpr uint32_t tableStart(uint32_t r)
{
    return r * kDigitBits / 8;
}
ORVANTA_HD constexpr uint32_t hashWords(uint32_t r)
{
    return (kHashBytes - tableStart(r) + 3) / 4;
}
// Bit of digit r within table r's kept bytes: 0 or 4.
ORVANTA_HD constexpr uint32_t digitBit(uint32_t r)
{
    return r * kDigitBits - 8 * tableStart(r);
}

ORVANTA_HD inline uint32_t hashByte(const uint32_t* w, uint32_t p)
{
    return (w[p >> 2] >> ((p & 3) * 8)) & 0xff;
}

// len (at most 16) bits from bit `bit` of the kept bytes, the earliest bit most significant.
ORVANTA_HD inline uint32_t hashBits(const uint32_t* w, uint32_t bit, uint32_t len)
{
    const uint32_t p = bit >> 3;
    const uint32_t v = (hashByte(w, p) << 16) | (hashByte(w, p + 1) << 8) | hashByte(w, p + 2);
    return (v >> (24 - (bit & 7) - len)) & ((1u << len) - 1);
}

// Word i of the kept bytes moved `shift` bytes towards the start (w has kMaxHashWords + 1 words).
ORVANTA_HD inline uint32_t shiftedWord(const uint32_t* w, uint32_t i, uint32_t shift)
{
    const uint32_t q = i + (shift >> 2), r = (shift & 3) * 8;
    return r == 0 ? w[q] : (w[q] >> r) | (w[q + 1] << (32 - r));
}

// Two slots of one bucket as a number below pairs<SM>(): a pair of distinct slots in either order.
struct packer_default
{
    template <uint32_t SM> ORVANTA_HD static constexpr uint32_t pairs() { return SM * SM; }
    template <uint32_t SM> ORVANTA_HD static uint32_t pack(uint32_t s0, uint32_t s1) { return s0 * SM + s1; }
    template <uint32_t SM> ORVANTA_HD static void unpack(uint32_t p, uint32_t& s0, uint32_t& s1)
    {
        s0 = p / SM;
        s1 = p % SM;
    }
};

// Cantor's pairing of the smaller and the larger slot: about half the numbers of packer_default,
// which lets more buckets of more slots fit 32 bits.
struct packer_cantor
{
    template <uint32_t SM> ORVANTA_HD static constexpr uint32_t pairs() { return SM * (SM + 1) / 2; }
    template <uint32_t SM> ORVANTA_HD static uint32_t pack(uint32_t s0, uint32_t s1)
    {
        const uint32_t lo = s0 < s1 ? s0 : s1, hi = s0 < s1 ? s1 : s0;
        return hi * (hi + 1) / 2 + lo;
    }
    template <uint32_t SM> ORVANTA_HD static void unpack(uint32_t p, uint32_t& s0, uint32_t& s1)
    {
        // The largest hi with hi (hi + 1) / 2 <= p; the estimate is off by at most one.
        uint32_t hi = static_cast<uint32_t>((sqrt(8.0 * p + 1.0) - 1.0) / 2.0);
        if (hi * (hi + 1) / 2 > p)
            --hi;
        else if ((hi + 1) * (hi + 2) / 2 <= p)
            ++hi;
        s1 = hi;
        s0 = p - hi * (hi + 1) / 2;
    }
};

// Sizes of the two work-area forms; the first digit's bucket bits are 20 - RB.
template <uint32_t RB, uint32_t SM> struct Sizes;
template <> struct Sizes<9, 1248>
{
    static constexpr size_t work = 482607104;
    static constexpr size_t counters = 106496;
};
template <> struct Sizes<7, 640>
{
    static constexpr size_t work = 880279552;
    static constexpr size_t counters = 327680;
};

// The device work area. The kernels' memory holds, per table, a reference for each slot (the
// input index in table 0, else bucket * pairs + packed slots), then two alternating hash areas.
template <uint32_t RB, uint32_t SM> struct equi
{
    static constexpr uint32_t kBucketBits = kDigitBits - RB;
    static constexpr uint32_t kBuckets = 1u << kBucketBits;
    static constexpr uint32_t kSlots = SM;
    static constexpr size_t kTableSlots = size_t(kBuckets) * SM;
    static constexpr size_t kRefsBytes = kRounds * kTableSlots * 4;
    static constexpr size_t kHashAreaBytes = kTableSlots * kMaxHashWords * 4;
    static constexpr size_t kCounterWords = Sizes<RB, SM>::counters / 4;

    uint8_t work[Sizes<RB, SM>::work];
    uint64_t blake_h[8];
    uint32_t counters[kCounterWords]; // per table, then the candidates of the last round
    uint32_t sols[kSolutionSlots][kSolutionIndices];
    uint32_t nsols;
    uint8_t unused[28];

    static_assert(kRefsBytes + 2 * kHashAreaBytes <= sizeof(work), "tables exceed the work area");
    static_assert((kRounds + 1) * kBuckets <= kCounterWords, "counters exceed their region");
};

#define EQ_ROTR64(x, n) (((x) >> (n)) | ((x) << (64 - (n))))
#define EQ_G(a, b, c, d, x, y)                                                                                         \
    do {                                                                                                               \
        a = a + b + (x);                                                                                               \
        d = EQ_ROTR64(d ^ a, 32);                                                                                      \
        c = c + d;                                                                                                     \
        b = EQ_ROTR64(b ^ c, 24);                                                                                      \
        a = a + b + (y);                                                                                               \
        d = EQ_ROTR64(d ^ a, 16);                                                                                      \
        c = c + d;                                                                                                     \
        b = EQ_ROTR64(b ^ c, 63);                                                                                      \
    } while (0)

// The 50 digest bytes (hashes 2g and 2g + 1) as 14 little-endian words: BLAKE2b finished from
// the header midstate with a last block of 12 zero bytes and LE32(g), 144 bytes in all.
ORVANTA_HD inline void blakeDigest(const uint64_t* midstate, const uint64_t* iv, uint32_t g, uint32_t digest[14])
{
    const uint8_t sigma[12][16] = {
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
        {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
        {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
        {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
        {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    };
    uint64_t m[16] = {};
    m[1] = uint64_t(g) << 32;
    uint64_t v[16];
    for (int i = 0; i < 8; ++i) {
        v[i] = midstate[i];
        v[i + 8] = iv[i];
    }
    v[12] ^= 144;
    v[14] = ~v[14];
    for (int r = 0; r < 12; ++r) {
        const uint8_t* s = sigma[r];
        EQ_G(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
        EQ_G(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
        EQ_G(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
        EQ_G(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
        EQ_G(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
        EQ_G(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
        EQ_G(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
        EQ_G(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
    }
    for (int i = 0; i < 7; ++i) {
        const uint64_t h = midstate[i] ^ v[i] ^ v[i + 8];
        digest[2 * i] = static_cast<uint32_t>(h);
        digest[2 * i + 1] = static_cast<uint32_t>(h >> 32);
    }
}

// Hash `which` (0 or 1) of a digest as the words table 0 keeps: its 25 bytes, zero-padded.
ORVANTA_HD inline void firstTableWords(const uint32_t digest[14], uint32_t which, uint32_t w[kMaxHashWords + 1])
{
    const uint32_t o = which * kHashBytes;
    for (uint32_t i = 0; i <= kMaxHashWords; ++i) {
        uint32_t word = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t p = 4 * i + k;
            if (p < kHashBytes)
                word |= hashByte(digest, o + p) << (8 * k);
        }
        w[i] = word;
    }
}

// Collision of two table r-1 entries (same bucket and bin) into table r: the XOR in x, its bucket
// in table r, and false when the XOR is all zero (the pair can only lead to repeated indices).
template <uint32_t BucketBits>
ORVANTA_HD inline bool collide(uint32_t r, const uint32_t* a, const uint32_t* b, uint32_t x[kMaxHashWords + 1],
                               uint32_t& bucket)
{
    uint32_t any = 0;
    for (uint32_t i = 0; i <= kMaxHashWords; ++i) {
        x[i] = a[i] ^ b[i];
        any |= x[i];
    }
    const uint32_t bit = r * kDigitBits - 8 * tableStart(r - 1);
    bucket = hashBits(x, bit, BucketBits);
    return any != 0;
}

} // namespace EqCuda
