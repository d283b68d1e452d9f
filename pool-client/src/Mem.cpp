#include "Mem.h"

#include <sys/mman.h>

#include <cstdlib>
#include <iostream>
#include <utility>

#include "hash/PageMemory.h"
#include "hash/cryptonight_r.h"

namespace {

constexpr size_t kHeapAlignment = 4096;

int adviseWillNeed(void* address, size_t size)
{
    return madvise(address, size, MADV_WILLNEED);
}

} // namespace

MemHandle::MemHandle(void* address, Release release)
    : m_address(address)
    , m_release(std::move(release))
{
}

MemHandle::~MemHandle()
{
    reset();
}

MemHandle::MemHandle(MemHandle&& other) noexcept
    : m_address(std::exchange(other.m_address, nullptr))
    , m_release(std::move(other.m_release))
{
}

MemHandle& MemHandle::operator=(MemHandle&& other) noexcept
{
    if (this != &other) {
        reset();
        m_address = std::exchange(other.m_address, nullptr);
        m_release = std::move(other.m_release);
    }
    return *this;
}

void MemHandle::reset()
{
    if (m_address && m_release) {
        m_release(m_address);
    }
    m_address = nullptr;
}

const Mem::System Mem::kRealSystem = {
    PageMemory::mapReserved,
    PageMemory::mapTransparent,
    PageMemory::unmapTransparent,
    adviseWillNeed,
    mlock,
    munlock,
    munmap,
    posix_memalign,
    std::free,
};

Mem::Mem()
    : Mem(kRealSystem)
{
}

Mem::Mem(const System& system)
    : m_hugePagesWanted(true)
    , m_system(system)
{
}

MemHandle Mem::allocate(unsigned long size)
{
    const System system = m_system;
    if (m_hugePagesWanted) {
        void* address = system.mapHuge(size);
        if (address != MAP_FAILED) {
            if (system.advise(address, size) != 0) {
                std::cerr << "madvise failed" << std::endl;
            }
            if (system.lock(address, size) == 0) {
                return MemHandle(address, [system, size](void* p) {
                    system.unlock(p, size);
                    system.unmap(p, size);
                });
            }
            return MemHandle(address, [system, size](void* p) { system.unmap(p, size); });
        }
        if (void* transparent = system.mapTransparent(size)) {
            return MemHandle(transparent, [system, size](void* p) { system.unmapTransparent(p, size); });
        }
    }

    void* address = nullptr;
    if (system.alignedAlloc(&address, kHeapAlignment, size) != 0) {
        address = nullptr;
    }
    return MemHandle(address, [system](void* p) { system.free(p); });
}

void* Mem::allocateExecutable(unsigned long size)
{
    return CryptoNight::allocateCodeBuffer(size);
}

void Mem::flushInstructionCache()
{
}
