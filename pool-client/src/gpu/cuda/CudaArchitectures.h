#pragma once

#include <vector>

// Which devices the build's CUDA modules run on. Compute capabilities are written major * 10 +
// minor (7.5 is 75), as in ORVANTA_CUDA_ARCHITECTURES.
namespace CudaArchitectures {

// The capabilities the modules hold machine code for, in build order; the last is also PTX.
const std::vector<int>& built();

// A device runs machine code built for its own major and a minor no higher than its own, or
// compiles the PTX of the last capability when it is at least that new.
bool covers(const std::vector<int>& built, int major, int minor);

// covers() over the build's list (or the one a TestOverride put in place).
bool buildCovers(int major, int minor);

// Test seam: buildCovers() reads `list` while this lives, so tests reach every generation's rules.
class TestOverride
{
public:
    explicit TestOverride(std::vector<int> list);
    ~TestOverride();
    TestOverride(const TestOverride&) = delete;
    TestOverride& operator=(const TestOverride&) = delete;
};

} // namespace CudaArchitectures
