// The CryptoNight device arithmetic, compiled for the processor, against the processor code.

#include "LockstepGroup.h"
#include "gpu/cuda/cryptonight/CryptonightKernelBodies.h"
#include "gpu/cuda/cryptonight/CryptonightLanes.h"
#include "hash/CryptoNight.h"
#include "hash/cryptonight_loops.h"
#include "hash/keccak.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <vector>

namespace {

std::mt19937_64& rng()
{
    static std::mt19937_64 generator(20261214);
    return generator;
}

template <typename T> void fillRandom(T* data, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        data[i] = static_cast<T>(rng()());
    }
}

const uint32_t* aesTable()
{
    return CnDevice::kAesTable.t;
}

} // namespace

TEST(CudaDeviceMath, AesRoundAndKeysEqualTheProcessors)
{
    for (int i = 0; i < 1000; ++i) {
        uint32_t block[4];
        uint32_t key[4];
        fillRandom(block, 4);
        fillRandom(key, 4);
        uint32_t out[4];
        CnDevice::aesRound(aesTable(), block, key, out);
        __m128i expected = CryptoNight::softAesRound(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(key)));
        ASSERT_EQ(std::memcmp(out, &expected, 16), 0);
    }
    for (int i = 0; i < 100; ++i) {
        uint32_t key[8];
        fillRandom(key, 8);
        uint32_t words[40];
        CnDevice::aesExpandKey(CnDevice::kSubByteTable.s, key, words);
        CryptoNight::AesRoundKeys keys;
        CryptoNight::expandAesKeySoftAes(reinterpret_cast<const uint8_t*>(key), keys);
        ASSERT_EQ(std::memcmp(words, keys.k, sizeof(words)), 0);
    }
}

TEST(CudaDeviceMath, KeccakEqualsTheProcessors)
{
    for (int i = 0; i < 100; ++i) {
        uint64_t st[25];
        fillRandom(st, 25);
        uint64_t expected[25];
        std::memcpy(expected, st, sizeof(st));
        CnDevice::keccakf(CnDevice::kKeccakConstants.rc, st);
        keccakf(expected, 24);
        ASSERT_EQ(std::memcmp(st, expected, sizeof(st)), 0);
    }
    for (uint32_t length : {0u, 1u, 43u, 76u, 127u, 128u, 135u}) {
        std::vector<uint8_t> in(length + 1);
        fillRandom(in.data(), in.size());
        uint64_t st[25];
        CnDevice::keccakOneBlock(CnDevice::kKeccakConstants.rc, in.data(), length, st);
        uint8_t expected[200];
        keccak(in.data(), static_cast<int>(length), expected, 200);
        EXPECT_EQ(std::memcmp(st, expected, 200), 0) << length;
    }
}

TEST(CudaDeviceMath, VariantStepsEqualTheProcessors)
{
    const int previous = std::fegetround();
    std::fesetround(FE_DOWNWARD); // the processor's estimate needs it
    std::vector<uint64_t> inputs = {0, 1, ~0ull, ~0ull - 1, 1ull << 63, (1ull << 63) - 1, 0xFFFFFFFFull};
    // Around the squares that move the root by one.
    for (uint64_t r : {1ull, 12345ull, 0x1ffffffffull, 0xd413cccdull}) {
        const unsigned __int128 t = (static_cast<unsigned __int128>(1) << 33) + r;
        const unsigned __int128 n = t * t / 4 - (static_cast<unsigned __int128>(1) << 64);
        for (int d = -2; d <= 2; ++d) {
            inputs.push_back(static_cast<uint64_t>(n) + d);
        }
    }
    for (int i = 0; i < 20000; ++i) {
        inputs.push_back(rng()());
    }
    for (uint64_t n : inputs) {
        ASSERT_EQ(CnDevice::variant2SquareRoot(n), CryptoNight::detail::variant2SquareRoot(n)) << n;
    }
    for (int i = 0; i < 2000; ++i) {
        const uint64_t cl = rng()(), ch = rng()(), root = rng()() >> 31;
        ASSERT_EQ(CnDevice::variant2Division(cl, ch, root), CryptoNight::detail::variant2Division(cl, ch, root));
    }
    std::fesetround(previous);

    for (int i = 0; i < 256; ++i) {
        uint8_t line[16] = {};
        line[11] = static_cast<uint8_t>(i);
        uint64_t word1 = 0;
        std::memcpy(&word1, line + 8, 8);
        CryptoNight::detail::variant1Tweak(line);
        uint64_t expected = 0;
        std::memcpy(&expected, line + 8, 8);
        ASSERT_EQ(CnDevice::variant1Tweak(word1), expected) << i;
    }
}

TEST(CudaDeviceMath, FinalHashChoiceEqualsTheProcessors)
{
    for (int choice = 0; choice < 4; ++choice) {
        for (int i = 0; i < 8; ++i) {
            uint64_t st[25];
            fillRandom(st, 25);
            st[0] = (st[0] & ~3ull) | static_cast<uint64_t>(choice);
            uint8_t hash[32];
            CnDevice::finalHash(st, hash);
            uint8_t expected[32];
            CryptoNight::finalHashes[choice](reinterpret_cast<const uint8_t*>(st), 200, expected);
            ASSERT_EQ(std::memcmp(hash, expected, 32), 0) << "choice " << choice;
        }
    }
}

