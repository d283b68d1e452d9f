#include "miner/RandomX/CacheHolder.h"

#include "randomx/randomx.h"

namespace RandomX {

CacheHolder::CacheHolder(bool hugePages)
{
    // Large pages without the compiler are never tried.
    if (hugePages) {
        m_flags = RANDOMX_JIT | RANDOMX_LARGE_PAGES;
        m_cache = randomx_cache_create(m_flags);
        if (m_cache != nullptr) {
            return;
        }
    }
    m_flags = RANDOMX_JIT;
    m_cache = randomx_cache_create(m_flags);
    if (m_cache != nullptr) {
        return;
    }
    m_flags = 0;
    m_cache = randomx_cache_create(m_flags);
}

CacheHolder::~CacheHolder()
{
    if (m_cache != nullptr) {
        randomx_cache_destroy(m_cache);
    }
}

bool CacheHolder::init(const std::vector<uint8_t>& seed, const std::atomic<bool>* proceed)
{
    if (m_cache == nullptr || seed == m_seed) {
        return false;
    }
    m_seed = seed;
    if (proceed == nullptr) {
        randomx_cache_init(m_cache, m_seed.data(), m_seed.size());
    } else if (!randomx_cache_init_until(m_cache, m_seed.data(), m_seed.size(), *proceed)) {
        m_seed.clear();
    }
    return true;
}

} // namespace RandomX
