#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CryptoNightFixture.h"
#include "ReferenceVectors.h"
#include "VectorFile.h"
#include "hash/CpuFeatures.h"
#include "hash/CryptoNight.h"
#include "hash/cryptonight_loops.h"

#include <wmmintrin.h>

using VectorFile::Bytes;
using VectorFile::toHex;

namespace {

struct Form
{
    const char* name;
    CryptoNight::HashFn v0, v1, lite, v2, liteDouble;
    bool hardware;
};

const Form kHardware{"HardwareAes",
                     CryptoNight::hashV0,
                     CryptoNight::hashV1,
                     CryptoNight::hashLite,
                     CryptoNight::hashV2,
                     CryptoNight::hashLiteDouble,
                     true};
const Form kSoftware{"SoftwareAes",
                     CryptoNight::hashV0SoftAes,
                     CryptoNight::hashV1SoftAes,
                     CryptoNight::hashLiteSoftAes,
                     CryptoNight::hashV2SoftAes,
                     CryptoNight::hashLiteDoubleSoftAes,
                     false};

std::string vectorPath(const char* name)
{
    return referenceVectorPath(name);
}

Bytes ascii(const char* text)
{
    return Bytes(text, text + std::strlen(text));
}

std::string hashHex(CryptoNight::HashFn fn, const Bytes& input, CryptoNight::Context* ctx, uint64_t height = 0)
{
    uint8_t out[32];
    fn(input.data(), input.size(), out, ctx, height);
    return toHex(out, 32);
}

// Restores the caller's rounding mode, which variant 2 leaves downward.
class RoundingGuard
{
public:
    ~RoundingGuard() { std::fesetround(m_saved); }

private:
    int m_saved = std::fegetround();
};

class CryptoNightForms : public ::testing::TestWithParam<Form>
{
protected:
    void SetUp() override
    {
        if (GetParam().hardware && !CpuFeatures::host().hasHardwareAes())
            GTEST_SKIP() << "no AES instructions on this processor";
        // Start from garbage: a hash must not depend on what the context held.
        std::memset(m_contexts.get()->state, 0xA5, sizeof(m_contexts.get()->state));
    }

