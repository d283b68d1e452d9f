#include "miner/RandomX/rx_opencl/RxGcnImages.h"

#include "gpu/opencl/randomx/gcn/randomx_run_gfx8.h"
#include "gpu/opencl/randomx/gcn/randomx_run_gfx9.h"

#include <cstring>
#include <iterator>

namespace RxGcnImages {

namespace {

constexpr size_t FlagsOffset = 48;

std::vector<uint8_t>& mutableImage(uint32_t gcnVersion)
{
    static std::vector<uint8_t> gfx9(std::begin(GcnImage::randomx_run_gfx9), std::end(GcnImage::randomx_run_gfx9));
    static std::vector<uint8_t> gfx8(std::begin(GcnImage::randomx_run_gfx8), std::end(GcnImage::randomx_run_gfx8));
    return gcnVersion == 14 ? gfx9 : gfx8;
}

} // namespace

const std::vector<uint8_t>& image(uint32_t gcnVersion)
{
    return mutableImage(gcnVersion);
}

const std::vector<uint8_t>& patchFlags(uint32_t gcnVersion, const std::vector<uint8_t>& driverBinary)
{
    std::vector<uint8_t>& chosen = mutableImage(gcnVersion);
    if (driverBinary.size() >= FlagsOffset + 4) {
        uint32_t flags;
        std::memcpy(&flags, driverBinary.data() + FlagsOffset, sizeof(flags));
        if (flags != 0) {
            std::memcpy(chosen.data() + FlagsOffset, &flags, sizeof(flags));
        }
    }
    return chosen;
}

} // namespace RxGcnImages
