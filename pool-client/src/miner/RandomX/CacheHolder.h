#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

struct randomx_cache;

namespace RandomX {

// Owns one RandomX cache of the best flavour to be had (compiler on large pages, compiler,
// interpreter), chosen once, and rebuilds it only for a seed it does not hold yet.
class CacheHolder
{
public:
    explicit CacheHolder(bool hugePages);
    ~CacheHolder();

    CacheHolder(const CacheHolder&) = delete;
    CacheHolder& operator=(const CacheHolder&) = delete;

    // False when the seed is the one held (or there is no cache); otherwise builds the cache from it.
    // A build given up for `proceed` holds no seed, so the next init builds it again.
    bool init(const std::vector<uint8_t>& seed, const std::atomic<bool>* proceed = nullptr);

    const std::vector<uint8_t>& seed() const { return m_seed; }
    // The creation flags of the cache: 9, 8 or 0.
    int32_t flags() const { return m_flags; }
    // Null when no cache could be made.
    randomx_cache* cache() const { return m_cache; }

private:
    friend struct HolderTestAccess;

    std::vector<uint8_t> m_seed;
    int32_t m_flags = 0;
    randomx_cache* m_cache = nullptr;
};

} // namespace RandomX
