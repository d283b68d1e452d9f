// The CUDA CryptonightR program, exactly as NVRTC gets it for two heights, built for the processor
// and run thread by thread between the core module's set-up, fill and fold-back bodies: the
// hashes must be the published CryptonightR answers.

#include "gpu/cuda/CryptonightKernelBodies.h"

#include "ReferenceVectors.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// What the generated text expects of the device, for one thread at a time on the processor.
#define __global__
#define __device__
#define __forceinline__ inline
#define __constant__
#define __shared__ static

namespace cnr_host {

struct Dim3
{
    unsigned int x = 0;
};
Dim3 threadIdx;
Dim3 blockIdx;
Dim3 blockDim;

inline void __syncthreads()
{
}

inline unsigned long long __umul64hi(unsigned long long a, unsigned long long b)
{
    return static_cast<unsigned long long>((static_cast<unsigned __int128>(a) * b) >> 64);
}

namespace h1806260 {
#include "CryptonightR_1806260.inc"
}
namespace h1806261 {
#include "CryptonightR_1806261.inc"
}

using Kernel = void (*)(int, int, int, unsigned int*, unsigned int*, unsigned int*, unsigned int*, unsigned int,
                        unsigned int*);

} // namespace cnr_host

#undef __global__
#undef __device__
#undef __forceinline__
#undef __constant__
#undef __shared__

namespace {

constexpr uint32_t Words = 524288;

// One round of `n` hashes from `startNonce`: set-up, fill, the program's main loop in
// 2^bfactor parts (two threads a hash, as launched), fold back and final hash.
std::vector<std::array<uint8_t, 32>> deviceRound(cnr_host::Kernel kernel, const std::vector<uint8_t>& blob,
                                                 uint32_t startNonce, uint32_t n, int32_t bfactor)
{
    const uint32_t* table = CnDevice::kAesTable.t;
    std::vector<uint32_t> input(32);
    std::memcpy(input.data(), blob.data(), blob.size());
    std::vector<uint32_t> state(CnDevice::kStateWords * n), a(4 * n), b(16 * n), keys1(40 * n), keys2(40 * n);
    std::vector<uint32_t> pad(static_cast<size_t>(Words) * n);
    for (uint32_t t = 0; t < n; ++t) {
        CnDevice::prepareBody<3>(t, n, input.data(), static_cast<uint32_t>(blob.size()), startNonce, state.data(),
                                 state.data(), a.data(), b.data(), keys1.data(), keys2.data());
    }
    for (uint32_t t = 0; t < 8 * n; ++t) {
        CnDevice::phase1Body<Words>(table, t / 8, t % 8, 0, 1, pad.data(), state.data(), keys1.data());
    }
    cnr_host::blockDim.x = 2;
    for (int32_t part = 0; part < (1 << bfactor); ++part) {
        // The second thread of a block first: the table both fill before their barrier is then
        // whole when the first one runs the loop.
        for (uint32_t t = 0; t < 2 * n; ++t) {
            cnr_host::blockIdx.x = t / 2;
            cnr_host::threadIdx.x = 1 - t % 2;
            kernel(static_cast<int>(n), bfactor, part, pad.data(), a.data(), b.data(), state.data(), startNonce,
                   input.data());
        }
    }
    for (uint32_t t = 0; t < 8 * n; ++t) {
        CnDevice::phase3Body<Words>(table, t / 8, t % 8, 0, 1, pad.data(), state.data(), keys2.data());
    }
    std::vector<std::array<uint8_t, 32>> hashes(n);
    for (uint32_t t = 0; t < n; ++t) {
        CnDevice::finalBody(t, 0, state.data(), hashes[t].data());
    }
    return hashes;
}

struct Vector
{
    std::string expected;
    std::vector<uint8_t> input;
};

// The published answer of a height ("<hash> <input> <height>" lines).
Vector vectorOf(uint64_t height)
{
    std::ifstream file(referenceVectorPath("cryptonight-r.txt"));
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        std::string hash, input;
        uint64_t h = 0;
        if (!line.empty() && line[0] != '#' && fields >> hash >> input >> h && h == height) {
            return {hash, fromHex(input)};
        }
    }
    ADD_FAILURE() << "no vector for height " << height;
    return {};
}

} // namespace

TEST(CryptonightRCudaKernel, GeneratedProgramsHashThePublishedAnswers)
{
    struct Case
    {
        uint64_t height;
        cnr_host::Kernel kernel;
        int32_t bfactor; // a, b and r0..r3 carried between parts
    };
    const Case cases[] = {
        {1806260, &cnr_host::h1806260::CryptonightR_phase2, 0},
        {1806261, &cnr_host::h1806261::CryptonightR_phase2, 3},
    };
    for (const Case& c : cases) {
        const Vector v = vectorOf(c.height);
        ASSERT_GE(v.input.size(), 43u);
        uint32_t nonce = 0;
        std::memcpy(&nonce, v.input.data() + 39, 4);
        // The vector's input is the first of two hashes; the second only has to differ.
        const auto hashes = deviceRound(c.kernel, v.input, nonce, 2, c.bfactor);
        EXPECT_EQ(toHex(hashes[0].data(), 32), v.expected) << "height " << c.height;
        EXPECT_NE(hashes[1], hashes[0]);
    }
}
