// The CUDA CryptonightR program, exactly as NVRTC gets it for two heights, built for the processor
// and run between the core module's set-up, fill and fold-back bodies, the two threads of each
// hash in lockstep: the hashes must be the published CryptonightR answers.

#include "LockstepGroup.h"
#include "gpu/cuda/cryptonight/CryptonightKernelBodies.h"

#include "ReferenceVectors.h"
#include "hash/CpuFeatures.h"
#include "hash/CryptoNight.h"
#include "hash/cryptonight_r.h"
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

// The program's main loop for one hash, both lanes in lockstep (every second hash in reverse
// order), and the program's own AES table.
struct Program
{
    void (*part)(uint32_t hash, bool reversed, const unsigned int* table, int bfactor, unsigned int* pad,
                 unsigned int* a, unsigned int* b);
    void (*loadTable)(unsigned int* table);
};

template <class Lane,
          void (*Part)(LockstepGroup<Lane>&, const unsigned int*, unsigned int, int, unsigned int*, unsigned int*,
                       unsigned int*)>
void runPart(uint32_t hash, bool reversed, const unsigned int* table, int bfactor, unsigned int* pad, unsigned int* a,
             unsigned int* b)
{
    LockstepGroup<Lane> group(reversed);
    Part(group, table, hash, bfactor, pad, a, b);
}

const Program h1806260Program = {
    &runPart<h1806260::cnr::Lane, &h1806260::cnr::phase2Group<LockstepGroup<h1806260::cnr::Lane>>>,
    &h1806260::cnr::loadTable};
const Program h1806261Program = {
    &runPart<h1806261::cnr::Lane, &h1806261::cnr::phase2Group<LockstepGroup<h1806261::cnr::Lane>>>,
    &h1806261::cnr::loadTable};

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
std::vector<std::array<uint8_t, 32>> deviceRound(const cnr_host::Program& program, const std::vector<uint8_t>& blob,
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
    // The program's table, filled by one thread of a block.
    std::vector<unsigned int> programTable(1024);
    cnr_host::blockDim.x = 1;
    cnr_host::threadIdx.x = 0;
    program.loadTable(programTable.data());
    for (int32_t part = 0; part < (1 << bfactor); ++part) {
        for (uint32_t t = 0; t < n; ++t) {
            program.part(t, t % 2 == 1, programTable.data(), bfactor, pad.data(), a.data(), b.data());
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

// The processor's interpreted CryptonightR hash of the blob with `nonce` in place.
std::array<uint8_t, 32> processorHash(std::vector<uint8_t> blob, uint32_t nonce, uint64_t height)
{
    std::memcpy(blob.data() + 39, &nonce, 4);
    std::vector<uint8_t> pad(CryptoNight::kScratchpad2M + 64);
    CryptoNight::Context ctx{};
    ctx.scratchpad = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pad.data()) + 63) & ~uintptr_t(63));
    ctx.softAesTable = CryptoNight::softAesTables;
    std::array<uint8_t, 32> out{};
    CryptoNight::hashR(blob.data(), blob.size(), out.data(), &ctx, height);
    return out;
}

} // namespace

TEST(CryptonightRCudaKernel, GeneratedProgramsHashThePublishedAnswers)
{
    struct Case
    {
        uint64_t height;
        const cnr_host::Program* program;
        int32_t bfactor; // a, b and r0..r3 carried between parts
    };
    const Case cases[] = {
        {1806260, &cnr_host::h1806260Program, 0},
        {1806261, &cnr_host::h1806261Program, 3},
    };
    for (const Case& c : cases) {
        const Vector v = vectorOf(c.height);
        ASSERT_GE(v.input.size(), 43u);
        uint32_t nonce = 0;
        std::memcpy(&nonce, v.input.data() + 39, 4);
        // The vector's input is the first of two hashes; the second, with its lanes in reverse
        // order, is the processor's hash of the next nonce.
        const auto hashes = deviceRound(*c.program, v.input, nonce, 2, c.bfactor);
        EXPECT_EQ(toHex(hashes[0].data(), 32), v.expected) << "height " << c.height;
        EXPECT_NE(hashes[1], hashes[0]);
        if (CpuFeatures::host().hasHardwareAes()) {
            EXPECT_EQ(hashes[1], processorHash(v.input, nonce + 1, c.height)) << "height " << c.height;
        }
    }
}
