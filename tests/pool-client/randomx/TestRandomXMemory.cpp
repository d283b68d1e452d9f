#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "SanitizerBuild.h"
#include "miner/RandomX/MemoryBlock.h"
#include "miner/RandomX/MemoryPool.h"
#include "randomx/allocation.h"

using RandomX::MemoryBlock;
using RandomX::MemoryPool;

namespace {

constexpr size_t MiB2 = 0x200000;

// A system whose huge pages, lock and heap succeed or fail as a test says; it records the calls.
struct FakeSystem
{
    int hugePagesLeft = 0;
    bool lockWorks = true;
    bool heapWorks = true;
    bool transparentWorks = false;
    int transparentMaps = 0, transparentUnmaps = 0;
    int maps = 0, advises = 0, locks = 0, unlocks = 0, unmaps = 0, mallocs = 0, frees = 0;
    std::vector<size_t> alignments;

    static FakeSystem* current;

    static void* mapHuge(size_t size)
    {
        ++current->maps;
        if (current->hugePagesLeft == 0)
            return MAP_FAILED;
        --current->hugePagesLeft;
        return std::aligned_alloc(MiB2, size);
    }
    static void* mapTransparent(size_t size)
    {
        ++current->transparentMaps;
        return current->transparentWorks ? std::aligned_alloc(MiB2, size) : nullptr;
    }
    static void unmapTransparent(void* address, size_t)
    {
        ++current->transparentUnmaps;
        std::free(address);
    }
    static int advise(void*, size_t) { return ++current->advises, 0; }
    static int lock(const void*, size_t) { return ++current->locks, current->lockWorks ? 0 : -1; }
    static int unlock(const void*, size_t) { return ++current->unlocks, 0; }
    static int unmap(void* address, size_t)
    {
        ++current->unmaps;
        std::free(address);
        return 0;
    }
    static void* heapAlloc(size_t size)
    {
        ++current->mallocs;
        return current->heapWorks ? std::malloc(size) : nullptr;
    }
    static int heapAlignedAlloc(void** address, size_t alignment, size_t size)
    {
        current->alignments.push_back(alignment);
        return current->heapWorks ? posix_memalign(address, alignment, size) : ENOMEM;
    }
    static void heapFree(void* address)
    {
        ++current->frees;
        std::free(address);
    }
};

FakeSystem* FakeSystem::current = nullptr;

class RandomXMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FakeSystem::current = &fake;
        MemoryBlock::setSystem({FakeSystem::mapHuge, FakeSystem::mapTransparent, FakeSystem::unmapTransparent,
                                FakeSystem::advise, FakeSystem::lock, FakeSystem::unlock, FakeSystem::unmap,
                                FakeSystem::heapAlloc, FakeSystem::heapAlignedAlloc, FakeSystem::heapFree});
    }

    void TearDown() override
    {
        MemoryBlock::setPoolForTest(nullptr);
        pool.reset();
        MemoryBlock::setSystem(MemoryBlock::realSystem);
        FakeSystem::current = nullptr;
    }

    // A pool of the given pages, made while huge pages are (or are not) to be had.
    MemoryPool& usePool(size_t pages, bool poolOnHugePages)
    {
        fake.hugePagesLeft = poolOnHugePages ? 1 : 0;
        pool = std::make_unique<MemoryPool>(pages, true, 0);
        fake.hugePagesLeft = 0;
        MemoryBlock::setPoolForTest(pool.get());
        return *pool;
    }

    std::unique_ptr<MemoryBlock> pooledBlock(bool hugePages)
    {
        return std::make_unique<MemoryBlock>(MiB2, hugePages, true, 0, 64);
    }

    FakeSystem fake;
    std::unique_ptr<MemoryPool> pool;
};

} // namespace

TEST_F(RandomXMemory, SizesAreWholeHugePages)
{
    const struct
    {
        size_t requested, size;
    } cases[] = {{1, MiB2}, {MiB2, MiB2}, {MiB2 + 1, 2 * MiB2}};
    for (const auto& c : cases) {
        MemoryBlock block(c.requested, false, false, 0, 64);
        EXPECT_EQ(c.size, block.size) << c.requested;
        ASSERT_NE(nullptr, block.memory);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block.memory) % 64);
        EXPECT_EQ(0u, block.flags);
    }
}

