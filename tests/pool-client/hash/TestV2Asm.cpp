#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "CalleeSavedCheck.h"
#include "CryptoNightFixture.h"
#include "ReferenceVectors.h"
#include "VectorFile.h"
#include "hash/CpuFeatures.h"
#include "hash/cryptonight_v2_asm.h"
#include "hash/keccak.h"

using namespace CryptoNight;
using VectorFile::Bytes;
using VectorFile::toHex;

namespace {

struct Form
{
    const char* name;
    HashFn hash;
    void (*loop)(Context*);
};

const Form kForms[] = {
    {"Intel", hashV2AsmIntel, v2MainLoopIntel},
    {"Amd", hashV2AsmAmd, v2MainLoopAmd},
};

std::string hashHex(HashFn fn, const Bytes& input, Context* ctx)
{
    uint8_t out[32];
    fn(input.data(), input.size(), out, ctx, 0);
    return toHex(out, 32);
}

class V2AsmForms : public ::testing::TestWithParam<Form>
{
protected:
    void SetUp() override
    {
        if (!CpuFeatures::host().hasHardwareAes()) {
            GTEST_SKIP() << "processor lacks the AES instructions";
        }
    }

    CryptoNightContexts m_contexts;
};

} // namespace

TEST_P(V2AsmForms, KnownAnswers)
{
    const auto cases = VectorFile::read(referenceVectorPath("cryptonight-v2.txt"));
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        EXPECT_EQ(hashHex(GetParam().hash, c.input, m_contexts.get()), toHex(c.expected)) << "line " << c.line;
    }
    // Skein-512-256 as the final hash.
    const char* text = "This is a test";
    EXPECT_EQ(hashHex(GetParam().hash, Bytes(text, text + 14), m_contexts.get()),
              "c1d6521259b6a9d29eb19df3895c601bcb9ae1811ec3dd175a4a9c2949af14fe");
}

// Each hash takes the rarely used square-root fix-up about once, so a few random inputs cover
// it along with the long quotients of the division.
TEST_P(V2AsmForms, EqualsThePortableLoopOnRandomInputs)
{
    const int rounding = std::fegetround();
    std::mt19937_64 random(11);
    for (int i = 0; i < 8; ++i) {
        Bytes input(1 + random() % 150);
        for (auto& b : input) {
            b = static_cast<uint8_t>(random());
        }
        const std::string expected = hashHex(hashV2, input, m_contexts.get());
        EXPECT_EQ(hashHex(GetParam().hash, input, m_contexts.get()), expected) << "input " << toHex(input);
    }
    std::fesetround(rounding);
}

TEST_P(V2AsmForms, CallerRegistersAndControlWordAreKept)
{
    Context* ctx = m_contexts.get();
    const Bytes input(76, 0x33);
    keccak(input.data(), static_cast<int>(input.size()), ctx->state, kStateSize);
    explodeScratchpad(ctx->state, ctx->scratchpad, kScratchpad2M);
    RegisterSnapshot after{};
    orvanta_call_with_register_check(reinterpret_cast<const void*>(GetParam().loop), ctx, &after);
    EXPECT_EQ(changedRegisters(after, ctx, false, 3), "");
}

// The loops bring their own rounding mode: the caller's neither matters nor changes.
TEST_P(V2AsmForms, RoundingModeOfTheCallerIsUntouched)
{
    const int rounding = std::fegetround();
    const std::string expected = hashHex(GetParam().hash, Bytes(76, 0), m_contexts.get());
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        EXPECT_EQ(hashHex(GetParam().hash, Bytes(76, 0), m_contexts.get()), expected);
        EXPECT_EQ(std::fegetround(), mode);
    }
    std::fesetround(rounding);
}

INSTANTIATE_TEST_SUITE_P(All, V2AsmForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });
