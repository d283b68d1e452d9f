#include "hash/equihash/EquihashCpuSolver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include <sys/mman.h>

#include "hash/equihash/equihash_blake.h"

namespace Equihash {
namespace {

// Work-area plan, offsets from the context. The solutions, key table, counters and pair list
// share the bottom; the entry tables of later rounds lie over tree tables not yet written.
constexpr size_t kSolutions = 0;
constexpr size_t kKeyTable = 0;
constexpr uint32_t kKeys = 4096;
constexpr size_t kCountsA = 16384; // rounds 1, 3, 5, 7; then the candidate count
constexpr size_t kCountsB = 18432; // hashing phase, rounds 2, 4, 6, 8
constexpr size_t kPairList = 20480;
constexpr uint32_t kMaxPairs = 16384;
constexpr size_t kPrecomp = 102656;
constexpr size_t kTreeTables = 102912;
constexpr uint32_t kReferences = 256 * kBucketEntries;
constexpr size_t kTreeTableBytes = size_t(kReferences) * 4;
constexpr size_t kEntryTables[9] = {106861056, 35688960,  118723072, 59412992, 118723072,
                                    83137024,  130585088, 106861056, 130585088};
constexpr size_t kCandidates = 106861056;
constexpr uint32_t kMaxCandidates = kReferences;
constexpr uint32_t kLevels = 8;
constexpr size_t kHugePage = 2 * 1024 * 1024;

static_assert(sizeof(BlakePrecomp) <= 224, "precomputation overruns the tree tables");
static_assert(kTreeTables + 9 * kTreeTableBytes == kEntryTables[0], "D0 lies above T8");
static_assert(kEntryTables[0] + size_t(kReferences) * kHashEntryBytes + 4096 == EquihashCpuSolver::kWorkAreaSize,
              "work area is the plan plus alignment slack");
static_assert(EquihashCpuSolver::kMaxSolutions * kSolutionSize <= kPrecomp, "solutions reach the precomputation");

uint16_t* counts(uint8_t* ctx, int round)
{
    // Round 0 is the hashing phase.
    return reinterpret_cast<uint16_t*>(ctx + (round % 2 == 1 ? kCountsA : kCountsB));
}

uint32_t* treeTable(uint8_t* ctx, uint32_t level)
{
    return reinterpret_cast<uint32_t*>(ctx + kTreeTables + level * kTreeTableBytes);
}

// Bits [Shift, Shift + Bits) of a little-endian integer held in 64-bit words.
template <int Shift, int Bits> inline uint32_t field(const uint64_t* w)
{
    constexpr int word = Shift / 64, bit = Shift % 64;
    uint64_t v = w[word] >> bit;
    if constexpr (bit + Bits > 64)
        v |= w[word + 1] << (64 - bit);
    return static_cast<uint32_t>(v & ((uint64_t(1) << Bits) - 1));
}

// Entries of W bytes travel as 64-bit words, one register load or store per word (a copy
// through the stack would stall on store forwarding).
struct Words
{
    uint64_t w[3];
};

template <int W> inline Words loadEntry(const uint8_t* src)
{
    static_assert(W % 4 == 0 && W <= 24, "entries are whole 32-bit words");
    Words e{};
    for (int i = 0; i < W / 8; ++i)
        std::memcpy(&e.w[i], src + 8 * i, 8);
    if constexpr (W % 8 != 0) {
        uint32_t tail;
        std::memcpy(&tail, src + W - 4, 4);
        e.w[W / 8] = tail;
    }
    return e;
}

template <int W> inline void storeEntry(uint8_t* dst, const Words& e)
{
    for (int i = 0; i < W / 8; ++i)
        std::memcpy(dst + 8 * i, &e.w[i], 8);
    if constexpr (W % 8 != 0) {
        const auto tail = static_cast<uint32_t>(e.w[W / 8]);
        std::memcpy(dst + W - 4, &tail, 4);
    }
}

// Pairs every entry of bucket b with each earlier entry of the same 12-bit key (the key being
// bits [Shift, Shift + 12) of the W-byte entry). A key slot holds a count (bits 16..20) and
// either the position of its only entry or where the pairs of its latest entry begin.
template <int Shift, int W>
uint32_t matchKeys(uint8_t* ctx, const uint8_t* bucketIn, const uint16_t* inCounts, uint32_t b)
{
    static_assert(Shift % 8 + 12 <= 16 && Shift / 8 + 2 <= W, "key must sit in two bytes of the entry");
    auto* keys = reinterpret_cast<uint32_t*>(ctx + kKeyTable);
    auto* pairs = reinterpret_cast<uint32_t*>(ctx + kPairList);
    std::memset(keys, 0, kKeys * sizeof(uint32_t));
    uint32_t n = 0;
    for (uint32_t list = 0; list < 4; ++list) {
        const uint32_t len = inCounts[list * 256 + b];
        for (uint32_t slot = 0; slot < len; ++slot) {
            const uint32_t p = list * kListEntries + slot;
            uint16_t raw;
            std::memcpy(&raw, bucketIn + size_t(p) * W + Shift / 8, 2);
            uint32_t& key = keys[(raw >> (Shift % 8)) & 0xfff];
            const uint32_t count = key >> 16, value = key & 0xffff;
            if (count == 0) {
                key = (1u << 16) | p;
                continue;
            }
            if (n == kMaxPairs)
                return n;
            if (count == 1) {
                pairs[n] = value | (p << 16);
                key = (2u << 16) | n;
                ++n;
                continue;
            }
            key = (std::min(count + 1, 31u) << 16) | n;
            for (uint32_t k = 0; k + 1 < count; ++k) {
                if (n == kMaxPairs)
                    return n;
                pairs[n++] = (pairs[value + k] & 0xffff) | (p << 16);
            }
            if (n == kMaxPairs)
                return n;
            pairs[n++] = (pairs[value + count - 2] >> 16) | (p << 16);
        }
    }
    return n;
}

// Collision round J: inputs D(J-1) of InW bytes collide on hash bits 20(J-1) .. 20J-1; their
// XOR goes to bucket (bits 20J .. 20J+7) of D(J), OutW bytes, with its tree record in T(J).
template <int J, int InW, int OutW> void collide(uint8_t* ctx)
{
    constexpr int kKeyShift = 200 - 20 * J;
    constexpr int kBucketShift = 192 - 20 * J;
    const uint8_t* in = ctx + kEntryTables[J - 1];
    uint8_t* out = ctx + kEntryTables[J];
    uint32_t* tree = treeTable(ctx, J);
    const uint16_t* inCounts = counts(ctx, J - 1);
    uint16_t* outCounts = counts(ctx, J);
    const auto* pairs = reinterpret_cast<const uint32_t*>(ctx + kPairList);
    std::memset(outCounts, 0, 4 * 256 * sizeof(uint16_t));

    for (uint32_t b = 0; b < 256; ++b) {
        const uint8_t* bucketIn = in + size_t(b) * kBucketEntries * InW;
        const uint32_t n = matchKeys<kKeyShift, InW>(ctx, bucketIn, inCounts, b);
        const uint32_t list = b / 64;
        const uint32_t recordHigh = (b % 64) << 26;
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t lo = pairs[k] & 0xffff, hi = pairs[k] >> 16;
            Words x = loadEntry<InW>(bucketIn + size_t(lo) * InW);
            const Words y = loadEntry<InW>(bucketIn + size_t(hi) * InW);
            for (int i = 0; i < 3; ++i)
                x.w[i] ^= y.w[i];
            // Equal entries would only lead to repeated indices.
            if constexpr (J >= 4) {
                if ((x.w[0] | x.w[1] | x.w[2]) == 0)
                    continue;
            }
            const uint32_t nb = field<kBucketShift, 8>(x.w);
            uint16_t& count = outCounts[list * 256 + nb];
            if (count == kListEntries)
                continue;
            const uint32_t p = list * kListEntries + count;
            storeEntry<OutW>(out + (size_t(nb) * kBucketEntries + p) * OutW, x);
            tree[p * 256 + nb] = recordHigh | (hi * (hi - 1) / 2 + lo);
            ++count;
        }
    }
}

// Last 40 bits: pairs of equal D8 entries become candidates, two references into T8.
uint32_t finalRound(uint8_t* ctx)
{
    const uint8_t* in = ctx + kEntryTables[8];
    const uint16_t* inCounts = counts(ctx, 8);
    const auto* pairs = reinterpret_cast<const uint32_t*>(ctx + kPairList);
    auto* candidates = reinterpret_cast<uint32_t*>(ctx + kCandidates);
    uint32_t found = 0;
    for (uint32_t b = 0; b < 256; ++b) {
        const uint8_t* bucketIn = in + size_t(b) * kBucketEntries * 4;
        const uint32_t n = matchKeys<20, 4>(ctx, bucketIn, inCounts, b);
        for (uint32_t k = 0; k < n && found < kMaxCandidates; ++k) {
            const uint32_t lo = pairs[k] & 0xffff, hi = pairs[k] >> 16;
            if (std::memcmp(bucketIn + lo * 4, bucketIn + hi * 4, 4) != 0)
                continue;
            candidates[2 * found] = lo * 256 + b;
            candidates[2 * found + 1] = hi * 256 + b;
            ++found;
        }
    }
    std::memcpy(ctx + kCountsA, &found, sizeof(found));
    return found;
}

bool allDistinct(const uint32_t* refs, uint32_t n)
{
    uint32_t sorted[kSolutionIndices];
    std::copy(refs, refs + n, sorted);
    std::sort(sorted, sorted + n);
    return std::adjacent_find(sorted, sorted + n) == sorted + n;
}

// Expands a candidate through T8..T1 into 512 references into T0, in tree order; false when
// an index would repeat. A subtree that occurs twice shows as a repeated reference on its own
// level already, which spares the deeper lookups.
bool expand(uint8_t* ctx, const uint32_t* candidate, uint32_t refs[kSolutionIndices])
{
    uint32_t next[kSolutionIndices];
    refs[0] = candidate[0];
    refs[1] = candidate[1];
    uint32_t n = 2;
    for (uint32_t level = kLevels; level >= 1; --level) {
        const uint32_t* tree = treeTable(ctx, level);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t r = refs[i];
            const uint32_t record = tree[r];
            const uint32_t t = record & 0x3ffffff;
            const auto hi = static_cast<uint32_t>(std::llround(std::sqrt(2.0 * t + 1.0)));
            const uint32_t lo = t - hi * (hi - 1) / 2;
            const uint32_t bucket = ((r / 256) / kListEntries) * 64 + (record >> 26);
            next[2 * i] = lo * 256 + bucket;
            next[2 * i + 1] = hi * 256 + bucket;
        }
        n *= 2;
        std::memcpy(refs, next, n * sizeof(uint32_t));
        if (!allDistinct(refs, n))
            return false;
    }
    return true;
}

