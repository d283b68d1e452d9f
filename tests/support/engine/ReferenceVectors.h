#pragma once

// Where the published known-answer files are read from (CMake option ORVANTA_REFERENCE_DIR).

#include <string>

inline std::string referenceVectorPath(const std::string& file)
{
    return std::string(ORVANTA_REFERENCE_DIR) + "/vectors/" + file;
}
