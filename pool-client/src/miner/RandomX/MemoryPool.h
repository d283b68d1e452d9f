#pragma once

#include <memory>

#include "miner/RandomX/IMemoryPool.h"
#include "miner/RandomX/MemoryBlock.h"

namespace RandomX {

// A bump allocator over one block: pieces are handed out one after the other and the whole
// pool becomes free only when the last piece is given back. Relies on the pool mutex.
class MemoryPool : public IMemoryPool
{
public:
    MemoryPool(size_t pages, bool hugePages, uint32_t node);
    ~MemoryPool() override;

    bool hugePages(uint32_t node) const override;
    uint8_t* acquire(size_t size, uint32_t node) override;
    void release(uint32_t node) override;

    size_t refs = 0;
    size_t offset = 0;
    std::unique_ptr<MemoryBlock> memory;
};

} // namespace RandomX