TEST_F(RandomXMemory, OwnHugePagesLockedWhenTheLockSucceeds)
{
    for (bool lockWorks : {true, false}) {
        SCOPED_TRACE(lockWorks);
        fake = FakeSystem();
        fake.hugePagesLeft = 1;
        fake.lockWorks = lockWorks;
        {
            MemoryBlock block(MiB2, true, false, 0, 64);
            ASSERT_NE(nullptr, block.memory);
            EXPECT_EQ(lockWorks ? MemoryBlock::HugePages | MemoryBlock::Locked : MemoryBlock::HugePages, block.flags);
            EXPECT_EQ(1, fake.advises);
        }
        EXPECT_EQ(lockWorks ? 1 : 0, fake.unlocks);
        EXPECT_EQ(1, fake.unmaps);
        EXPECT_EQ(0, fake.frees);
    }
}

TEST_F(RandomXMemory, TransparentHugePagesOnlyWhenHugePagesAreWanted)
{
    for (bool hugePages : {true, false}) {
        SCOPED_TRACE(hugePages);
        fake = FakeSystem();
        fake.transparentWorks = true;
        {
            MemoryBlock block(MiB2 + 1, hugePages, false, 0, 64);
            ASSERT_NE(nullptr, block.memory);
            EXPECT_EQ(2 * MiB2, block.size);
            EXPECT_EQ(hugePages ? uint64_t(MemoryBlock::TransparentHugePages) : 0u, block.flags);
            EXPECT_EQ(hugePages ? 1 : 0, fake.maps); // reserved pages are still tried first
        }
        EXPECT_EQ(hugePages ? 1 : 0, fake.transparentUnmaps);
        EXPECT_EQ(hugePages ? 0 : 1, fake.frees);
    }
}

TEST_F(RandomXMemory, PoolOnTransparentHugePagesStillLetsWorkersTryReservedOnes)
{
    fake.transparentWorks = true;
    MemoryPool& transparentPool = usePool(2, false);
    ASSERT_EQ(uint64_t(MemoryBlock::TransparentHugePages), transparentPool.memory->flags);
    EXPECT_FALSE(transparentPool.hugePages(0));

    fake.hugePagesLeft = 1;
    auto own = pooledBlock(true);
    EXPECT_EQ(MemoryBlock::HugePages | MemoryBlock::Locked, own->flags);
    auto piece = pooledBlock(true);
    EXPECT_EQ(MemoryBlock::FromPool, piece->flags);
    EXPECT_EQ(transparentPool.memory->memory, piece->memory);
    piece.reset();
    EXPECT_EQ(0, fake.transparentUnmaps); // a piece goes back to the pool, not to the system
}

TEST_F(RandomXMemory, HeapAlignmentAndFailure)
{
    const struct
    {
        size_t alignment, used;
    } cases[] = {{2, 8}, {4, 8}, {64, 64}, {4096, 4096}};
    for (const auto& c : cases) {
        fake.alignments.clear();
        MemoryBlock block(1, false, false, 0, c.alignment);
        ASSERT_EQ(1u, fake.alignments.size());
        EXPECT_EQ(c.used, fake.alignments[0]);
    }
    {
        MemoryBlock block(1, false, false, 0, 1);
        EXPECT_EQ(1, fake.mallocs);
        EXPECT_NE(nullptr, block.memory);
    }
    const int freesBefore = fake.frees;
    fake.heapWorks = false;
    {
        MemoryBlock block(1, true, false, 0, 64);
        EXPECT_EQ(nullptr, block.memory);
        EXPECT_EQ(0u, block.flags);
    }
    EXPECT_EQ(freesBefore, fake.frees);
}

TEST_F(RandomXMemory, PoolWithoutPagesServesNothing)
{
    MemoryPool& empty = usePool(0, false);
    EXPECT_FALSE(empty.hugePages(0));
    EXPECT_EQ(nullptr, empty.acquire(MiB2, 0));

    fake.hugePagesLeft = 1;
    auto huge = pooledBlock(true);
    EXPECT_EQ(MemoryBlock::HugePages | MemoryBlock::Locked, huge->flags);
    auto heap = pooledBlock(true);
    ASSERT_NE(nullptr, heap->memory);
    EXPECT_EQ(0u, heap->flags);
}

