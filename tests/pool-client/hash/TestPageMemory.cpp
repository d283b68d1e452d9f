#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Mem.h"
#include "hash/PageMemory.h"
#include "hash/ethash/ethash.h"
#include "miner/RandomX/MemoryBlock.h"
#include "randomx/configuration.h"
#include "randomx/dataset.h"
#include "randomx/randomx.h"

using PageMemory::Kind;

namespace {

constexpr size_t MiB2 = PageMemory::HugePageSize;

// Restores the default kinds whatever a test turned off.
class PageMemoryTest : public ::testing::Test
{
protected:
    void TearDown() override { PageMemory::setAllowed({}); }
};

} // namespace

TEST_F(PageMemoryTest, TransparentMappingsAreWholeAlignedHugePages)
{
    if (!PageMemory::transparentEnabled())
        GTEST_SKIP() << "transparent huge pages are off on this machine";
    for (size_t size : {size_t(1), MiB2, MiB2 + 1}) {
        SCOPED_TRACE(size);
        const size_t rounded = size <= MiB2 ? MiB2 : 2 * MiB2;
        auto* memory = static_cast<uint8_t*>(PageMemory::mapTransparent(size));
        ASSERT_NE(nullptr, memory);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(memory) % MiB2);
        EXPECT_EQ(0, memory[rounded - 1]); // zero-filled up to the last rounded byte
        std::memset(memory, 0x5a, rounded);
        EXPECT_EQ(Kind::Transparent, PageMemory::kindOf(memory + rounded - 1));
        PageMemory::unmapTransparent(memory, size);
        EXPECT_EQ(Kind::Small, PageMemory::kindOf(memory)); // the whole mapping is gone
    }
}

TEST_F(PageMemoryTest, KindsTurnedOffAreNotUsed)
{
    PageMemory::setAllowed({false, false});
    EXPECT_EQ(MAP_FAILED, PageMemory::mapReserved(MiB2));
    EXPECT_EQ(PageMemory::reservedFailure(), "reserved huge pages are turned off");
    EXPECT_EQ(nullptr, PageMemory::mapTransparent(MiB2));

    // The plain fallback keeps its promises: zero-filled, 2 MiB-aligned, on ordinary pages.
    auto* memory = static_cast<uint8_t*>(PageMemory::mapLarge(MiB2 + 1));
    ASSERT_NE(nullptr, memory);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(memory) % 4096);
    std::memset(memory, 1, 2 * MiB2);
    EXPECT_EQ(Kind::Small, PageMemory::kindOf(memory));
    EXPECT_EQ(0u, PageMemory::transparentBytes(memory));
    PageMemory::unmapLarge(memory, MiB2 + 1);
}

namespace {

// What mapReserved asked of the system: the mapping's flags, each populated slice as (offset,
// length), and the failing slice (none when past the end).
struct ReservedTrace
{
    int flags = 0;
    uint8_t* base = nullptr;
    std::vector<std::pair<size_t, size_t>> slices;
    size_t failingSlice = SIZE_MAX;
    size_t unmapped = 0;
};
ReservedTrace trace;

const PageMemory::ReservedCalls tracedCalls = {
    [](size_t size, int flags) {
        trace.flags = flags;
        // Ordinary pages stand in for reserved ones, whole 2 MiB as those; nothing is touched.
        void* memory = mmap(nullptr, (size + MiB2 - 1) / MiB2 * MiB2, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        trace.base = static_cast<uint8_t*>(memory);
        return memory;
    },
    [](void* address, size_t size) {
        trace.slices.emplace_back(static_cast<uint8_t*>(address) - trace.base, size);
        return trace.slices.size() - 1 == trace.failingSlice ? -1 : 0;
    },
    [](void* address, size_t size) {
        trace.unmapped = size;
        return munmap(address, size);
    },
};

} // namespace

// The kernel clears populated huge pages holding the process's memory-map lock; one slice at a
// time lets a thread growing its heap in between instead of after the whole mapping.
TEST_F(PageMemoryTest, ReservedPagesArePopulatedInSlices)
{
    constexpr size_t MiB = 1 << 20;
    constexpr size_t Slice = PageMemory::PopulateSlice;
    ASSERT_LE(Slice, 64 * MiB);
    struct Row
    {
        size_t size;
        size_t failingSlice;
        size_t slices; // tried
    };
    const Row rows[] = {
        {1, SIZE_MAX, 1},  {Slice, SIZE_MAX, 1}, {Slice + 1, SIZE_MAX, 2}, {2080 * MiB, SIZE_MAX, 2080 * MiB / Slice},
        {3 * Slice, 1, 2}, // a page that could not be had
        {Slice + 3, 1, 2}, // the same, in a mapping that is not whole pages
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        trace = ReservedTrace();
        trace.failingSlice = row.failingSlice;
        PageMemory::setReservedCallsForTests(tracedCalls);
        void* memory = PageMemory::mapReserved(row.size);
        PageMemory::setReservedCallsForTests(PageMemory::realReservedCalls);

        EXPECT_EQ(MAP_HUGETLB, trace.flags & MAP_HUGETLB);
        EXPECT_EQ(0, trace.flags & MAP_POPULATE);
        const size_t whole = (row.size + MiB2 - 1) / MiB2 * MiB2;
        ASSERT_EQ(row.slices, trace.slices.size());
        size_t next = 0;
        for (const auto& slice : trace.slices) {
            EXPECT_EQ(next, slice.first);
            EXPECT_LE(slice.second, Slice);
            next += slice.second;
        }
        if (row.failingSlice == SIZE_MAX) {
            EXPECT_EQ(whole, next) << "every page populated";
            ASSERT_EQ(static_cast<void*>(trace.base), memory);
            munmap(memory, whole);
        } else {
            EXPECT_EQ(MAP_FAILED, memory);
            EXPECT_EQ(whole, trace.unmapped);
            EXPECT_EQ(PageMemory::reservedFailure(),
                      "the kernel could not fill the slice at " + std::to_string(row.failingSlice * Slice >> 20)
                          + " MiB of " + std::to_string(whole >> 20) + " MiB");
        }
    }
}

// The real slice call: pages it populates are in memory, and pages it cannot have (the end of a
// file mapping past the file, where a touch would raise SIGBUS) are an error, never a signal.
TEST_F(PageMemoryTest, PopulatedSliceIsInMemoryAndAMissingPageIsNoSignal)
{
    const size_t size = 2 * MiB2;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, memory);
    EXPECT_EQ(0, PageMemory::realReservedCalls.populate(memory, size));
    std::vector<unsigned char> pages(size / 4096);
    ASSERT_EQ(0, mincore(memory, size, pages.data()));
    EXPECT_TRUE(std::all_of(pages.begin(), pages.end(), [](unsigned char page) { return page & 1; }));
    munmap(memory, size);

