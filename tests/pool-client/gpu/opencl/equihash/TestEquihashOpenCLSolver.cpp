// The Equihash OpenCL solver on the processor's OpenCL device (PoCL): solutions checked by an
// independent verifier and against the processor solver, and the host side's block handling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "EquihashVerifier.h"
#include "OpenCLTestSelection.h"
#include "gpu/opencl/OpenCLObject.h"
#include "gpu/opencl/equihash/EquihashOpenCLSolver.h"
#include "hash/equihash/EquihashCpuSolver.h"

using Equihash::EquihashOpenCLSolver;
using EquihashVectors::Bytes;

namespace {

cl_device_id processorDevice()
{
    const OpenCLTestSelection selection;
    for (const auto& device : selection.devices()) {
        cl_device_type type = 0;
        clGetDeviceInfo(device.deviceId, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
        if (type & CL_DEVICE_TYPE_CPU)
            return device.deviceId;
    }
    return nullptr;
}

// A header whose bytes 128..139 are zero, as the graphics workers hand it over.
Bytes testHeader(uint8_t seed)
{
    Bytes header(Equihash::kHeaderSize, 0);
    for (size_t i = 0; i < 128; ++i)
        header[i] = static_cast<uint8_t>(i * 7 + seed);
    return header;
}

std::vector<Bytes> solutions(Equihash::EquihashSolver& solver, const Bytes& header, uint32_t count)
{
    std::vector<Bytes> out;
    for (uint32_t i = 0; i < count; ++i) {
        Bytes block(Equihash::kBlockSize, 0);
        std::copy(header.begin(), header.end(), block.begin());
        if (solver.getSolution(block.data(), i))
            out.emplace_back(block.begin() + Equihash::kSolutionOffset, block.end());
    }
    return out;
}

class EquihashOpenCLSolverTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (cl_device_id device = processorDevice())
            solver = std::make_unique<EquihashOpenCLSolver>(device, 0);
    }
    static void TearDownTestSuite() { solver.reset(); }

    void SetUp() override
    {
        if (!solver)
            GTEST_SKIP() << "no processor OpenCL device";
    }

    // Slot n of the host copy of the solution block.
    static uint32_t* slot(uint32_t n)
    {
        return reinterpret_cast<uint32_t*>(solver->solutionBlock() + EquihashOpenCLSolver::kSlotsOffset)
            + n * Equihash::kSolutionIndices;
    }

    static std::unique_ptr<EquihashOpenCLSolver> solver;
};

std::unique_ptr<EquihashOpenCLSolver> EquihashOpenCLSolverTest::solver;

TEST_F(EquihashOpenCLSolverTest, FindsValidSolutionsThatTheProcessorSolverFindsToo)
{
    Equihash::EquihashCpuSolver cpu;
    size_t expectedTotal = 0, common = 0;
    for (uint8_t seed : {3, 11}) {
        const Bytes header = testHeader(seed);
        const auto found = solutions(*solver, header, solver->solve(header.data(), 0));
        cpu.prepare(header.data());
        const auto expected = solutions(cpu, header, cpu.solve(header.data(), 0));

        const EquihashVectors::Verifier verifier(200, 9, header);
        for (const Bytes& solution : found) {
            EXPECT_STREQ(EquihashVectors::name(verifier.verify(EquihashVectors::decodeIndices(solution, 21))), "Ok")
                << "header " << int(seed);
            EXPECT_EQ(std::count(found.begin(), found.end(), solution), 1) << "a solution reported twice";
        }
        expectedTotal += expected.size();
        for (const Bytes& solution : expected)
            common += std::count(found.begin(), found.end(), solution);
    }
    ASSERT_GT(expectedTotal, 0u);
    // Both search with bounded tables, so either may lose a rare solution.
    EXPECT_GE(common * 4, expectedTotal * 3) << common << " of " << expectedTotal;
}

TEST_F(EquihashOpenCLSolverTest, ReportsTheDeviceCountCappedAtTheSlots)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0}, {1, 1}, {11, 11}, {15, 11}, {0xffffffff, 11}};
    for (const auto& [device, reported] : cases) {
        uint8_t block[EquihashOpenCLSolver::kSolutionBlockSize] = {};
        std::memcpy(block, &device, 4);
        EXPECT_EQ(EquihashOpenCLSolver::availableSolutions(block), reported) << device;
    }
}

