// Host work of the graphics Equihash solvers: the header midstate, the index-set filter and the
// canonical order, against the processor solver's precomputation and the published block.

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "EquihashVectors.h"
#include "hash/equihash/equihash_blake.h"
#include "hash/equihash/equihash_candidates.h"

using namespace EquihashVectors;

namespace {

TEST(EquihashCandidates, MidstateIsTheStateAfterTheFirst128HeaderBytes)
{
    Bytes header(Equihash::kHeaderSize);
    for (size_t i = 0; i < header.size(); ++i)
        header[i] = static_cast<uint8_t>(i * 13 + 5);
    uint64_t midstate[8];
    Equihash::headerMidstate(header.data(), header.size(), midstate);
    Equihash::BlakePrecomp pre;
    Equihash::prepareBlake(pre, header.data());
    EXPECT_TRUE(std::equal(midstate, midstate + 8, pre.chain)) << "the processor solver's own first block";

    // Bytes 128..139 stay in the buffer; any earlier byte changes the words.
    Bytes tail = header;
    std::fill(tail.begin() + 128, tail.end(), 0xff);
    uint64_t other[8];
    Equihash::headerMidstate(tail.data(), tail.size(), other);
    EXPECT_TRUE(std::equal(midstate, midstate + 8, other));
    Bytes early = header;
    early[127] ^= 1;
    Equihash::headerMidstate(early.data(), early.size(), other);
    EXPECT_FALSE(std::equal(midstate, midstate + 8, other));
}

std::vector<uint32_t> publishedIndices()
{
    const auto lines = withKind("equihash-200-9.txt", "BLOCK-INDICES");
    return lines.empty() ? std::vector<uint32_t>{} : indexList(lines[0].fields[0]);
}

TEST(EquihashCandidates, CanonicalOrderRestoresThePublishedSolutionFromAnyTreeOrder)
{
    const std::vector<uint32_t> published = publishedIndices();
    ASSERT_EQ(published.size(), 512u);
    std::vector<uint32_t> same = published;
    Equihash::canonicalOrder(same.data());
    EXPECT_EQ(same, published) << "an ordered solution stays as it is";

    // Exchanging the halves of random subtrees is what the device's tree order may do.
    std::mt19937 random(7);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<uint32_t> shuffled = published;
        for (size_t half = 1; half < 512; half *= 2)
            for (size_t start = 0; start < 512; start += 2 * half)
                if (random() & 1)
                    std::swap_ranges(shuffled.begin() + start, shuffled.begin() + start + half,
                                     shuffled.begin() + start + half);
        Equihash::canonicalOrder(shuffled.data());
        ASSERT_EQ(shuffled, published) << "trial " << trial;
    }
}

TEST(EquihashCandidates, CanonicalOrderComparesHalvesElementByElement)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> pattern; // the first indices; the rest count on from 1000
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {"first pair exchanged", {5, 3}, {3, 5}},
        {"equal first elements, second decides", {7, 9, 7, 8}, {7, 8, 7, 9}},
        {"equal halves left as they are", {4, 4}, {4, 4}},
        {"pairs then quads", {9, 8, 2, 1}, {1, 2, 8, 9}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> indices(512);
        std::iota(indices.begin(), indices.end(), 1000u);
        std::copy(c.pattern.begin(), c.pattern.end(), indices.begin());
        Equihash::canonicalOrder(indices.data());
        EXPECT_TRUE(std::equal(c.expected.begin(), c.expected.end(), indices.begin())) << c.what;
        EXPECT_EQ(indices[c.pattern.size()], 1000u + c.pattern.size()) << c.what;
    }

    // Halves of 256 whose first half compares greater are exchanged whole.
    std::vector<uint32_t> indices(512);
    std::iota(indices.begin(), indices.end(), 0u);
    std::rotate(indices.begin(), indices.begin() + 256, indices.end());
    Equihash::canonicalOrder(indices.data());
    std::vector<uint32_t> ascending(512);
    std::iota(ascending.begin(), ascending.end(), 0u);
    EXPECT_EQ(indices, ascending);
}

TEST(EquihashCandidates, ValidIndicesRefusesRepeatsAndIndicesOutOfRange)
{
    struct Case
    {
        const char* what;
        size_t position;
        uint32_t value;
        bool valid;
    };
    const Case cases[] = {
        {"ascending", 0, 0, true},
        {"largest index", 511, (1u << 21) - 1, true},
        {"index 2^21", 511, 1u << 21, false},
        {"repeat far apart", 511, 0, false},
        {"repeat of neighbours", 1, 0, false},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> indices(512);
        std::iota(indices.begin(), indices.end(), 0u);
        indices[c.position] = c.value;
        EXPECT_EQ(Equihash::validIndices(indices.data()), c.valid) << c.what;
    }
    EXPECT_TRUE(Equihash::validIndices(publishedIndices().data()));
}

} // namespace
