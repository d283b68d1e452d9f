#include "miner/RandomX/MemoryPool.h"

namespace RandomX {

MemoryPool::MemoryPool(size_t pages, bool hugePages, uint32_t node)
{
    if (pages > 0) {
        memory = std::make_unique<MemoryBlock>(pages * MemoryBlock::Unit, hugePages, false, node, 64);
    }
}

MemoryPool::~MemoryPool() = default;

bool MemoryPool::hugePages(uint32_t /*node*/) const
{
    return memory && (memory->flags & MemoryBlock::HugePages);
}

uint8_t* MemoryPool::acquire(size_t size, uint32_t /*node*/)
{
    if (!memory || memory->memory == nullptr || memory->size - offset < size) {
        return nullptr;
    }
    uint8_t* piece = memory->memory + offset;
    offset += size;
    ++refs;
    return piece;
}

void MemoryPool::release(uint32_t /*node*/)
{
    if (refs > 0) {
        --refs;
        if (refs > 0) {
            return;
        }
    }
    offset = 0;
}

} // namespace RandomX
