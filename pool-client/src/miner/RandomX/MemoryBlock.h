#pragma once

#include <cstddef>
#include <cstdint>

namespace RandomX {

class IMemoryPool;

// One block of memory, a whole number of 2 MiB units: a piece of the process-wide pool, its own
// reserved huge pages, its own transparent huge pages, or the heap, tried in that order as asked. Never throws for lack of memory; memory
// is null when nothing could serve the request.
class MemoryBlock
{
public:
    enum Flags : uint64_t {
        HugePages = 1,
        Locked = 2,
        FromPool = 4,
        TransparentHugePages = 8, // an own 2 MiB-aligned mapping, unmapped when released
    };

    static constexpr size_t Unit = 0x200000;

    MemoryBlock(size_t size, bool hugePages, bool usePool, uint32_t node, size_t alignment);
    ~MemoryBlock();

    MemoryBlock(const MemoryBlock&) = delete;
    MemoryBlock& operator=(const MemoryBlock&) = delete;

    // Creates the process-wide pool of pages x 2 MiB unless one exists. Called by the workers
    // before their first scratchpad: populating huge pages takes its time.
    static void initPool(size_t pages, bool hugePages);

    size_t size;
    uint32_t node;
    uint64_t flags;
    uint8_t* memory;

    // The system calls used, replaceable so that tests can take every path.
    struct System
    {
        void* (*mapHugePages)(size_t size); // MAP_FAILED on failure
        void* (*mapTransparent)(size_t size); // null on failure
        void (*unmapTransparent)(void* address, size_t size);
        int (*advise)(void* address, size_t size);
        int (*lock)(const void* address, size_t size);
        int (*unlock)(const void* address, size_t size);
        int (*unmap)(void* address, size_t size);
        void* (*heapAlloc)(size_t size);
        int (*heapAlignedAlloc)(void** address, size_t alignment, size_t size);
        void (*heapFree)(void* address);
    };
    static const System realSystem;
    // Test seam: the calls every block makes from now on.
    static void setSystem(const System& system);
    // The process-wide pool, null before initPool.
    static IMemoryPool* pool();
    // Test seam: replaces the process-wide pool (the caller keeps ownership).
    static void setPoolForTest(IMemoryPool* pool);

private:
    bool allocateHugePages();
    void freeHugePages();
};

} // namespace RandomX
