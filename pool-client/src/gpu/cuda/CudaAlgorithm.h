#pragma once

// CUDA algorithm numbers and their tables. Shared by the host code and the kernels, so everything
// here is constexpr and usable on both sides.

#include <cstdint>

#if defined(__CUDACC__)
#define ORVANTA_HD __host__ __device__
#else
#define ORVANTA_HD
#endif

namespace quarz {

struct Algorithm
{
    // A CUDA algorithm number 0..23: the template argument of the CryptoNight kernels and the
    // `algorithm` of a device record.
    enum Id : int32_t {
        Invalid = -1,
        // Every number has a name of its own, so that the kernel instances can be spelled.
        Number0,
        Number1,
        Number2,
        Number3,
        Number4,
        Number5,
        Number6,
        Number7,
        Number8,
        Number9,
        Number10,
        Number11,
        Number12,
        Number13,
        Number14,
        Number15,
        Number16,
        Number17,
        Number18,
        Number19,
        Number20,
        Number21,
        Number22,
        Number23,
        Count,
        // The numbers the miners and the launchers name.
        CryptoNight0 = Number0,
        CryptoNight1 = Number1,
        CryptoNight2 = Number2,
        CryptonightR = Number3,
        CnGpu = Number11,
        CryptoNightLite1 = Number13,
        Heavy = Number14,
        RandomXHash = Number18
    };
};

} // namespace quarz

namespace CudaAlgorithm {

constexpr int32_t kNumbers = 24;

// 1 CryptoNight 2 MiB, 2 Lite 1 MiB, 3 Heavy 4 MiB, 4 the 256 KiB family, 5 RandomX,
// 6 no kernels here, 0 no family. The number is checked as unsigned first: negatives have none.
ORVANTA_HD constexpr int family(int32_t number)
{
    const auto n = static_cast<uint32_t>(number);
    return n <= 11 ? 1 : n <= 13 ? 2 : n <= 16 ? 3 : n == 17 ? 4 : n <= 21 ? 5 : n <= 23 ? 6 : 0;
}

// Scratchpad bytes per hash; families 5, 6 and none have no CryptoNight scratchpad.
ORVANTA_HD constexpr uint64_t scratchpad(int32_t number)
{
    switch (family(number)) {
    case 1: return 2097152;
    case 2: return 1048576;
    case 3: return 4194304;
    case 4: return 262144;
    default: return 0;
    }
}

// The CryptoNight variant whose set-up and main-loop rules a number follows (11: CN-GPU's own).
ORVANTA_HD constexpr int baseVariant(int32_t number)
{
    constexpr int table[kNumbers] = {0, 1, 2, 2, 1, 2, 0, 1, 2, 2, 2, 11, 0, 1, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0};
    return static_cast<uint32_t>(number) < kNumbers ? table[number] : 0;
}

// Main-loop iterations of the CryptoNight numbers (0 where a number has no main loop here).
ORVANTA_HD constexpr uint32_t iterations(int32_t number)
{
    constexpr uint32_t table[kNumbers] = {524288, 524288, 524288,  524288, 262144, 262144, 1048576, 524288,
                                          393216, 393216, 1048576, 49152,  262144, 262144, 262144,  262144,
                                          262144, 65536,  0,       0,      0,      0,      0,       0};
    return static_cast<uint32_t>(number) < kNumbers ? table[number] : 0;
}

// 32-bit words of one scratchpad.
ORVANTA_HD constexpr uint32_t words(int32_t number)
{
    return static_cast<uint32_t>(scratchpad(number) / 4);
}

// Byte mask of a scratchpad line index: the scratchpad size less one line.
ORVANTA_HD constexpr uint32_t mask(int32_t number)
{
    return scratchpad(number) == 0 ? 0 : static_cast<uint32_t>(scratchpad(number) - 16);
}

// Numbers whose main loop runs two threads per hash (base variant 2); the rest of the CryptoNight
// numbers but CN-GPU run four.
ORVANTA_HD constexpr bool doubleForm(int32_t number)
{
    return baseVariant(number) == 2;
}

// Memory one hash needs when the device check chooses the launch size.
constexpr uint64_t bytesPerHash(int32_t number)
{
    switch (number) {
    case 18:
    case 20: return 2114024;
    case 19: return 1065448;
    case 21:
    case 23: return 279016;
    case 22: return 541160;
    default: return scratchpad(number) + 16872;
    }
}

// The most memory the automatic launch size may use on a device of this generation.
constexpr uint64_t memoryCap(int archMajor, int smCount)
{
    constexpr uint64_t GiB = 1073741824ull;
    if (archMajor == 2) {
        return GiB;
    }
    if (archMajor == 6) {
        return smCount <= 14 ? 2 * GiB : smCount <= 20 ? 4 * GiB : 1024 * GiB;
    }
    if (archMajor >= 7) {
        return 1024 * GiB;
    }
    return 2 * GiB;
}

} // namespace CudaAlgorithm
