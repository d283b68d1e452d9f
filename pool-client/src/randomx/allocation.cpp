#include "randomx/allocation.h"

#include "hash/PageMemory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace randomx {

void* alignedAlloc(size_t size)
{
    void* memory = nullptr;
    if (posix_memalign(&memory, 64, size) != 0 || memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

void alignedFree(void* ptr, size_t /*size*/)
{
    std::free(ptr);
}

void* allocateLargePages(size_t size)
{
    void* memory = PageMemory::mapReserved(size);
    if (memory == MAP_FAILED) {
        throw std::runtime_error("Failed to allocate large pages memory");
    }
    return memory;
}

void* allocateTransparentPages(size_t size)
{
    return PageMemory::mapTransparent(size);
}

void freeTransparentPages(void* ptr, size_t size)
{
    PageMemory::unmapTransparent(ptr, size);
}

void* allocateExecutable(size_t size)
{
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        throw std::runtime_error("Failed to allocate executable memory");
    }
    return memory;
}

void freePages(void* ptr, size_t size)
{
    munmap(ptr, size);
}

} // namespace randomx
