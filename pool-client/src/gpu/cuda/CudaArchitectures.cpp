#include "gpu/cuda/CudaArchitectures.h"

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>

namespace CudaArchitectures {

namespace {

std::vector<int> parse(const std::string& text)
{
    std::vector<int> list;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        // "75", or with a suffix as CMake lists allow ("75-real").
        const int value = std::atoi(item.c_str());
        if (value > 0) {
            list.push_back(value);
        }
    }
    return list;
}

std::atomic<const std::vector<int>*> overridden{nullptr};

} // namespace

const std::vector<int>& built()
{
    static const std::vector<int> list = parse(ORVANTA_CUDA_BUILT_ARCHITECTURES);
    return list;
}

bool covers(const std::vector<int>& built, int major, int minor)
{
    if (built.empty()) {
        return false;
    }
    const int device = major * 10 + minor;
    for (int capability : built) {
        if (capability / 10 == major && capability % 10 <= minor) {
            return true;
        }
    }
    return device >= built.back();
}

bool buildCovers(int major, int minor)
{
    const std::vector<int>* list = overridden.load();
    return covers(list != nullptr ? *list : built(), major, minor);
}

TestOverride::TestOverride(std::vector<int> list)
{
    overridden.store(new std::vector<int>(std::move(list)));
}

TestOverride::~TestOverride()
{
    delete overridden.exchange(nullptr);
}

} // namespace CudaArchitectures
