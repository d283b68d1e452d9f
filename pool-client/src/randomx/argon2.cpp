#include "randomx/argon2.h"

#include <cstring>

#include "randomx/blake2b.h"

namespace randomx {

namespace {

constexpr size_t BlockWords = Argon2BlockSize / 8;
constexpr uint32_t Argon2dType = 0;

struct Block
{
    uint64_t v[BlockWords];
};

inline uint64_t rotr64(uint64_t x, unsigned n)
{
    return (x >> n) | (x << (64 - n));
}

// BlaMka: the BLAKE2b addition with a 32x32-bit product that keeps the function memory-hard.
inline uint64_t fBlaMka(uint64_t x, uint64_t y)
{
    const uint64_t m = 0xFFFFFFFFULL;
    return x + y + 2 * ((x & m) * (y & m));
}

inline void gb(uint64_t& a, uint64_t& b, uint64_t& c, uint64_t& d)
{
    a = fBlaMka(a, b);
    d = rotr64(d ^ a, 32);
    c = fBlaMka(c, d);
    b = rotr64(b ^ c, 24);
    a = fBlaMka(a, b);
    d = rotr64(d ^ a, 16);
    c = fBlaMka(c, d);
    b = rotr64(b ^ c, 63);
}

// The BLAKE2b round on sixteen words picked by the row or column pattern.
inline void permute(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3, uint64_t& v4, uint64_t& v5, uint64_t& v6,
                    uint64_t& v7, uint64_t& v8, uint64_t& v9, uint64_t& v10, uint64_t& v11, uint64_t& v12,
                    uint64_t& v13, uint64_t& v14, uint64_t& v15)
{
    gb(v0, v4, v8, v12);
    gb(v1, v5, v9, v13);
    gb(v2, v6, v10, v14);
    gb(v3, v7, v11, v15);
    gb(v0, v5, v10, v15);
    gb(v1, v6, v11, v12);
    gb(v2, v7, v8, v13);
    gb(v3, v4, v9, v14);
}

// G: next = P(prev ^ ref) ^ prev ^ ref, XORed into next from the second pass on.
void fillBlock(const Block& prev, const Block& ref, Block& next, bool withXor)
{
    Block r;
    Block t;
    for (size_t i = 0; i < BlockWords; ++i) {
        r.v[i] = prev.v[i] ^ ref.v[i];
        t.v[i] = withXor ? r.v[i] ^ next.v[i] : r.v[i];
    }
    uint64_t* v = r.v;
    for (size_t i = 0; i < 8; ++i) {
        uint64_t* q = v + 16 * i;
        permute(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], q[8], q[9], q[10], q[11], q[12], q[13], q[14], q[15]);
    }
    for (size_t i = 0; i < 8; ++i) {
        uint64_t* q = v + 2 * i;
        permute(q[0], q[1], q[16], q[17], q[32], q[33], q[48], q[49], q[64], q[65], q[80], q[81], q[96], q[97], q[112],
                q[113]);
    }
    for (size_t i = 0; i < BlockWords; ++i) {
        next.v[i] = t.v[i] ^ r.v[i];
    }
}

void store32(uint8_t* p, uint32_t value)
{
    std::memcpy(p, &value, 4);
}

void update32(blake2b_state& state, uint32_t value)
{
    uint8_t bytes[4];
    store32(bytes, value);
    blake2b_update(&state, bytes, 4);
}

struct Geometry
{
    uint32_t lanes;
    uint32_t segmentLength;
    uint32_t laneLength;
};

Geometry geometryOf(const Argon2Input& input)
{
    Geometry g;
    g.lanes = input.lanes;
    g.segmentLength = input.memoryKiB / (input.lanes * Argon2SyncPoints);
    g.laneLength = g.segmentLength * Argon2SyncPoints;
    return g;
}

// The block of the reference area picked by J1 (RFC 9106, 3.4.1.2).
uint32_t referenceIndex(const Geometry& g, uint32_t pass, uint32_t slice, uint32_t index, uint32_t j1, bool sameLane)
{
    uint32_t areaSize;
    if (pass == 0) {
        if (slice == 0) {
            areaSize = index - 1;
        } else if (sameLane) {
            areaSize = slice * g.segmentLength + index - 1;
        } else {
            areaSize = slice * g.segmentLength + (index == 0 ? -1 : 0);
        }
    } else if (sameLane) {
        areaSize = g.laneLength - g.segmentLength + index - 1;
    } else {
        areaSize = g.laneLength - g.segmentLength + (index == 0 ? -1 : 0);
    }
    uint64_t relative = j1;
    relative = (relative * relative) >> 32;
    relative = areaSize - 1 - ((areaSize * relative) >> 32);
    const uint32_t start = (pass != 0 && slice != Argon2SyncPoints - 1) ? (slice + 1) * g.segmentLength : 0;
    return static_cast<uint32_t>((start + relative) % g.laneLength);
}

void fillSegment(Block* memory, const Geometry& g, uint32_t pass, uint32_t lane, uint32_t slice)
{
    const uint32_t startIndex = (pass == 0 && slice == 0) ? 2 : 0;
    uint32_t current = lane * g.laneLength + slice * g.segmentLength + startIndex;
    uint32_t previous = (current % g.laneLength == 0) ? current + g.laneLength - 1 : current - 1;
    for (uint32_t i = startIndex; i < g.segmentLength; ++i, ++current, ++previous) {
        if (current % g.laneLength == 1) {
            previous = current - 1;
        }
        const uint64_t pseudoRandom = memory[previous].v[0];
        uint32_t refLane = static_cast<uint32_t>((pseudoRandom >> 32) % g.lanes);
        if (pass == 0 && slice == 0) {
            refLane = lane;
        }
        const uint32_t refIndex =
            referenceIndex(g, pass, slice, i, static_cast<uint32_t>(pseudoRandom), refLane == lane);
        fillBlock(memory[previous], memory[g.laneLength * refLane + refIndex], memory[current], pass != 0);
    }
}

} // namespace