// Bottom up, the half whose first index is smaller goes first in every aligned block.
void canonicalOrder(uint32_t indices[kSolutionIndices])
{
    for (uint32_t size = 2; size <= kSolutionIndices; size *= 2) {
        const uint32_t half = size / 2;
        for (uint32_t start = 0; start < kSolutionIndices; start += size) {
            if (indices[start] > indices[start + half])
                std::swap_ranges(indices + start, indices + start + half, indices + start + half);
        }
    }
}

uint32_t assemble(uint8_t* ctx, uint32_t candidateCount)
{
    const auto* candidates = reinterpret_cast<const uint32_t*>(ctx + kCandidates);
    const uint32_t* t0 = treeTable(ctx, 0);
    uint32_t solutions = 0;
    for (uint32_t c = 0; c < candidateCount && solutions < EquihashCpuSolver::kMaxSolutions; ++c) {
        uint32_t refs[kSolutionIndices];
        if (!expand(ctx, candidates + 2 * c, refs))
            continue;
        uint32_t indices[kSolutionIndices];
        for (size_t i = 0; i < kSolutionIndices; ++i)
            indices[i] = t0[refs[i]];
        canonicalOrder(indices);
        encodeSolution(indices, ctx + kSolutions + solutions * kSolutionSize);
        ++solutions;
    }
    return solutions;
}

} // namespace

