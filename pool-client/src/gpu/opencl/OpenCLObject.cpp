#include "gpu/opencl/OpenCLObject.h"

#include <array>
#include <atomic>

namespace OpenCLObjects {

namespace {

std::array<std::atomic<size_t>, static_cast<size_t>(OpenCLObjectKind::Count)> g_live{};

} // namespace

size_t live(OpenCLObjectKind kind)
{
    return g_live[static_cast<size_t>(kind)].load();
}

size_t live()
{
    size_t total = 0;
    for (const auto& count : g_live) {
        total += count.load();
    }
    return total;
}

void adopted(OpenCLObjectKind kind)
{
    ++g_live[static_cast<size_t>(kind)];
}

void released(OpenCLObjectKind kind)
{
    --g_live[static_cast<size_t>(kind)];
}

} // namespace OpenCLObjects
