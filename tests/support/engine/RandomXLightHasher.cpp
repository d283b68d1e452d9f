#include "RandomXLightHasher.h"

#include "hash/CpuFeatures.h"
#include "randomx/configuration.h"
#include "randomx/randomx.h"

#include <cstdlib>
#include <stdexcept>

RandomXLightHasher::RandomXLightHasher()
{
    randomx::applyConfigRandomX();
    m_flags = RANDOMX_JIT | (CpuFeatures::host().hasHardwareAes() ? RANDOMX_HARD_AES : 0);
    m_cache = randomx_cache_create(RANDOMX_JIT);
    m_scratchpad = static_cast<uint8_t*>(std::aligned_alloc(64, randomx::currentConfig.ScratchpadL3));
    if (m_cache == nullptr || m_scratchpad == nullptr) {
        throw std::runtime_error("RandomX light hasher: no memory");
    }
}

RandomXLightHasher::~RandomXLightHasher()
{
    if (m_vm != nullptr) {
        randomx_vm_destroy(m_vm);
    }
    randomx_cache_destroy(m_cache);
    std::free(m_scratchpad);
}

std::array<uint8_t, 32> RandomXLightHasher::hash(const std::vector<uint8_t>& seed, const std::vector<uint8_t>& input)
{
    if (m_vm == nullptr || seed != m_seed) {
        randomx_cache_init(m_cache, seed.data(), seed.size());
        ++m_cacheBuilds;
        m_seed = seed;
        if (m_vm == nullptr) {
            m_vm = randomx_vm_create(m_flags, m_cache, nullptr, m_scratchpad);
            if (m_vm == nullptr) {
                throw std::runtime_error("RandomX light hasher: no machine");
            }
        } else {
            randomx_vm_set_cache(m_vm, m_cache);
        }
    }
    std::array<uint8_t, 32> out{};
    randomx_hash(m_vm, input.data(), input.size(), out.data());
    return out;
}
