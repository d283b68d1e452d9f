#pragma once

#include <cstddef>
#include <cstdint>

namespace RandomX {

// A source of scratchpad memory shared by the workers. Every call is made with the pool mutex
// of MemoryBlock held.
class IMemoryPool
{
public:
    virtual ~IMemoryPool() = default;

    virtual bool hugePages(uint32_t node) const = 0;
    // A piece of size bytes, or null when the pool cannot serve it.
    virtual uint8_t* acquire(size_t size, uint32_t node) = 0;
    // Gives one piece back.
    virtual void release(uint32_t node) = 0;
};

} // namespace RandomX
