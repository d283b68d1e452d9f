#include "miner/RandomX/VmHolder.h"

#include "miner/RandomX/DatasetHolder.h"
#include "randomx/randomx.h"

namespace RandomX {

VmHolder::VmHolder(DatasetHolder* holder, uint8_t* scratchpad, bool softAes)
{
    m_flags = softAes ? 0 : RANDOMX_HARD_AES;
    if (holder->dataset() != nullptr) {
        m_flags |= RANDOMX_FULL_MEM;
    }
    randomx_cache* cache = nullptr;
    if (const CacheHolder* cacheHolder = holder->cacheHolder()) {
        if (cacheHolder->flags() & RANDOMX_JIT) {
            m_flags |= RANDOMX_JIT;
        }
        cache = cacheHolder->cache();
    } else {
        m_flags |= RANDOMX_JIT;
    }
    m_vm = randomx_vm_create(m_flags, cache, holder->dataset(), scratchpad);
}

VmHolder::~VmHolder()
{
    randomx_vm_destroy(m_vm);
}

} // namespace RandomX
