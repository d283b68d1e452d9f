#pragma once

#include "hash/cryptonight_r.h"

#include <cstdint>
#include <string>

// Device source of a CryptonightR random-math program, one line per instruction, for the OpenCL
// or the CUDA template (they differ in the rotations only).
enum class CryptonightRDialect { OpenCL, Cuda };

// The marker in both templates where the lines go.
constexpr const char* RandomMathMarker = "QUARZ_INCLUDE_RANDOM_MATH";

std::string randomMathSource(const CryptoNight::RandomMathInstruction* code, CryptonightRDialect dialect);

// The template with the lines of the height's program in place of the marker; empty when the
// template has no marker.
std::string cryptonightRSource(const std::string& templateText, uint64_t height, CryptonightRDialect dialect);