void argon2dPrehash(uint8_t h0[64], const Argon2Input& input)
{
    blake2b_state state;
    blake2b_init(&state, 64);
    update32(state, input.lanes);
    update32(state, input.tagLength);
    update32(state, input.memoryKiB);
    update32(state, input.passes);
    update32(state, Argon2Version);
    update32(state, Argon2dType);
    update32(state, static_cast<uint32_t>(input.passwordSize));
    blake2b_update(&state, input.password, input.passwordSize);
    update32(state, static_cast<uint32_t>(input.saltSize));
    blake2b_update(&state, input.salt, input.saltSize);
    update32(state, static_cast<uint32_t>(input.secretSize));
    blake2b_update(&state, input.secret, input.secretSize);
    update32(state, static_cast<uint32_t>(input.associatedDataSize));
    blake2b_update(&state, input.associatedData, input.associatedDataSize);
    blake2b_final(&state, h0, 64);
}

void argon2dFirstBlocks(void* memory, const Argon2Input& input)
{
    const Geometry g = geometryOf(input);
    uint8_t seed[64 + 8];
    argon2dPrehash(seed, input);
    auto* blocks = static_cast<uint8_t*>(memory);
    for (uint32_t lane = 0; lane < g.lanes; ++lane) {
        store32(seed + 68, lane);
        for (uint32_t column = 0; column < 2; ++column) {
            store32(seed + 64, column);
            blake2b_long(blocks + (static_cast<size_t>(lane) * g.laneLength + column) * Argon2BlockSize,
                         Argon2BlockSize, seed, sizeof(seed));
        }
    }
}

namespace {

bool fillPass(void* memory, const Argon2Input& input, uint32_t pass, const std::atomic<bool>* proceed)
{
    const Geometry g = geometryOf(input);
    auto* blocks = static_cast<Block*>(memory);
    // Within a slice the lanes reference only finished slices, so any lane order gives the same memory.
    for (uint32_t slice = 0; slice < Argon2SyncPoints; ++slice) {
        for (uint32_t lane = 0; lane < g.lanes; ++lane) {
            if (proceed && !proceed->load(std::memory_order_relaxed)) {
                return false;
            }
            fillSegment(blocks, g, pass, lane, slice);
        }
    }
    return true;
}

} // namespace

void argon2dPass(void* memory, const Argon2Input& input, uint32_t pass)
{
    fillPass(memory, input, pass, nullptr);
}

bool argon2dFill(void* memory, const Argon2Input& input, const std::atomic<bool>* proceed)
{
    argon2dFirstBlocks(memory, input);
    for (uint32_t pass = 0; pass < input.passes; ++pass) {
        if (!fillPass(memory, input, pass, proceed)) {
            return false;
        }
    }
    return true;
}

void argon2dHash(void* tag, void* memory, const Argon2Input& input)
{
    argon2dFill(memory, input);
    const Geometry g = geometryOf(input);
    auto* blocks = static_cast<const Block*>(memory);
    Block last = blocks[g.laneLength - 1];
    for (uint32_t lane = 1; lane < g.lanes; ++lane) {
        const Block& other = blocks[lane * g.laneLength + g.laneLength - 1];
        for (size_t i = 0; i < BlockWords; ++i) {
            last.v[i] ^= other.v[i];
        }
    }
    blake2b_long(tag, input.tagLength, last.v, Argon2BlockSize);
}

} // namespace randomx
