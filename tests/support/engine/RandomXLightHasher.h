#pragma once

// The pool's own RandomX hash in light mode (cache only), for checking shares. Keeps the cache
// of the last seed it was asked for; one caller at a time.

#include <array>
#include <cstdint>
#include <vector>

struct randomx_cache;
class randomx_vm;

class RandomXLightHasher
{
public:
    RandomXLightHasher();
    ~RandomXLightHasher();
    RandomXLightHasher(const RandomXLightHasher&) = delete;
    RandomXLightHasher& operator=(const RandomXLightHasher&) = delete;

    std::array<uint8_t, 32> hash(const std::vector<uint8_t>& seed, const std::vector<uint8_t>& input);
    // How many times the cache was built.
    int cacheBuilds() const { return m_cacheBuilds; }

private:
    std::vector<uint8_t> m_seed;
    randomx_cache* m_cache = nullptr;
    randomx_vm* m_vm = nullptr;
    uint8_t* m_scratchpad = nullptr;
    int32_t m_flags = 0;
    int m_cacheBuilds = 0;
};