bool EquihashCpuSolver::formSupported(Form form)
{
    // The check includes the operating system's saving of the vector registers.
    return form == Form::Portable || __builtin_cpu_supports("avx");
}

EquihashCpuSolver::Form EquihashCpuSolver::bestForm()
{
    return formSupported(Form::Avx) ? Form::Avx : Form::Portable;
}

EquihashCpuSolver::EquihashCpuSolver()
    : EquihashCpuSolver(bestForm())
{
}

EquihashCpuSolver::EquihashCpuSolver(Form form)
    : m_form(form)
{
    if (!formSupported(form))
        throw std::runtime_error("The Equihash solver needs AVX, which this processor lacks");
    // Scattered accesses over 170 MB: ask for transparent huge pages before the first touch.
    void* area = nullptr;
    if (posix_memalign(&area, kHugePage, kWorkAreaSize) != 0)
        throw std::bad_alloc();
    m_workArea.reset(static_cast<uint8_t*>(area));
    madvise(area, kWorkAreaSize, MADV_HUGEPAGE);
    std::memset(area, 0, kWorkAreaSize);
    const auto base = reinterpret_cast<uintptr_t>(area);
    m_context = m_workArea.get() + ((4096 - base % 4096) % 4096);
}

void EquihashCpuSolver::prepare(const uint8_t* header)
{
    prepareBlake(*reinterpret_cast<BlakePrecomp*>(m_context + kPrecomp), header);
}

uint32_t EquihashCpuSolver::solve(const uint8_t* /*header*/, uint32_t nonce)
{
    uint8_t* ctx = m_context;
    m_count = 0;
    uint16_t* hashCounts = counts(ctx, 0);
    std::memset(hashCounts, 0, 4 * 256 * sizeof(uint16_t));
    const HashTargets targets{ctx + kEntryTables[0], treeTable(ctx, 0), hashCounts};
    const auto& pre = *reinterpret_cast<const BlakePrecomp*>(ctx + kPrecomp);
    if (m_form == Form::Avx)
        hashAllAvx(pre, nonce, targets);
    else
        hashAllPortable(pre, nonce, targets);

    collide<1, 24, 24>(ctx);
    collide<2, 24, 20>(ctx);
    collide<3, 20, 20>(ctx);
    collide<4, 20, 16>(ctx);
    collide<5, 16, 12>(ctx);
    collide<6, 12, 12>(ctx);
    collide<7, 12, 8>(ctx);
    collide<8, 8, 4>(ctx);
    const uint32_t candidates = finalRound(ctx);
    m_count = assemble(ctx, candidates);
    return m_count;
}

bool EquihashCpuSolver::getSolution(uint8_t* block, uint32_t n)
{
    // A number past the last count would read tables, not a solution.
    if (n >= m_count)
        return false;
    std::memcpy(block + kSolutionOffset, m_context + kSolutions + size_t(n) * kSolutionSize, kSolutionSize);
    return true;
}

} // namespace Equihash
