#pragma once

// The CryptoNight main loops with one hash shared by the N threads (lanes) of a group: 4 for base
// variants 0 and 1, 2 for base variant 2. Every 16-byte value is cut into N slices of 4 / N
// words; a lane loads, encrypts and stores only its own slice of each scratchpad line, so no lane
// ever reads memory that another lane wrote. What the others need travels through a gather
// between stages. The values that steer the loop (a, b, the product, division and square root)
// are small, and every lane carries its own copy of them.
//
// A step is a row of stages over a group: `g.each(f)` runs f on the group's lanes (on the device,
// on the thread's own lane) and `g.gather(rotated)` hands every lane the slices that all lanes
// put, lane i's first, or (rotated) its own first and then those of the lanes after it. The
// stages capture by value, so everything a lane carries lives in its `Lane`. The tests run the
// same steps with a processor group that runs the lanes in lockstep.

#include "gpu/cuda/cryptonight/CryptonightKernelBodies.h"

#include <cstdint>

namespace CnLanes {

// 4 / N consecutive 32-bit words of a 16-byte value.
template <uint32_t N> struct Slice
{
    uint32_t w[4 / N];
};

template <uint32_t N> struct Lane
{
    static_assert(N == 1 || N == 2 || N == 4, "a 16-byte value splits into 1, 2 or 4 slices");
    static constexpr uint32_t kLanes = N;
    static constexpr uint32_t kWords = 4 / N;
    using SlotWord = uint32_t;
    static constexpr uint32_t kSlotWords = 4;

    uint32_t lane = 0;
    CnDevice::LoopState s; // the hash's loop values, whole
    uint64_t offset = 0; // byte offset of the line the step is at (j, then k)
    uint64_t c[2] = {0, 0};
    uint64_t d[2] = {0, 0};
    uint64_t product[2] = {0, 0};
    Slice<N> put; // what this lane hands to the others at the next gather
    Slice<N> got[N]; // after a gather: lane i's slice, or lane (lane + i) % N's when rotated
};

// Which lane's slice lands in got[i].
ORVANTA_HD constexpr uint32_t gatherSource(uint32_t lane, uint32_t i, uint32_t n, bool rotated)
{
    return rotated ? (lane + i) % n : i;
}

// The shared-memory exchange (devices without warp shuffles, and the processor harness): every
// lane writes its slice, then reads all of them. `slots` holds the group's four words.
template <uint32_t N> ORVANTA_HD inline void putSlot(volatile uint32_t* slots, const Lane<N>& l)
{
    for (uint32_t k = 0; k < Lane<N>::kWords; ++k) {
        slots[l.lane * Lane<N>::kWords + k] = l.put.w[k];
    }
}

template <uint32_t N> ORVANTA_HD inline void takeSlots(const volatile uint32_t* slots, Lane<N>& l, bool rotated)
{
    for (uint32_t i = 0; i < N; ++i) {
        const uint32_t from = gatherSource(l.lane, i, N, rotated);
        for (uint32_t k = 0; k < Lane<N>::kWords; ++k) {
            l.got[i].w[k] = slots[from * Lane<N>::kWords + k];
        }
    }
}

// Word w (0..3) of the value gathered last in lane order; w is known when compiling.
template <uint32_t N> ORVANTA_HD inline uint32_t gathered(const Lane<N>& l, uint32_t w)
{
    return l.got[(w & 3) / Lane<N>::kWords].w[(w & 3) % Lane<N>::kWords];
}

template <uint32_t N> ORVANTA_HD inline uint64_t gathered64(const Lane<N>& l, uint32_t half)
{
    return gathered(l, 2 * half) | (static_cast<uint64_t>(gathered(l, 2 * half + 1)) << 32);
}

// Word w of a 16-byte value held as two 64-bit halves.
ORVANTA_HD inline uint32_t word32(const uint64_t v[2], uint32_t w)
{
    const uint64_t half = (w & 2) != 0 ? v[1] : v[0];
    return static_cast<uint32_t>((w & 1) != 0 ? half >> 32 : half);
}

// The lane's slice of the line at `line` goes out at the next gather.
template <uint32_t N> ORVANTA_HD inline void putLine(Lane<N>& l, const uint32_t* line)
{
    for (uint32_t k = 0; k < Lane<N>::kWords; ++k) {
        l.put.w[k] = line[l.lane * Lane<N>::kWords + k];
    }
}

// The lane's column k of an AES round over the block gathered rotated (so that the words the
// column reads sit at fixed places), under the key word `key`.
template <uint32_t N>
ORVANTA_HD inline uint32_t aesColumn(const uint32_t* t, const Lane<N>& l, uint32_t k, uint32_t key)
{
    return t[gathered(l, k) & 0xFF] ^ t[256 + ((gathered(l, k + 1) >> 8) & 0xFF)]
        ^ t[512 + ((gathered(l, k + 2) >> 16) & 0xFF)] ^ t[768 + (gathered(l, k + 3) >> 24)] ^ key;
}

// One step of the variant-0 loop (variant 1 with Tweak), any lane count.
template <uint32_t Mask, bool Tweak, class Group>
ORVANTA_HD inline void wordStep(Group& g, const uint32_t* t, uint32_t* pad)
{
    using L = typename Group::LaneType;
    constexpr uint32_t W = L::kWords;
    g.each([=](L& l) {
        l.offset = l.s.a[0] & Mask;
        putLine(l, pad + l.offset / 4);
    });
    g.gather(true);
    g.each([=](L& l) {
        uint32_t* line = pad + l.offset / 4;
        for (uint32_t k = 0; k < W; ++k) {
            const uint32_t col = l.lane * W + k;
            const uint32_t c = aesColumn(t, l, k, word32(l.s.a, col));
            uint32_t stored = word32(l.s.b, col) ^ c;
            if (Tweak && col == 2) {
                stored = static_cast<uint32_t>(CnDevice::variant1Tweak(stored)); // byte 11 lives in word 2
            }
            line[col] = stored;
            l.put.w[k] = c;
        }
    });
    g.gather(false);
    g.each([=](L& l) {
        l.c[0] = gathered64(l, 0);
        l.c[1] = gathered64(l, 1);
        l.offset = l.c[0] & Mask;
        putLine(l, pad + l.offset / 4);
    });
    g.gather(false);
    g.each([=](L& l) {
        const uint64_t d0 = gathered64(l, 0);
        const uint64_t d1 = gathered64(l, 1);
        uint64_t hi = 0;
        const uint64_t lo = CnDevice::mul128(l.c[0], d0, hi);
        l.s.a[0] += hi;
        l.s.a[1] += lo;
        const uint64_t stored[2] = {l.s.a[0], Tweak ? l.s.a[1] ^ l.s.tweak : l.s.a[1]};
        uint32_t* line = pad + l.offset / 4;
        for (uint32_t k = 0; k < W; ++k) {
            const uint32_t col = l.lane * W + k;
            line[col] = word32(stored, col);
        }
        l.s.a[0] ^= d0;
        l.s.a[1] ^= d1;
        l.s.b[0] = l.c[0];
        l.s.b[1] = l.c[1];
    });
}

ORVANTA_HD inline uint64_t halfOf(const uint64_t v[2], uint32_t h)
{
    return h != 0 ? v[1] : v[0];
}

// Variant 2's shuffle of the three other lines of the 64-byte block at `offset`, on the lane's
// 64-bit halves: it adds b1, b (XOR x) and a, and gives the lane's halves of the old line at
// offset ^ 0x20.
template <uint32_t N>
ORVANTA_HD inline void shuffleHalves(const Lane<N>& l, uint64_t* pad, uint64_t offset, const uint64_t x[2],
                                     uint64_t l2[2 / N])
{
    constexpr uint32_t H = 2 / N;
    uint64_t* p1 = pad + (offset ^ 0x10) / 8;
    uint64_t* p2 = pad + (offset ^ 0x20) / 8;
    uint64_t* p3 = pad + (offset ^ 0x30) / 8;
    for (uint32_t i = 0; i < H; ++i) {
        const uint32_t h = l.lane * H + i;
        const uint64_t l1 = p1[h];
        const uint64_t old2 = p2[h];
        const uint64_t l3 = p3[h];
        p1[h] = l3 + halfOf(l.s.b1, h);
        p2[h] = (l1 ^ halfOf(x, h)) + halfOf(l.s.b, h);
        p3[h] = old2 + halfOf(l.s.a, h);
        l2[i] = old2;
    }
}

// One step of the variant-2 loop, one or two lanes (the shuffle's additions carry within a
// 64-bit half, so a half is the smallest slice).
template <uint32_t Mask, class Group> ORVANTA_HD inline void variant2Step(Group& g, const uint32_t* t, uint32_t* pad)
{
    using L = typename Group::LaneType;
    static_assert(L::kLanes <= 2, "variant 2 splits a line into 64-bit halves at most");
    constexpr uint32_t W = L::kWords;
    constexpr uint32_t H = 2 / L::kLanes;
    uint64_t* pad64 = reinterpret_cast<uint64_t*>(pad);
    g.each([=](L& l) {
        l.offset = l.s.a[0] & Mask;
        putLine(l, pad + l.offset / 4);
    });
    g.gather(true);
    g.each([=](L& l) {
        uint32_t c[W];
        for (uint32_t k = 0; k < W; ++k) {
            const uint32_t col = l.lane * W + k;
            c[k] = aesColumn(t, l, k, word32(l.s.a, col));
            l.put.w[k] = c[k];
        }
        const uint64_t none[2] = {0, 0};
        uint64_t ignored[H];
        shuffleHalves(l, pad64, l.offset, none, ignored);
        uint64_t* line = pad64 + l.offset / 8;
        for (uint32_t i = 0; i < H; ++i) {
            const uint32_t h = l.lane * H + i;
            line[h] = halfOf(l.s.b, h) ^ (c[2 * i] | (static_cast<uint64_t>(c[2 * i + 1]) << 32));
        }
    });
    g.gather(false);
    g.each([=](L& l) {
        l.c[0] = gathered64(l, 0);
        l.c[1] = gathered64(l, 1);
        l.offset = l.c[0] & Mask;
        putLine(l, pad + l.offset / 4);
    });
    g.gather(false);
    g.each([=](L& l) {
        l.d[0] = gathered64(l, 0) ^ l.s.division ^ (l.s.sqrt << 32);
        l.d[1] = gathered64(l, 1);
        l.s.division = CnDevice::variant2Division(l.c[0], l.c[1], l.s.sqrt);
        l.s.sqrt = CnDevice::variant2SquareRoot(l.c[0] + l.s.division);
        l.product[1] = CnDevice::mul128(l.c[0], l.d[0], l.product[0]);
        uint64_t l2[H];
        shuffleHalves(l, pad64, l.offset, l.product, l2);
        for (uint32_t i = 0; i < H; ++i) {
            l.put.w[2 * i] = static_cast<uint32_t>(l2[i]);
            l.put.w[2 * i + 1] = static_cast<uint32_t>(l2[i] >> 32);
        }
    });
    g.gather(false);
    g.each([=](L& l) {
        l.s.a[0] += l.product[0] ^ gathered64(l, 0);
        l.s.a[1] += l.product[1] ^ gathered64(l, 1);
        uint64_t* line = pad64 + l.offset / 8;
        for (uint32_t i = 0; i < H; ++i) {
            const uint32_t h = l.lane * H + i;
            line[h] = halfOf(l.s.a, h);
        }
        l.s.a[0] ^= l.d[0];
        l.s.a[1] ^= l.d[1];
        l.s.b1[0] = l.s.b[0];
        l.s.b1[1] = l.s.b[1];
        l.s.b[0] = l.c[0];
        l.s.b[1] = l.c[1];
    });
}

// Part of 2^bfactor of one hash's main loop: `Iterations >> bfactor` steps, the loop values read
// from and written back to `a` and `b` (a 16-word record a hash for base variant 2, else 4 words).
// Each lane writes back its own words of every 16-byte value, so every lane's copy counts.
template <uint32_t Iterations, uint32_t Words, uint32_t Mask, int Base, class Group>
ORVANTA_HD inline void phase2Part(Group& g, const uint32_t* t, uint32_t hash, int32_t bfactor, uint32_t* longState,
                                  uint32_t* a, uint32_t* b, const uint32_t* state, uint32_t startNonce,
                                  const uint32_t* input)
{
    using L = typename Group::LaneType;
    constexpr uint32_t W = L::kWords;
    constexpr uint32_t recordWords = Base == 2 ? 16 : 4;
    uint32_t* pad = longState + static_cast<uint64_t>(Words) * hash;
    uint32_t* ctxA = a + 4 * hash;
    uint32_t* ctxB = b + recordWords * hash;
    const uint32_t* myState = state + CnDevice::kStateWords * hash;
    g.each([=](L& l) {
        l.s.a[0] = CnDevice::word64(ctxA);
        l.s.a[1] = CnDevice::word64(ctxA + 2);
        l.s.b[0] = CnDevice::word64(ctxB);
        l.s.b[1] = CnDevice::word64(ctxB + 2);
        if (Base == 2) {
            l.s.b1[0] = CnDevice::word64(ctxB + 4);
            l.s.b1[1] = CnDevice::word64(ctxB + 6);
            l.s.division = CnDevice::word64(ctxB + 8);
            l.s.sqrt = CnDevice::word64(ctxB + 10);
        }
        if (Base == 1) {
            // Blob bytes 35..42 with the hash's nonce in 39..42, XOR state bytes 192..199.
            const uint32_t nonce = startNonce + hash;
            const uint64_t bytes = (((input[8] >> 24) | (static_cast<uint64_t>(input[9]) << 8)) & 0xFFFFFFFFull)
                | (static_cast<uint64_t>(nonce) << 32);
            l.s.tweak = bytes ^ CnDevice::word64(myState + 48);
        }
    });
    const uint32_t steps = Iterations >> bfactor;
    for (uint32_t i = 0; i < steps; ++i) {
        if constexpr (Base == 2) {
            variant2Step<Mask>(g, t, pad);
        } else {
            wordStep<Mask, Base == 1>(g, t, pad);
        }
    }
    g.each([=](L& l) {
        const uint64_t record[6] = {l.s.b[0], l.s.b[1], l.s.b1[0], l.s.b1[1], l.s.division, l.s.sqrt};
        for (uint32_t k = 0; k < W; ++k) {
            const uint32_t w = l.lane * W + k;
            ctxA[w] = word32(l.s.a, w);
            for (uint32_t value = 0; value < (Base == 2 ? 3u : 1u); ++value) {
                ctxB[4 * value + w] = word32(record + 2 * value, w);
            }
        }
    });
}

} // namespace CnLanes