    const int file = memfd_create("past-the-end", 0);
    ASSERT_GE(file, 0);
    void* pastTheEnd = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    ASSERT_NE(MAP_FAILED, pastTheEnd);
    EXPECT_EQ(-1, PageMemory::realReservedCalls.populate(pastTheEnd, size));
    munmap(pastTheEnd, size);
    close(file);
}

TEST_F(PageMemoryTest, HeapAndStackAreOrdinaryPages)
{
    auto heap = std::make_unique<uint8_t[]>(4096);
    uint8_t stack[64] = {};
    EXPECT_EQ(Kind::Small, PageMemory::kindOf(heap.get()));
    EXPECT_EQ(Kind::Small, PageMemory::kindOf(stack));
}

// Every large area the miners hash through lands on the best kind this machine offers.
TEST_F(PageMemoryTest, EngineAreasGetTheBestKindOnOffer)
{
    const Kind best = PageMemory::transparentEnabled() ? Kind::Transparent : Kind::Small;
    const Kind bestReserved = PageMemory::reservedPagesFree() >= 2 ? Kind::Reserved : best;
    randomx::applyConfigRandomX();

    const struct
    {
        const char* area;
        Kind expected;
        std::function<Kind()> kindOfFresh;
    } cases[] = {
        {"processor scratchpad", bestReserved,
         [] {
             Mem mem;
             MemHandle pad = mem.allocate(MiB2);
             return PageMemory::kindOf(pad.address());
         }},
        {"RandomX block", bestReserved,
         [] {
             RandomX::MemoryBlock block(MiB2, true, false, 0, 64);
             return PageMemory::kindOf(block.memory);
         }},
        // The holders ask for large pages themselves; asked without, the core gives huge ones.
        {"RandomX cache", best,
         [] {
             randomx_cache* cache = randomx_cache_create(0);
             const Kind kind = PageMemory::kindOf(cache->memory);
             randomx_cache_destroy(cache);
             return kind;
         }},
        {"RandomX dataset", best,
         [] {
             randomx_dataset* dataset = randomx_dataset_create(0);
             const Kind kind = PageMemory::kindOf(randomx_dataset_memory(dataset));
             randomx_dataset_destroy(dataset);
             return kind;
         }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, c.kindOfFresh()) << c.area;
}

TEST_F(PageMemoryTest, EthashContextsOnHugePagesAndTheirFallback)
{
    for (bool transparent : {true, false}) {
        SCOPED_TRACE(transparent);
        PageMemory::setAllowed({true, transparent});
        const Kind expected = transparent && PageMemory::transparentEnabled() ? Kind::Transparent : Kind::Small;
        std::unique_ptr<ethash_epoch_context_full, void (*)(ethash_epoch_context_full*)> full(
            ethash_context_new_full(0), ethash_context_free_full);
        ASSERT_NE(nullptr, full);
        EXPECT_EQ(expected, PageMemory::kindOf(full->light_cache));
        EXPECT_EQ(expected, PageMemory::kindOf(full->full_dataset));
        // Untouched items still read as "not computed".
        EXPECT_EQ(0u, full->full_dataset[full->full_dataset_num_items - 1].words64[0]);
    }
}