TEST_F(EquihashOpenCLSolverTest, PacksAValidSlotAndRefusesOutOfRangeOrRepeatedIndices)
{
    uint32_t* indices = slot(2);
    std::iota(indices, indices + 512, 0u);
    Bytes block(Equihash::kBlockSize, 0xee);
    ASSERT_TRUE(solver->getSolution(block.data(), 2));
    const Bytes head = {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x04, 0x00, 0x00, 0x30, 0x00};
    EXPECT_TRUE(std::equal(head.begin(), head.end(), block.begin() + Equihash::kSolutionOffset));
    EXPECT_EQ(EquihashVectors::decodeIndices(Bytes(block.begin() + Equihash::kSolutionOffset, block.end()), 21),
              std::vector<uint32_t>(indices, indices + 512));
    EXPECT_TRUE(
        std::all_of(block.begin(), block.begin() + Equihash::kSolutionOffset, [](uint8_t b) { return b == 0xee; }));

    struct Case
    {
        const char* what;
        size_t position;
        uint32_t value;
    };
    const Case refused[] = {
        {"index 2^21", 300, 1u << 21},
        {"largest index", 0, 0xffffffff},
        {"repeat of index 0", 511, 0},
        {"neighbours equal", 1, 0},
    };
    for (const Case& c : refused) {
        std::iota(indices, indices + 512, 0u);
        indices[c.position] = c.value;
        Bytes untouched(Equihash::kBlockSize, 0xee);
        EXPECT_FALSE(solver->getSolution(untouched.data(), 2)) << c.what;
        EXPECT_EQ(untouched, Bytes(Equihash::kBlockSize, 0xee)) << c.what;
    }
    EXPECT_FALSE(solver->getSolution(block.data(), EquihashOpenCLSolver::kSlots)) << "no slot past the last";
}

TEST(EquihashOpenCLSolverBuildLog, FailsOnlyOnErrorOrFatal)
{
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"warning: unused variable 'x'", false},
        {"remark: loop vectorized", false},
        {"1 error generated.", true},
        {"fatal: cannot open file", true},
        {"Error in upper case", false},
    };
    for (const auto& [log, fails] : cases)
        EXPECT_EQ(EquihashOpenCLSolver::buildLogFailed(log), fails) << log;
}

// Buffer creation through the seam: records the size of every buffer and fails the one
// numbered failAt.
struct BufferSeam
{
    static inline int failAt = -1;
    static inline std::vector<size_t> sizes;

    static cl_mem create(cl_context ctx, cl_mem_flags flags, size_t size, void* host, cl_int* status)
    {
        if (static_cast<int>(sizes.size()) == failAt) {
            *status = CL_MEM_OBJECT_ALLOCATION_FAILURE;
            return nullptr;
        }
        sizes.push_back(size);
        return clCreateBuffer(ctx, flags, size, host, status);
    }

    static void reset(int at)
    {
        sizes.clear();
        failAt = at;
    }
};

TEST(EquihashOpenCLSolverConstruction, CreatesFifteenBuffersAndReleasesAllOnAFailedOne)
{
    cl_device_id device = processorDevice();
    if (!device)
        GTEST_SKIP() << "no processor OpenCL device";
    const size_t before = OpenCLObjects::live();
    BufferSeam::reset(-1);
    {
        EquihashOpenCLSolver full(device, 1, &BufferSeam::create);
        const size_t wide = 98566144;
        EXPECT_EQ(BufferSeam::sizes,
                  (std::vector<size_t>{32772, 8, 140, 22548, 5464, 5464, wide, wide, wide, wide, wide, wide, wide / 2,
                                       wide / 2, wide / 4}));
        EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Buffer), 15u);
        EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Kernel), 12u);
    }
    EXPECT_EQ(OpenCLObjects::live(), before) << "released with the solver";

    // The first, a middle and the last buffer fail: context, queue and earlier buffers go too.
    for (int failAt : {0, 4, 14}) {
        BufferSeam::reset(failAt);
        try {
            EquihashOpenCLSolver broken(device, 0, &BufferSeam::create);
            ADD_FAILURE() << "constructed with buffer " << failAt << " failing";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "OpenCL buffer creation error");
        }
        EXPECT_EQ(BufferSeam::sizes.size(), size_t(failAt));
        EXPECT_EQ(OpenCLObjects::live(), before) << "left behind, failing at " << failAt;
    }
}

} // namespace
