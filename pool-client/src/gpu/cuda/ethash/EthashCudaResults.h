#pragma once

#include <cstdint>

// What one Ethash search launch reports, written by the device straight into page-locked host
// memory. Only the first kSlots hits are stored; `count` keeps counting.
struct ethash_search_hit
{
    uint32_t gid;
    uint32_t mix[8];
    uint32_t pad0;
    uint64_t head;
    uint32_t pad1[6];
};

struct search_results
{
    static constexpr uint32_t kSlots = 4;
    uint32_t count;
    uint32_t pad;
    ethash_search_hit result[kSlots];
};

static_assert(sizeof(ethash_search_hit) == 72, "a hit is 72 bytes");
static_assert(sizeof(search_results) == 296, "the result buffer is 296 bytes");