namespace {

// One round of the device pipeline for `n` nonces, run thread by thread on the processor as the
// kernels run it, returning each nonce's 32-byte hash. The main loop of each hash runs on `Lanes`
// threads in lockstep, every second hash with its lanes in reverse order.
template <int32_t Number, uint32_t Lanes>
std::vector<std::array<uint8_t, 32>> deviceRound(const std::vector<uint8_t>& blob, uint32_t startNonce, uint32_t n,
                                                 int32_t bfactor)
{
    constexpr uint32_t words = CudaAlgorithm::words(Number);
    constexpr uint32_t iterations = CudaAlgorithm::iterations(Number);
    constexpr uint32_t mask = CudaAlgorithm::mask(Number);
    constexpr int base = CudaAlgorithm::baseVariant(Number);
    constexpr int kind = base == 2 ? 2 : 0;

    std::vector<uint32_t> input(32);
    std::memcpy(input.data(), blob.data(), blob.size());
    std::vector<uint32_t> state(CnDevice::kStateWords * n), a(4 * n), b(16 * n), keys1(40 * n), keys2(40 * n);
    std::vector<uint32_t> pad(static_cast<size_t>(words) * n);

    for (uint32_t t = 0; t < n; ++t) {
        CnDevice::prepareBody<kind>(t, n, input.data(), static_cast<uint32_t>(blob.size()), startNonce, state.data(),
                                    state.data(), a.data(), b.data(), keys1.data(), keys2.data());
    }
    const uint32_t b13 = bfactor > 4 ? bfactor - 4 : 0;
    for (uint32_t part = 0; part < (1u << b13); ++part) {
        for (uint32_t t = 0; t < 8 * n; ++t) {
            CnDevice::phase1Body<words>(aesTable(), t / 8, t % 8, part, 1u << b13, pad.data(), state.data(),
                                        keys1.data());
        }
    }
    for (uint32_t part = 0; part < (1u << bfactor); ++part) {
        for (uint32_t t = 0; t < n; ++t) {
            LockstepGroup<CnLanes::Lane<Lanes>> group(t % 2 == 1);
            CnLanes::phase2Part<iterations, words, mask, base>(group, aesTable(), t, bfactor, pad.data(), a.data(),
                                                               b.data(), state.data(), startNonce, input.data());
        }
    }
    for (uint32_t part = 0; part < (1u << b13); ++part) {
        for (uint32_t t = 0; t < 8 * n; ++t) {
            CnDevice::phase3Body<words>(aesTable(), t / 8, t % 8, part, 1u << b13, pad.data(), state.data(),
                                        keys2.data());
        }
    }
    std::vector<std::array<uint8_t, 32>> hashes(n);
    for (uint32_t t = 0; t < n; ++t) {
        CnDevice::finalBody(t, 0, state.data(), hashes[t].data());
    }
    return hashes;
}

std::array<uint8_t, 32> processorHash(CryptoNight::HashFn fn, std::vector<uint8_t> blob, uint32_t nonce)
{
    std::memcpy(blob.data() + 39, &nonce, 4);
    std::vector<uint8_t> pad(CryptoNight::kScratchpad2M + 64);
    CryptoNight::Context ctx{};
    ctx.scratchpad = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(pad.data()) + 63) & ~uintptr_t(63));
    ctx.softAesTable = CryptoNight::softAesTables;
    std::array<uint8_t, 32> out{};
    fn(blob.data(), blob.size(), out.data(), &ctx, 0);
    return out;
}

template <int32_t Number, uint32_t Lanes>
void expectProcessorHashes(CryptoNight::HashFn fn, int32_t bfactor, size_t blobSize)
{
    std::vector<uint8_t> blob(blobSize);
    fillRandom(blob.data(), blob.size());
    const uint32_t start = 0xFFFFFFFFu; // the second nonce wraps to 0
    const auto hashes = deviceRound<Number, Lanes>(blob, start, 2, bfactor);
    for (uint32_t t = 0; t < 2; ++t) {
        EXPECT_EQ(hashes[t], processorHash(fn, blob, start + t))
            << "number " << Number << " on " << Lanes << " lanes, hash " << t;
    }
}

} // namespace

TEST(CudaDeviceMath, KernelBodiesHashAsTheProcessorDoes)
{
    const int previous = std::fegetround();
    // The lane counts of the launchers' forms: four for base variants 0 and 1, two for variant 2.
    expectProcessorHashes<0, 4>(CryptoNight::hashV0SoftAes, 6, 76);
    expectProcessorHashes<1, 4>(CryptoNight::hashV1SoftAes, 3, 43);
    expectProcessorHashes<2, 2>(CryptoNight::hashV2SoftAes, 0, 76);
    // Two parts: b, b1, the division and the square root carried through the record.
    expectProcessorHashes<2, 2>(CryptoNight::hashV2SoftAes, 1, 76);
    expectProcessorHashes<13, 4>(CryptoNight::hashLiteSoftAes, 5, 84);
    // The double form of base variants 0 and 1, which the module holds though no launcher picks it.
    expectProcessorHashes<13, 2>(CryptoNight::hashLiteSoftAes, 2, 76);
    std::fesetround(previous);
}
