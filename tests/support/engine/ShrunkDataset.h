#pragma once

#include <cstdint>

#include "randomx/configuration.h"

// A RandomX dataset of a few thousand items instead of 34078719, so that filling stays cheap; only
// the item count reads these two fields. The memory allocated stays the full size.
class ShrunkDataset
{
public:
    explicit ShrunkDataset(uint32_t items)
        : m_base(randomx::currentConfig.DatasetBaseSize)
        , m_extra(randomx::currentConfig.DatasetExtraSize)
    {
        randomx::currentConfig.DatasetBaseSize = items * 64;
        randomx::currentConfig.DatasetExtraSize = 0;
    }
    ~ShrunkDataset()
    {
        randomx::currentConfig.DatasetBaseSize = m_base;
        randomx::currentConfig.DatasetExtraSize = m_extra;
    }
    ShrunkDataset(const ShrunkDataset&) = delete;
    ShrunkDataset& operator=(const ShrunkDataset&) = delete;

private:
    uint32_t m_base;
    uint32_t m_extra;
};