    CryptoNightContexts m_contexts;
    RoundingGuard m_rounding;
};

TEST_P(CryptoNightForms, KnownAnswers)
{
    const Form& f = GetParam();
    CryptoNight::Context* ctx = m_contexts.get();
    const Bytes zeros76(76, 0);
    const Bytes test = ascii("This is a test");
    EXPECT_EQ(hashHex(f.v0, test, ctx), "a084f01d1437a09c6985401b60d43554ae105802c5f5d8a9b3253649c0be6605");
    EXPECT_EQ(hashHex(f.v0, zeros76, ctx), "1ddd6d4c6b9c41a89daa323b1e140e62d5ebf40a5962028cd1b4acd68deed830");
    EXPECT_EQ(hashHex(f.v1, zeros76, ctx), "80563c40ed46575a9e44820d93ee095e2851aa22483fd67837118c6cd951ba61");
    EXPECT_EQ(hashHex(f.v2, test, ctx), "c1d6521259b6a9d29eb19df3895c601bcb9ae1811ec3dd175a4a9c2949af14fe");
    EXPECT_EQ(hashHex(f.lite, zeros76, ctx), "173c9db34c9643ba689e16044f5c273c4c5543b210a4d5248352ac536064a850");
}

TEST_P(CryptoNightForms, PublishedVectors)
{
    const Form& f = GetParam();
    const struct
    {
        const char* file;
        CryptoNight::HashFn fn;
    } sets[] = {{"cryptonight-v0.txt", f.v0},
                {"cryptonight-v1.txt", f.v1},
                {"cryptonight-v2.txt", f.v2},
                {"cryptonight-lite.txt", f.lite}};
    for (const auto& set : sets) {
        const auto cases = VectorFile::read(vectorPath(set.file));
        ASSERT_FALSE(cases.empty()) << set.file;
        for (const auto& c : cases)
            EXPECT_EQ(hashHex(set.fn, c.input, m_contexts.get()), toHex(c.expected)) << set.file << " line " << c.line;
    }
}

TEST_P(CryptoNightForms, ShortInputsOfTweakedVariantsGiveZeros)
{
    const Form& f = GetParam();
    CryptoNight::Context* ctx = m_contexts.get();
    const Bytes input(42, 0x11);
    const std::string zeros(64, '0');
    for (CryptoNight::HashFn fn : {f.v1, f.lite}) {
        uint8_t before[sizeof(ctx->state)];
        std::memcpy(before, ctx->state, sizeof(before));
        uint8_t out[32];
        std::memset(out, 0xFF, sizeof(out));
        fn(input.data(), input.size(), out, ctx, 0);
        EXPECT_EQ(toHex(out, 32), zeros);
        EXPECT_EQ(0, std::memcmp(before, ctx->state, sizeof(before))) << "context touched";
    }

    uint8_t out[64];
    std::memset(out, 0xFF, sizeof(out));
    Bytes two(84, 0x11);
    f.liteDouble(two.data(), 42, out, m_contexts.liteDouble(), 0);
    EXPECT_EQ(toHex(out, 64), zeros + zeros);
}

TEST_P(CryptoNightForms, LiteDoubleEqualsTwoSingleHashes)
{
    const Form& f = GetParam();
    Bytes input(2 * 76);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<uint8_t>(i * 31 + 7);
    uint8_t out[64];
    f.liteDouble(input.data(), 76, out, m_contexts.liteDouble(), 0);

    CryptoNightContexts single;
    const Bytes first(input.begin(), input.begin() + 76);
    const Bytes second(input.begin() + 76, input.end());
    EXPECT_EQ(toHex(out, 32), hashHex(f.lite, first, single.get()));
    EXPECT_EQ(toHex(out + 32, 32), hashHex(f.lite, second, single.get()));

    const Bytes zeros(152, 0);
    f.liteDouble(zeros.data(), 76, out, m_contexts.liteDouble(), 0);
    const std::string lite = "173c9db34c9643ba689e16044f5c273c4c5543b210a4d5248352ac536064a850";
    EXPECT_EQ(toHex(out, 64), lite + lite);
}

TEST_P(CryptoNightForms, VariantTwoLeavesRoundingDownward)
{
    std::fesetround(FE_TONEAREST);
    hashHex(GetParam().v2, Bytes(76, 0), m_contexts.get());
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
}

INSTANTIATE_TEST_SUITE_P(CryptoNight, CryptoNightForms, ::testing::Values(kHardware, kSoftware),
                         [](const auto& info) { return std::string(info.param.name); });

__attribute__((target("aes"))) __m128i aesenc(__m128i block, __m128i key)
{
    return _mm_aesenc_si128(block, key);
}

class CryptoNightHardwareVsSoftware : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!CpuFeatures::host().hasHardwareAes())
            GTEST_SKIP() << "no AES instructions on this processor";
    }

    std::mt19937_64 m_random{20240611};
    RoundingGuard m_rounding;

    Bytes randomBytes(size_t size)
    {
        Bytes out(size);
        for (auto& b : out)
            b = static_cast<uint8_t>(m_random());
        return out;
    }
};

// Random inputs of random lengths; the heights differ on purpose, since only CryptonightR reads them.
TEST_F(CryptoNightHardwareVsSoftware, EveryVariantAgreesOnRandomInputs)
{
    CryptoNightContexts hw, sw;
    const std::pair<CryptoNight::HashFn, CryptoNight::HashFn> pairs[] = {{kHardware.v0, kSoftware.v0},
                                                                         {kHardware.v1, kSoftware.v1},
                                                                         {kHardware.lite, kSoftware.lite},
                                                                         {kHardware.v2, kSoftware.v2}};
    for (const auto& [hard, soft] : pairs) {
        const Bytes input = randomBytes(43 + m_random() % 100);
        EXPECT_EQ(hashHex(hard, input, hw.get(), 0), hashHex(soft, input, sw.get(), 1806260 + m_random() % 1000))
            << "input " << toHex(input);
    }
}

