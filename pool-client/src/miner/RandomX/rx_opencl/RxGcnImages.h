#pragma once

#include <cstdint>
#include <vector>

// The process-wide GCN images holding randomx_run, one per device family. Callers serialise
// access (InitOpenCL's lock).
namespace RxGcnImages {

// The image for gcn_version 14 (GFX9) or any other value (older GCN devices).
const std::vector<uint8_t>& image(uint32_t gcnVersion);

// Copies the family flags word (byte 48) of the driver's own binary into the chosen image when the
// binary has one (at least 52 bytes, word not zero); the image keeps it. Returns the image.
const std::vector<uint8_t>& patchFlags(uint32_t gcnVersion, const std::vector<uint8_t>& driverBinary);

} // namespace RxGcnImages
