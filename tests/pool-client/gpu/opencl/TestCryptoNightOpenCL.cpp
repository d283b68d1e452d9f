#include "CryptoNightFixture.h"
#include "OpenCLTestSelection.h"
#include "gpu/opencl/CryptoNightOpenCL.h"
#include "hash/keccak.h"
#include "miner/CryptoNightMiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>

using namespace CryptoNightOpenCL;

namespace {

constexpr uint64_t WorkSize = 8;

std::vector<uint8_t> sampleBlob(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> blob(size);
    for (auto& byte : blob) {
        byte = static_cast<uint8_t>(random());
    }
    blob[0] = 7; // a major version the variant-2 check accepts
    return blob;
}

uint64_t lastWord(const uint8_t* hash)
{
    uint64_t word;
    std::memcpy(&word, hash + 24, 8);
    return word;
}

// One device prepared for a variant, with buffers for `intensity` hashes.
struct Device
{
    OpenCLTestSelection selection;
    std::vector<GpuContext> contexts;

    Device(int variant, uint64_t intensity)
    {
        const auto devices = selection.devices();
        if (devices.empty()) {
            return;
        }
        contexts = makeGpuContexts({devices[0]});
        if (InitOpenCL(contexts, 1, variant) != 0) {
            contexts.clear();
            return;
        }
        contexts[0].intensity = intensity;
        if (createBuffers(contexts[0], variant, intensity).code != 0) {
            contexts.clear();
        }
    }
    bool ready() const { return !contexts.empty(); }
    GpuContext& ctx() { return contexts[0]; }
};

// The processor's hash of `blob` with `nonce` at bytes 39..42.
struct ProcessorHasher
{
    explicit ProcessorHasher(int variant)
        : hash(CryptoNight::selectHash(variant, CryptoNight::ProcessorDescription::detect()).hash)
    {
    }
    std::array<uint8_t, 32> operator()(std::vector<uint8_t> blob, uint32_t nonce)
    {
        std::memcpy(blob.data() + 39, &nonce, 4);
        std::array<uint8_t, 32> out{};
        hash(blob.data(), blob.size(), out.data(), contexts.get(), 0);
        return out;
    }
    CryptoNight::HashFn hash;
    CryptoNightContexts contexts;
};

std::vector<uint32_t> reportedNonces(const std::array<uint32_t, 256>& results)
{
    std::vector<uint32_t> nonces(results.begin(), results.begin() + results[255]);
    std::sort(nonces.begin(), nonces.end());
    return nonces;
}

std::vector<uint64_t> readStates(GpuContext& ctx)
{
    std::vector<uint64_t> states(25 * ctx.intensity);
    EXPECT_EQ(clEnqueueReadBuffer(ctx.queue.get(), ctx.hashStates.get(), CL_TRUE, 0, 8 * states.size(), states.data(),
                                  0, nullptr, nullptr),
              CL_SUCCESS);
    return states;
}

} // namespace

// A round per variant: the final states of every hash lead the processor's final hash to the
// processor's full hash, and the nonces reported against a target taken from the middle of the
// processor's hash words are exactly those at or below it. The first nonces run across the wrap.
TEST(CryptoNightOpenCL, RoundsGiveTheProcessorsHashes)
{
    struct Case
    {
        int variant;
        size_t blobSize;
        uint32_t firstNonce;
    };
    const Case cases[] = {
        {0, 76, 0xFFFFFFFCu},
        {1, 76, 1000},
        {2, 43, 0x7FFFFFFAu},
        {3, 84, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("variant " + std::to_string(c.variant));
        Device device(c.variant, WorkSize);
        ASSERT_TRUE(device.ready());
        GpuContext& ctx = device.ctx();
        const std::vector<uint8_t> blob = sampleBlob(c.blobSize, static_cast<uint32_t>(c.variant));

        ProcessorHasher processor(c.variant);
        std::map<uint32_t, std::array<uint8_t, 32>> expected;
        std::vector<uint64_t> words;
        for (uint32_t g = 0; g < WorkSize; ++g) {
            const uint32_t nonce = c.firstNonce + g;
            expected[nonce] = processor(blob, nonce);
            words.push_back(lastWord(expected[nonce].data()));
        }
        std::vector<uint64_t> sorted = words;
        std::sort(sorted.begin(), sorted.end());
        const uint64_t target = sorted[WorkSize / 2];

        std::vector<uint8_t> input(blob);
        input.resize(InputSize);
        ctx.nonce = c.firstNonce;
        ASSERT_EQ(XMRSetJob(ctx, input.data(), blob.size(), target, c.variant, 0), 0);
        std::array<uint32_t, 256> results{};
        ASSERT_EQ(XMRRunJob(ctx, results.data(), c.variant), 0);
        EXPECT_EQ(ctx.nonce, static_cast<uint32_t>(c.firstNonce + WorkSize));

        std::vector<uint32_t> wanted;
        for (const auto& entry : expected) {
            if (lastWord(entry.second.data()) <= target) {
                wanted.push_back(entry.first);
            }
        }
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(reportedNonces(results), wanted);

        const std::vector<uint64_t> states = readStates(ctx);
        for (uint32_t g = 0; g < WorkSize; ++g) {
            std::array<uint8_t, 32> hash{};
            CryptoNight::finalHash(reinterpret_cast<const uint8_t*>(&states[25 * g]), hash.data());
            EXPECT_EQ(hash, expected[c.firstNonce + g]) << "hash " << g;
        }
    }
}
