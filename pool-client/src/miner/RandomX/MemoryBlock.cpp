#include "miner/RandomX/MemoryBlock.h"

#include <sys/mman.h>

#include <cstdlib>
#include <mutex>

#include "hash/PageMemory.h"
#include "miner/RandomX/MemoryPool.h"

namespace RandomX {

namespace {

int adviseWillNeed(void* address, size_t size)
{
    return madvise(address, size, MADV_WILLNEED);
}

MemoryBlock::System& activeSystem()
{
    static MemoryBlock::System system = MemoryBlock::realSystem;
    return system;
}

// The process-wide pool and the mutex every pool call is made under.
std::mutex poolMutex;
IMemoryPool* globalPool = nullptr;

// Huge pages need no preparation on Linux.
void initPlatformMemory(bool /*hugePages*/)
{
}

} // namespace

const MemoryBlock::System MemoryBlock::realSystem = {
    PageMemory::mapReserved,
    PageMemory::mapTransparent,
    PageMemory::unmapTransparent,
    adviseWillNeed,
    mlock,
    munlock,
    munmap,
    std::malloc,
    posix_memalign,
    std::free,
};

MemoryBlock::MemoryBlock(size_t size, bool hugePages, bool usePool, uint32_t node, size_t alignment)
    : size(((size - 1) & ~(Unit - 1)) + Unit)
    , node(node)
    , flags(0)
    , memory(nullptr)
{
    if (usePool) {
        std::lock_guard<std::mutex> lock(poolMutex);
        IMemoryPool* pool = globalPool;
        if (hugePages && (pool == nullptr || !pool->hugePages(node)) && allocateHugePages()) {
            return;
        }
        if (pool != nullptr) {
            memory = pool->acquire(this->size, node);
            if (memory != nullptr) {
                flags = FromPool | (pool->hugePages(node) ? uint64_t(HugePages) : uint64_t(0));
                return;
            }
        }
    }
    if (hugePages && allocateHugePages()) {
        return;
    }
    const System& system = activeSystem();
    if (hugePages) {
        memory = static_cast<uint8_t*>(system.mapTransparent(this->size));
        if (memory != nullptr) {
            flags = TransparentHugePages;
            return;
        }
    }
    if (alignment == 1) {
        memory = static_cast<uint8_t*>(system.heapAlloc(this->size));
        return;
    }
    void* block = nullptr;
    const size_t heapAlignment = (alignment == 2 || alignment == 4) ? 8 : alignment;
    if (system.heapAlignedAlloc(&block, heapAlignment, this->size) == 0) {
        memory = static_cast<uint8_t*>(block);
    }
}

MemoryBlock::~MemoryBlock()
{
    if (memory == nullptr) {
        return;
    }
    if (flags & FromPool) {
        std::lock_guard<std::mutex> lock(poolMutex);
        if (globalPool != nullptr) {
            globalPool->release(node);
        }
    } else if (flags & HugePages) {
        freeHugePages();
    } else if (flags & TransparentHugePages) {
        activeSystem().unmapTransparent(memory, size);
    } else {
        activeSystem().heapFree(memory);
    }
}

bool MemoryBlock::allocateHugePages()
{
    const System& system = activeSystem();
    void* block = system.mapHugePages(size);
    if (block == MAP_FAILED) {
        return false;
    }
    memory = static_cast<uint8_t*>(block);
    flags |= HugePages;
    system.advise(memory, size);
    if (system.lock(memory, size) == 0) {
        flags |= Locked;
    }
    return true;
}

void MemoryBlock::freeHugePages()
{
    const System& system = activeSystem();
    if (flags & Locked) {
        system.unlock(memory, size);
    }
    system.unmap(memory, size);
}

void MemoryBlock::initPool(size_t pages, bool hugePages)
{
    std::lock_guard<std::mutex> lock(poolMutex);
    if (globalPool == nullptr) {
        initPlatformMemory(hugePages);
        globalPool = new MemoryPool(pages, hugePages, 0);
    }
}

IMemoryPool* MemoryBlock::pool()
{
    return globalPool;
}

void MemoryBlock::setPoolForTest(IMemoryPool* pool)
{
    std::lock_guard<std::mutex> lock(poolMutex);
    globalPool = pool;
}

void MemoryBlock::setSystem(const System& system)
{
    activeSystem() = system;
}

} // namespace RandomX