TEST_F(CryptoNightHardwareVsSoftware, AesRoundAndKeyExpansionAgree)
{
    for (int i = 0; i < 64; ++i) {
        const Bytes b = randomBytes(32);
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data()));
        const __m128i key = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.data() + 16));
        CryptoNight::AesRoundKeys hard, soft;
        CryptoNight::expandAesKey(b.data(), hard);
        CryptoNight::expandAesKeySoftAes(b.data(), soft);
        EXPECT_EQ(0, std::memcmp(&hard, &soft, sizeof(hard)));

        const __m128i soft1 = CryptoNight::softAesRound(block, key);
        const __m128i hard1 = aesenc(block, key);
        EXPECT_EQ(0, std::memcmp(&soft1, &hard1, 16));

        alignas(16) uint8_t state[200] = {};
        std::memcpy(state, b.data(), 32);
        std::memcpy(state + 64, b.data(), 32);
        alignas(16) uint8_t padHard[256], padSoft[256];
        CryptoNight::explodeScratchpad(state, padHard, sizeof(padHard));
        CryptoNight::explodeScratchpadSoftAes(state, padSoft, sizeof(padSoft));
        EXPECT_EQ(0, std::memcmp(padHard, padSoft, sizeof(padHard)));
    }
}

TEST(CryptoNightAes, KeyExpansionFollowsAes256)
{
    // FIPS-197 appendix A.3: words 8 and 12 of the AES-256 expansion.
    const Bytes key = VectorFile::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    CryptoNight::AesRoundKeys keys;
    CryptoNight::expandAesKeySoftAes(key.data(), keys);
    const uint8_t* k = reinterpret_cast<const uint8_t*>(keys.k);
    EXPECT_EQ(toHex(k, 32), toHex(key));
    EXPECT_EQ(toHex(k + 32, 4), "9ba35411");
    EXPECT_EQ(toHex(k + 48, 4), "a8b09c1a");
    EXPECT_EQ(CryptoNight::softAesTables[0], 0xA56363C6u);
    EXPECT_EQ(CryptoNight::softAesTables[256], 0x6363C6A5u);
}

TEST(CryptoNightScratchpad, ExplodeAndImplodeTouchOnlyTheirBytes)
{
    CryptoNightContexts contexts;
    uint8_t* pad = contexts.scratchpad();
    const auto explode =
        CpuFeatures::host().hasHardwareAes() ? CryptoNight::explodeScratchpad : CryptoNight::explodeScratchpadSoftAes;
    const auto implode =
        CpuFeatures::host().hasHardwareAes() ? CryptoNight::implodeScratchpad : CryptoNight::implodeScratchpadSoftAes;
    for (size_t size : {CryptoNight::kScratchpad1M, CryptoNight::kScratchpad2M}) {
        std::memset(pad, 0xEE, 2 * CryptoNight::kScratchpad2M);
        alignas(16) uint8_t state[224];
        for (size_t i = 0; i < sizeof(state); ++i)
            state[i] = static_cast<uint8_t>(i * 3);
        uint8_t before[224];
        std::memcpy(before, state, sizeof(state));

        explode(state, pad, size);
        EXPECT_EQ(0, std::memcmp(before, state, sizeof(state))) << "explode changed the state";
        EXPECT_NE(pad[size - 1], 0xEE) << "last line not written";
        EXPECT_EQ(pad[size], 0xEE) << "written past " << size << " bytes";

        implode(pad, state, size);
        EXPECT_EQ(0, std::memcmp(before, state, 64));
        EXPECT_NE(0, std::memcmp(before + 64, state + 64, 128));
        EXPECT_EQ(0, std::memcmp(before + 192, state + 192, 32));
    }
}

