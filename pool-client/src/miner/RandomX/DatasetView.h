#pragma once

#include <cstdint>

namespace RandomX {

// The dataset memory as the graphics back ends read it.
struct DatasetView
{
    void* data = nullptr;
    uint64_t length = 0;
};

} // namespace RandomX
