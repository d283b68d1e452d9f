#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "VectorFile.h"
#include "equihash/EquihashVectors.h"
#include "hash/CpuFeatures.h"
#include "hash/blake2b.h"

using VectorFile::Bytes;
using VectorFile::fromHex;
using VectorFile::toHex;

namespace {

struct Form
{
    const char* name;
    blake2b_compress_fn compress;
    bool needsSse41;
    bool needsAvx2;
    bool needsAvx512;
};

const Form kForms[] = {
    {"portable", blake2b_compress_portable, false, false, false},
    {"sse41", blake2b_compress_sse41, true, false, false},
    {"avx2", blake2b_compress_avx2, false, true, false},
    {"avx512", blake2b_compress_avx512, false, false, true},
    {"chosen", blake2b_compress, false, false, false},
};

// One helper for the primitive: digest of input, keyed when key is not empty, fed in chunks.
std::string blake2bHex(blake2b_compress_fn compress, size_t outlen, const Bytes& key, const Bytes& input,
                       size_t chunk = 0)
{
    blake2b_small_state state;
    if (key.empty())
        EXPECT_EQ(blake2b_init(&state, outlen), 0);
    else
        EXPECT_EQ(blake2b_init_key(&state, outlen, key.data(), key.size(), compress), 0);
    if (chunk == 0)
        chunk = input.size();
    for (size_t pos = 0; pos < input.size(); pos += chunk)
        blake2b_update(&state, input.data() + pos, std::min(chunk, input.size() - pos), compress);
    uint8_t out[64];
    EXPECT_EQ(blake2b_final(&state, out, outlen, compress), 0);
    return toHex(out, outlen);
}

Bytes optionalHex(const std::string& field)
{
    return field == "-" ? Bytes{} : fromHex(field);
}

// Equihash (200,9) parameter block: digest 50, fanout 1, depth 1, personal "ZcashPoW" 200 9.
void equihashParams(uint8_t params[64])
{
    const uint8_t head[4] = {50, 0, 1, 1};
    std::memset(params, 0, 64);
    std::memcpy(params, head, 4);
    std::memcpy(params + 48, "ZcashPoW\xc8\0\0\0\x09\0\0\0", 16);
}

class Blake2bForms : public ::testing::TestWithParam<Form>
{
protected:
    void SetUp() override
    {
        if (GetParam().needsSse41 && !CpuFeatures::host().hasSse41())
            GTEST_SKIP() << "no SSE4.1 on this processor";
        if (GetParam().needsAvx2 && !CpuFeatures::host().hasAvx2())
            GTEST_SKIP() << "no AVX2 on this processor";
        if (GetParam().needsAvx512 && !CpuFeatures::host().hasAvx512())
            GTEST_SKIP() << "no AVX-512 on this processor";
    }
};

TEST_P(Blake2bForms, PublishedVectors)
{
    const auto lines = EquihashVectors::withKind("blake2b.txt", "BLAKE2B");
    ASSERT_EQ(lines.size(), 258u); // "abc", the empty input, 256 keyed cases
    for (const auto& line : lines) {
        const size_t outlen = std::stoul(line.tag);
        EXPECT_EQ(blake2bHex(GetParam().compress, outlen, optionalHex(line.fields[0]), optionalHex(line.fields[1])),
                  line.fields[2])
            << "line " << line.number;
    }
}

TEST_P(Blake2bForms, ChunkedInputGivesTheSameDigest)
{
    // The last keyed case: 255 bytes, crossing block boundaries however it is cut.
    const auto lines = EquihashVectors::withKind("blake2b.txt", "BLAKE2B");
    const auto& last = lines.back();
    for (size_t chunk : {1, 63, 127, 128, 129}) {
        EXPECT_EQ(blake2bHex(GetParam().compress, 64, fromHex(last.fields[0]), fromHex(last.fields[1]), chunk),
                  last.fields[2])
            << "chunk " << chunk;
    }
}

TEST_P(Blake2bForms, EquihashPersonalisedDigest)
{
    const auto lines = EquihashVectors::withKind("equihash-200-9.txt", "HASH");
    ASSERT_EQ(lines.size(), 1u);
    const auto& line = lines.front();
    uint8_t params[64];
    equihashParams(params);
    blake2b_small_state state;
    blake2b_init_with_params(&state, params);
    Bytes message = EquihashVectors::inputBytes(line.tag);
    const Bytes nonce = fromHex(line.fields[0]);
    message.insert(message.end(), nonce.begin(), nonce.end());
    const uint32_t g = std::stoul(line.fields[1]);
    for (int i = 0; i < 4; ++i)
        message.push_back(static_cast<uint8_t>(g >> (8 * i)));
    blake2b_update(&state, message.data(), message.size(), GetParam().compress);
    uint8_t out[50];
    blake2b_final(&state, out, sizeof(out), GetParam().compress);
    EXPECT_EQ(toHex(out, sizeof(out)), line.fields[2]);
}

INSTANTIATE_TEST_SUITE_P(Blake2b, Blake2bForms, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Blake2bState, EquihashParameterBlockSetsTheChainingWords)
{
    uint8_t params[64];
    equihashParams(params);
    blake2b_small_state state;
    std::memset(&state, 0xa5, sizeof(state));
    blake2b_init_with_params(&state, params);
    EXPECT_EQ(state.h[0], 0x6a09e667f2bdc93aULL);
    EXPECT_EQ(state.h[6], 0x1f83d9abfb41bd6bULL ^ 0x576f50687361635aULL); // "ZcashPoW"
    EXPECT_EQ(state.h[7], 0x5be0cd19137e2179ULL ^ 0x00000009000000c8ULL); // 200, 9
    EXPECT_EQ(state.t, 0);
    EXPECT_EQ(state.buflen, 0);
    EXPECT_EQ(state.last, 0);
}

TEST(Blake2bState, UpdatesBufferTheFinalBlock)
{
    uint8_t params[64];
    equihashParams(params);
    Bytes header(140);
    for (size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<uint8_t>(i * 7 + 3);

    blake2b_small_state fresh, whole, split, exact;
    blake2b_init_with_params(&fresh, params);
    whole = split = exact = fresh;

    blake2b_update(&exact, header.data(), 0);
    EXPECT_EQ(std::memcmp(&exact, &fresh, sizeof(fresh)), 0) << "an empty update changes the state";

    blake2b_update(&exact, header.data(), 128);
    EXPECT_EQ(exact.t, 0) << "a full buffer is compressed only when more input follows";
    EXPECT_EQ(exact.buflen, 128);
    EXPECT_EQ(std::memcmp(exact.h, fresh.h, sizeof(fresh.h)), 0);

    blake2b_update(&whole, header.data(), 140);
    blake2b_update(&split, header.data(), 100);
    blake2b_update(&split, header.data() + 100, 40);
    EXPECT_EQ(whole.t, 128);
    EXPECT_EQ(whole.buflen, 12);
    EXPECT_EQ(std::memcmp(whole.buf, header.data() + 128, 12), 0);
    EXPECT_EQ(std::memcmp(whole.h, split.h, sizeof(whole.h)), 0);
    EXPECT_EQ(std::memcmp(whole.buf, split.buf, whole.buflen), 0);
    EXPECT_EQ(split.t, whole.t);
    EXPECT_EQ(split.buflen, whole.buflen);
}

TEST(Blake2bState, BadLengthsAreRefused)
{
    blake2b_small_state state;
    const uint8_t key[65] = {};
    EXPECT_EQ(blake2b_init(&state, 0), -1);
    EXPECT_EQ(blake2b_init(&state, 65), -1);
    EXPECT_EQ(blake2b_init_key(&state, 64, key, 65), -1);
    EXPECT_EQ(blake2b_init_key(&state, 64, key, 0), -1);
    ASSERT_EQ(blake2b_init(&state, 64), 0);
    uint8_t out[65];
    EXPECT_EQ(blake2b_final(&state, out, 65), -1);
}

} // namespace