TEST(CryptoNightFinalHash, LowBitsOfByteZeroSelect)
{
    uint8_t state[200];
    for (int i = 0; i < 200; ++i)
        state[i] = static_cast<uint8_t>(i * 5 + 1);
    for (uint8_t selector = 0; selector < 4; ++selector) {
        state[0] = static_cast<uint8_t>(0xF0 | selector);
        uint8_t direct[32], chosen[32];
        CryptoNight::finalHashes[selector](state, 200, direct);
        CryptoNight::finalHash(state, chosen);
        EXPECT_EQ(toHex(chosen, 32), toHex(direct, 32));
    }

    // Digests of 200 zero bytes through the table (JH's 200-byte path is covered by jh256.txt
    // and by the JH-selecting CryptoNight vectors).
    const struct
    {
        int entry;
        const char* digest;
    } zeros[] = {{0, "6879a6ed74b61e9bf13bd3124b2bca08b33b7226f3bcb328888ba3d4613af43a"},
                 {1, "24e319e51ee50f15f2d9ea4de48fa80bb45d4e5304fd974aa748d901f60c3f70"},
                 {3, "b20266521d39d623bef4c1b6755b486fc87d02c331c63a3b3ff816876cf8a06a"}};
    std::memset(state, 0, sizeof(state));
    for (const auto& z : zeros) {
        uint8_t out[32];
        CryptoNight::finalHashes[z.entry](state, 200, out);
        EXPECT_EQ(toHex(out, 32), z.digest) << "entry " << z.entry;
    }
}

// floor(2 * sqrt(2^64 + n)) - 2^33 computed exactly with integers.
uint64_t exactSquareRoot(uint64_t n)
{
    const unsigned __int128 target =
        (static_cast<unsigned __int128>(1) << 66) + (static_cast<unsigned __int128>(n) << 2);
    uint64_t lo = 1ULL << 33, hi = (1ULL << 34);
    while (lo < hi) { // largest s with s * s <= target
        const uint64_t mid = lo + (hi - lo + 1) / 2;
        if (static_cast<unsigned __int128>(mid) * mid <= target)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo - (1ULL << 33);
}

TEST(CryptoNightVariantTwo, SquareRootIsExact)
{
    RoundingGuard guard;
    std::fesetround(FE_DOWNWARD);
    using CryptoNight::detail::variant2SquareRoot;
    EXPECT_EQ(variant2SquareRoot(0), 0u);
    EXPECT_EQ(variant2SquareRoot(~0ULL), 0xD413CCCFu);
    EXPECT_EQ(variant2SquareRoot(0xFFFFFFFEB8A523D9ULL), 0xD413CCCFu);
    EXPECT_EQ(variant2SquareRoot(0xFFFFFFFEB8A523D8ULL), 0xD413CCCEu);

    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t n = random() >> (random() % 64);
        ASSERT_EQ(variant2SquareRoot(n), exactSquareRoot(n)) << "n = " << n;
    }
    // Where the result steps up: the smallest n with (r + 2^33)^2 <= 4 (2^64 + n).
    for (int i = 0; i < 2000; ++i) {
        const uint64_t r = 1 + random() % 0xD413CCCFu;
        const unsigned __int128 s = (1ULL << 33) + r;
        const unsigned __int128 need = s * s - (static_cast<unsigned __int128>(1) << 66);
        const uint64_t n = static_cast<uint64_t>((need + 3) / 4);
        ASSERT_EQ(variant2SquareRoot(n), r) << "n = " << n;
        ASSERT_EQ(variant2SquareRoot(n - 1), r - 1) << "n = " << n - 1;
    }
}

TEST(CryptoNightVariantTwo, DivisionKeepsLowQuotientBits)
{
    using CryptoNight::detail::variant2Division;
    // Divisor 0x80000001 (bits 0 and 31 forced); quotient of 2^64 - 1 exceeds 32 bits.
    const uint64_t ch = ~0ULL;
    const uint64_t divisor = 0x80000001ULL;
    EXPECT_EQ(variant2Division(0, ch, 0), static_cast<uint32_t>(ch / divisor) + ((ch % divisor) << 32));
    // cl + 2 * sqrt is taken modulo 2^32 before the bits are forced.
    EXPECT_EQ(variant2Division(0xFFFFFFFEULL, 1000, 1), 1000ULL << 32);
    EXPECT_EQ(variant2Division(0x12345678ULL, 0x1122334455667788ULL, 0x1000),
              static_cast<uint32_t>(0x1122334455667788ULL / 0x92347679ULL)
                  + ((0x1122334455667788ULL % 0x92347679ULL) << 32));
}

} // namespace
