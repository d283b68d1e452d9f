// The processor solver on the published header of mainnet block 415000: one solve per form.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "EquihashVectors.h"
#include "hash/equihash/EquihashCpuSolver.h"

using namespace EquihashVectors;
using Equihash::EquihashCpuSolver;
using VectorFile::toHex;

namespace {

class EquihashCpuSolverForms : public ::testing::TestWithParam<EquihashCpuSolver::Form>
{
};

TEST_P(EquihashCpuSolverForms, FindsThePublishedSolutionOfBlock415000)
{
    if (!EquihashCpuSolver::formSupported(GetParam()))
        GTEST_SKIP() << "form not supported on this processor";
    const auto lines = withKind("equihash-200-9.txt", "BLOCK");
    ASSERT_EQ(lines.size(), 1u);
    Bytes header = fromHex(lines[0].fields[0]);
    const Bytes nonce = fromHex(lines[0].fields[1]);
    header.insert(header.end(), nonce.begin(), nonce.end());
    ASSERT_EQ(header.size(), Equihash::kHeaderSize);
    const Bytes published = fromHex(lines[0].fields[2]);

    // The published block: header, fd 40 05, solution.
    Bytes expectedBlock = header;
    expectedBlock.insert(expectedBlock.end(), {0xfd, 0x40, 0x05});
    expectedBlock.insert(expectedBlock.end(), published.begin(), published.end());
    ASSERT_EQ(expectedBlock.size(), Equihash::kBlockSize);

    // The solver takes the nonce from its argument alone: bytes 136..139 of what prepare and
    // solve see are cleared here.
    uint32_t solveNonce = 0;
    for (int i = 3; i >= 0; --i)
        solveNonce = (solveNonce << 8) | header[Equihash::kNonceOffset + i];
    Bytes cleared = header;
    std::fill(cleared.begin() + Equihash::kNonceOffset, cleared.end(), 0);

    auto solver = std::make_unique<EquihashCpuSolver>(GetParam());
    solver->prepare(cleared.data());
    const uint32_t count = solver->solve(cleared.data(), solveNonce);
    ASSERT_GE(count, 1u);
    ASSERT_LE(count, EquihashCpuSolver::kMaxSolutions);

    const Verifier verifier(200, 9, header);
    int matches = 0;
    for (uint32_t n = 0; n < count; ++n) {
        Bytes block(Equihash::kBlockSize, 0xee);
        std::copy(expectedBlock.begin(), expectedBlock.begin() + Equihash::kSolutionOffset, block.begin());
        ASSERT_TRUE(solver->getSolution(block.data(), n));
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + Equihash::kSolutionOffset, expectedBlock.begin()))
            << "getSolution wrote outside the solution";
        const Bytes solution(block.begin() + Equihash::kSolutionOffset, block.end());
        EXPECT_EQ(name(verifier.verify(decodeIndices(solution, Equihash::kIndexBits))), std::string("Ok"))
            << "solution " << n;
        if (block == expectedBlock)
            ++matches;
    }
    EXPECT_EQ(matches, 1) << "the published solution is among the " << count << " found";

    Bytes block(Equihash::kBlockSize);
    EXPECT_FALSE(solver->getSolution(block.data(), count)) << "no solution past the count";
}

INSTANTIATE_TEST_SUITE_P(Forms, EquihashCpuSolverForms,
                         ::testing::Values(EquihashCpuSolver::Form::Avx, EquihashCpuSolver::Form::Portable),
                         [](const auto& info) {
                             return std::string(info.param == EquihashCpuSolver::Form::Avx ? "Avx" : "Portable");
                         });

TEST(EquihashCpuSolver, ChoosesAFormThisProcessorRuns)
{
    EXPECT_TRUE(EquihashCpuSolver::formSupported(EquihashCpuSolver::bestForm()));
    EXPECT_TRUE(EquihashCpuSolver::formSupported(EquihashCpuSolver::Form::Portable));
    EXPECT_EQ(EquihashCpuSolver::formSupported(EquihashCpuSolver::Form::Avx), __builtin_cpu_supports("avx") != 0);
}

} // namespace