TEST_F(RandomXMemory, HeapPoolIsPassedOverForOwnHugePages)
{
    MemoryPool& heapPool = usePool(2, false);
    ASSERT_FALSE(heapPool.hugePages(0));

    fake.hugePagesLeft = 1;
    auto own = pooledBlock(true);
    EXPECT_EQ(MemoryBlock::HugePages | MemoryBlock::Locked, own->flags);
    EXPECT_EQ(0u, heapPool.offset);

    auto piece = pooledBlock(true); // no huge pages left: the pool serves
    EXPECT_EQ(MemoryBlock::FromPool, piece->flags);
    EXPECT_EQ(heapPool.memory->memory, piece->memory);
    EXPECT_EQ(MiB2, heapPool.offset);
}

TEST_F(RandomXMemory, HugePagePoolServesBeforeOwnPages)
{
    MemoryPool& hugePool = usePool(2, true);
    ASSERT_TRUE(hugePool.hugePages(0));
    fake.hugePagesLeft = 5;
    const int mapsBefore = fake.maps;

    auto first = pooledBlock(true);
    auto second = pooledBlock(true);
    EXPECT_EQ(MemoryBlock::FromPool | MemoryBlock::HugePages, first->flags);
    EXPECT_EQ(first->memory + MiB2, second->memory);
    EXPECT_EQ(mapsBefore, fake.maps);

    // Beyond the pool's capacity a worker gets its own pages and frees them itself.
    auto third = pooledBlock(true);
    EXPECT_EQ(MemoryBlock::HugePages | MemoryBlock::Locked, third->flags);
    third.reset();
    EXPECT_EQ(1, fake.unmaps);
    EXPECT_EQ(2u, hugePool.refs);
}

TEST_F(RandomXMemory, PoolSpaceComesBackWithTheLastPiece)
{
    MemoryPool& heapPool = usePool(3, false);
    auto a = pooledBlock(false);
    auto b = pooledBlock(false);
    a.reset();
    EXPECT_EQ(1u, heapPool.refs);
    EXPECT_EQ(2 * MiB2, heapPool.offset);

    auto c = pooledBlock(false); // continues after the current offset
    EXPECT_EQ(heapPool.memory->memory + 2 * MiB2, c->memory);
    b.reset();
    auto full = pooledBlock(false); // full although a piece is back
    EXPECT_FALSE(full->flags & MemoryBlock::FromPool);

    c.reset();
    EXPECT_EQ(0u, heapPool.refs);
    EXPECT_EQ(0u, heapPool.offset);
    auto again = pooledBlock(false);
    EXPECT_EQ(heapPool.memory->memory, again->memory);

    again.reset();
    heapPool.release(0); // with nothing handed out
    EXPECT_EQ(0u, heapPool.refs);
    EXPECT_EQ(0u, heapPool.offset);
}

TEST_F(RandomXMemory, InitPoolKeepsTheFirstPool)
{
    MemoryBlock::setPoolForTest(nullptr);
    MemoryBlock::initPool(2, false);
    RandomX::IMemoryPool* first = MemoryBlock::pool();
    ASSERT_NE(nullptr, first);
    auto piece = pooledBlock(false);
    ASSERT_TRUE(piece->flags & MemoryBlock::FromPool);

    MemoryBlock::initPool(4, true);
    EXPECT_EQ(first, MemoryBlock::pool());
    EXPECT_EQ(1u, static_cast<MemoryPool*>(first)->refs);
    piece.reset();
    pool.reset(static_cast<MemoryPool*>(first)); // freed by TearDown
}

TEST(RandomXCoreMemory, AllocationFunctions)
{
    void* aligned = randomx::alignedAlloc(1000);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(aligned) % 64);
    randomx::alignedFree(aligned, 1000);
#if !defined(ORVANTA_ASAN_BUILD) && !defined(ORVANTA_TSAN_BUILD) // the sanitizers abort on such a request
    EXPECT_THROW(randomx::alignedAlloc(~size_t(0) / 2), std::bad_alloc);
#endif

    // Executable memory runs what is written into it: a lone "ret".
    auto* code = static_cast<uint8_t*>(randomx::allocateExecutable(65536));
    code[0] = 0xC3;
    reinterpret_cast<void (*)()>(code)();
    randomx::freePages(code, 65536);

    // Huge pages are an attempt: reserved ones are used, otherwise the fixed text is thrown.
    try {
        void* large = randomx::allocateLargePages(MiB2);
        std::memset(large, 1, MiB2);
        randomx::freePages(large, MiB2);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ("Failed to allocate large pages memory", e.what());
    }
}
