// Ethash on the processor's OpenCL device (PoCL): DAG nodes and search hits checked against the
// processor's Ethash over a small dataset cut from epoch 0's light cache, and the host side's
// launch sizes and failures.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "OpenCLTestSelection.h"
#include "gpu/opencl/OpenCLObject.h"
#include "gpu/opencl/ethash/EthashClContext.h"
#include "hash/ethash/ethash_cache.h"

namespace {

std::mutex flushedMutex;
std::vector<cl_command_queue> flushedQueues;

size_t flushesOf(cl_command_queue queue)
{
    std::lock_guard<std::mutex> lock(flushedMutex);
    return size_t(std::count(flushedQueues.begin(), flushedQueues.end(), queue));
}

} // namespace

// The library's clFlush, each queue it is given noted first: a driver may hold queued commands
// back until they are flushed, which PoCL never does.
extern "C" CL_API_ENTRY cl_int CL_API_CALL clFlush(cl_command_queue queue) CL_API_SUFFIX__VERSION_1_0
{
    {
        std::lock_guard<std::mutex> lock(flushedMutex);
        flushedQueues.push_back(queue);
    }
    using Flush = cl_int (*)(cl_command_queue);
    static const auto next = reinterpret_cast<Flush>(dlsym(RTLD_NEXT, "clFlush"));
    return next(queue);
}

namespace {

// Overwrites the stack below the caller, as the calls after a returned function do.
__attribute__((noinline)) void overwriteStack()
{
    volatile uint8_t bytes[16384];
    for (auto& byte : bytes)
        byte = 0;
}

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

uint64_t headOf(const ethash_hash256& hash)
{
    uint64_t head = 0;
    for (int i = 0; i < 8; ++i)
        head = (head << 8) | hash.bytes[i];
    return head;
}

std::vector<uint8_t> readBuffer(EthashClContext& cl, cl_mem buffer, size_t bytes)
{
    std::vector<uint8_t> out(bytes);
    EXPECT_EQ(clEnqueueReadBuffer(cl.queue.get(), buffer, CL_TRUE, 0, bytes, out.data(), 0, nullptr, nullptr),
              CL_SUCCESS);
    return out;
}

TEST(EthashClLaunchSizes, GlobalWorkSizeFollowsComputeUnits)
{
    const struct
    {
        uint32_t computeUnits;
        size_t expected;
    } cases[] = {
        {64, 22369728}, // 22,369,621 rounded up to a multiple of 192
        {32, 11184960}, {14, 12582912}, {36, 12582912}, {1, 349632}, {72, 25165824},
    };
    for (const auto& c : cases) {
        const size_t global = EthashClContext::globalWorkSizeFor(c.computeUnits, 192);
        EXPECT_EQ(global, c.expected) << c.computeUnits << " compute units";
        EXPECT_EQ(global % 192, 0u);
    }
}

TEST(EthashClLaunchSizes, Epoch0DagPlanEndsWithABoundedTail)
{
    const uint32_t nodes = 2u * static_cast<uint32_t>(ethash_dataset_item_count(0));
    ASSERT_EQ(nodes, 16777186u);
    const auto launches = EthashClContext::dagLaunches(nodes, 192, 10000);
    ASSERT_EQ(launches.size(), 9u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(launches[i], (EthashClContext::DagLaunch{i * 1920000u, 1920000}));
    EXPECT_EQ(launches[8], (EthashClContext::DagLaunch{15360000u, 1417344}));
    EXPECT_EQ(launches[8].first + launches[8].globalSize - nodes, 158u);
}

TEST(EthashClLaunchSizes, DagPlanEdges)
{
    using L = EthashClContext::DagLaunch;
    const struct
    {
        uint32_t nodes;
        std::vector<L> expected;
    } cases[] = {
        {768, {{0, 384}, {384, 384}}}, // whole chunks, no tail
        {770, {{0, 384}, {384, 384}, {768, 192}}}, // two nodes past the chunks
        {100, {{0, 192}}}, // less than one chunk
        {0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EthashClContext::dagLaunches(c.nodes, 192, 2), c.expected) << c.nodes << " nodes";
}

TEST(EthashClLaunchSizes, ResultsKeepFifteenSlotsWhateverTheCount)
{
    std::vector<uint8_t> output(EthashClContext::kOutputBytes, 0);
    for (uint32_t i = 0; i < 15; ++i) {
        const uint32_t gid = 100 + i;
        std::memcpy(&output[64 * i], &gid, 4);
        output[64 * i + 4] = static_cast<uint8_t>(i + 1);
        output[64 * i + 35] = 0xEE;
    }
    for (const uint32_t count : {0u, 3u, 15u, 200u}) {
        std::memcpy(&output[EthashClContext::kCountOffset], &count, 4);
        uint32_t seen = 0;
        const auto hits = EthashClContext::parseResults(output.data(), &seen);
        EXPECT_EQ(seen, count);
        ASSERT_EQ(hits.size(), std::min(count, 15u));
        for (uint32_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].gid, 100 + i);
            EXPECT_EQ(hits[i].mix.bytes[0], i + 1);
            EXPECT_EQ(hits[i].mix.bytes[31], 0xEE);
        }
    }
}

// One context over a dataset of kItems items built on the device in small launches, and the
// processor's copy of the same items.
class EthashOpenCLTest : public ::testing::Test
{
protected:
    static constexpr uint32_t kItems = 1001; // 2002 nodes: 5 chunks of 384 and a tail of 82

    static void SetUpTestSuite()
    {
        device = processorDevice();
        if (!device)
            return;
        light = ethash_cached_epoch_context(0);
        items.resize(kItems);
        for (uint32_t i = 0; i < kItems; ++i)
            items[i] = ethash_dataset_item(*light, i);
        full = std::make_unique<ethash_epoch_context_full>();
        *static_cast<ethash_epoch_context*>(full.get()) = *light;
        full->full_dataset_num_items = kItems;
        full->full_dataset = items.data();

        cl = std::make_unique<EthashClContext>(device);
        cl->dagChunkGroups = 2;
        cl->initWith(*light, kItems);
        cl->globalWorkSize = 8 * EthashClContext::kWorkGroupSize;
    }
    static void TearDownTestSuite()
    {
        cl.reset();
        full.reset();
        light.reset();
    }

    void SetUp() override
    {
        if (!device)
            GTEST_SKIP() << "no processor OpenCL device";
    }

    // The heads of nonces start .. start + count - 1 on the processor.
    static std::vector<uint64_t> heads(const ethash_hash256& header, uint64_t start, size_t count)
    {
        std::vector<uint64_t> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(headOf(ethash_hash_full(*full, header, start + i).final_hash));
        return out;
    }

    // One search run; its hits and the raw output.
    static std::vector<uint8_t> search(const ethash_hash256& header, uint64_t target, uint64_t start,
                                       bool abortFirst = false)
    {
        cl->setJob(header, target);
        cl->clearOutput();
        if (abortFirst) {
            cl->raiseAbort();
            // The write is only queued; this run is to start after it landed.
            std::lock_guard<std::mutex> lock(cl->abortMutex);
            if (cl->abortQueue)
                clFinish(cl->abortQueue.get());
        }
        cl->runSearch(start);
        std::vector<uint8_t> output(EthashClContext::kOutputBytes);
        cl->readOutput(output.data());
        return output;
    }

    static uint32_t word(const std::vector<uint8_t>& output, size_t offset)
    {
        uint32_t value;
        std::memcpy(&value, &output[offset], 4);
        return value;
    }

    static cl_device_id device;
    static std::shared_ptr<ethash_epoch_context> light;
    static std::vector<ethash_hash1024> items;
    static std::unique_ptr<ethash_epoch_context_full> full;
    static std::unique_ptr<EthashClContext> cl;
};

cl_device_id EthashOpenCLTest::device = nullptr;
std::shared_ptr<ethash_epoch_context> EthashOpenCLTest::light;
std::vector<ethash_hash1024> EthashOpenCLTest::items;
std::unique_ptr<ethash_epoch_context_full> EthashOpenCLTest::full;
std::unique_ptr<EthashClContext> EthashOpenCLTest::cl;

ethash_hash256 testHeader(uint8_t seed)
{
    ethash_hash256 header;
    for (int i = 0; i < 32; ++i)
        header.bytes[i] = static_cast<uint8_t>(i * 11 + seed);
    return header;
}

TEST_F(EthashOpenCLTest, DagItemsEqualTheProcessorsAcrossEveryLaunch)
{
    const auto dag = readBuffer(*cl, cl->dagBuffer.get(), size_t(kItems) * 128);
    // Items in the first launch, inside the middle ones, across a launch border and in the tail.
    for (uint32_t i = 0; i < kItems; ++i)
        ASSERT_EQ(std::memcmp(&dag[size_t(i) * 128], items[i].bytes, 128), 0) << "item " << i;
}

TEST_F(EthashOpenCLTest, TailLaunchWritesNothingPastTheNodeCount)
{
    // The same tail launch into a buffer with a guard behind the DAG.
    const size_t dagBytes = size_t(kItems) * 128;
    const size_t guardBytes = EthashClContext::kWorkGroupSize * 64;
    std::vector<uint8_t> fill(dagBytes + guardBytes, 0xA5);
    cl_int status = CL_SUCCESS;
    OpenCLBuffer guarded(
        clCreateBuffer(cl->context.get(), CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, fill.size(), fill.data(), &status));
    ASSERT_EQ(status, CL_SUCCESS);

    const auto plan = EthashClContext::dagLaunches(2 * kItems, EthashClContext::kWorkGroupSize, 2);
    const EthashClContext::DagLaunch tail = plan.back();
    ASSERT_GT(tail.first + tail.globalSize, 2 * kItems);
    cl_mem mem = guarded.get();
    ASSERT_EQ(clSetKernelArg(cl->dagKernel.get(), 2, sizeof(cl_mem), &mem), CL_SUCCESS);
    ASSERT_EQ(clSetKernelArg(cl->dagKernel.get(), 0, sizeof(tail.first), &tail.first), CL_SUCCESS);
    ASSERT_EQ(clEnqueueNDRangeKernel(cl->queue.get(), cl->dagKernel.get(), 1, nullptr, &tail.globalSize,
                                     &cl->localWorkSize, 0, nullptr, nullptr),
              CL_SUCCESS);
    ASSERT_EQ(clFinish(cl->queue.get()), CL_SUCCESS);
    cl_mem dag = cl->dagBuffer.get();
    clSetKernelArg(cl->dagKernel.get(), 2, sizeof(cl_mem), &dag);

    const auto out = readBuffer(*cl, mem, fill.size());
    EXPECT_EQ(std::memcmp(&out[size_t(tail.first) * 64], items[tail.first / 2].bytes, 64), 0);
    EXPECT_EQ(std::memcmp(&out[dagBytes - 128], items[kItems - 1].bytes, 128), 0);
    EXPECT_TRUE(std::all_of(out.begin() + dagBytes, out.end(), [](uint8_t b) { return b == 0xA5; }))
        << "a work item past the node count wrote behind the DAG";
    EXPECT_EQ(out[size_t(tail.first) * 64 - 1], 0xA5) << "the tail launch wrote before its first node";
}

TEST_F(EthashOpenCLTest, SingleHitMatchesTheProcessorsHash)
{
    const ethash_hash256 header = testHeader(7);
    const uint64_t start = 0xFFFFFFFFull - 700; // the nonces cross a 32-bit carry
    const auto expected = heads(header, start, cl->globalWorkSize);
    const auto best = std::min_element(expected.begin(), expected.end());
    const uint32_t bestGid = static_cast<uint32_t>(best - expected.begin());

    const auto output = search(header, *best + 1, start);
    uint32_t count = 0;
    const auto hits = EthashClContext::parseResults(output.data(), &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(hits[0].gid, bestGid);
    const ethash_result result = ethash_hash_full(*full, header, start + bestGid);
    EXPECT_EQ(std::memcmp(hits[0].mix.bytes, result.mix_hash.bytes, 32), 0);
    EXPECT_EQ(word(output, EthashClContext::kAbortOffset), 1u);
    const uint32_t groups = word(output, EthashClContext::kHashCountOffset);
    EXPECT_GE(groups, 1u);
    EXPECT_LE(groups, 8u);
}

TEST_F(EthashOpenCLTest, EasyTargetHitsVerifyWithTheProcessor)
{
    const ethash_hash256 header = testHeader(42);
    const uint64_t start = 1000;
    const uint64_t target = ~0ull; // practically every nonce
    const auto output = search(header, target, start);
    uint32_t count = 0;
    const auto hits = EthashClContext::parseResults(output.data(), &count);
    // Work items that start after the first hit see the abort word and return, so how many hit
    // depends on how the device runs a work-group.
    ASSERT_GE(count, 1u);
    ASSERT_EQ(hits.size(), std::min(count, 15u));
    // Slot 14 is shared by every later hit, so it is whole only when nothing came after it.
    const size_t whole = count > 15 ? 14 : hits.size();
    std::vector<uint32_t> gids;
    for (size_t i = 0; i < whole; ++i) {
        ASSERT_LT(hits[i].gid, cl->globalWorkSize);
        const ethash_result result = ethash_hash_full(*full, header, start + hits[i].gid);
        EXPECT_LT(headOf(result.final_hash), target);
        EXPECT_EQ(std::memcmp(hits[i].mix.bytes, result.mix_hash.bytes, 32), 0) << "gid " << hits[i].gid;
        gids.push_back(hits[i].gid);
    }
    std::sort(gids.begin(), gids.end());
    EXPECT_EQ(std::unique(gids.begin(), gids.end()), gids.end()) << "two slots hold one work item";
}

TEST_F(EthashOpenCLTest, RaisedAbortWordEndsTheRun)
{
    // Without its queue (dropped while the worker rebuilds) the word stays as it was.
    auto output = search(testHeader(3), ~0ull, 0, /*abortFirst=*/true);
    EXPECT_GE(word(output, EthashClContext::kCountOffset), 1u);

    cl->openAbortQueue();
    output = search(testHeader(3), ~0ull, 0, /*abortFirst=*/true);
    cl->dropAbortQueue();
    EXPECT_EQ(word(output, EthashClContext::kCountOffset), 0u);
    EXPECT_EQ(word(output, EthashClContext::kHashCountOffset), 0u);
}

TEST_F(EthashOpenCLTest, QueuedAbortWordIsFlushedAndOutlivesTheCall)
{
    cl->clearOutput();
    cl->openAbortQueue();
    // The abort queue waits for the gate, as behind a device still busy: the write reads its
    // source only after raiseAbort has returned and its stack was used again.
    cl_int status = CL_SUCCESS;
    cl_event gate = clCreateUserEvent(cl->context.get(), &status);
    ASSERT_EQ(status, CL_SUCCESS);
    ASSERT_EQ(clEnqueueBarrierWithWaitList(cl->abortQueue.get(), 1, &gate, nullptr), CL_SUCCESS);
    const cl_command_queue abortQueue = cl->abortQueue.get();
    const size_t flushesBefore = flushesOf(abortQueue);

    cl->raiseAbort();
    const size_t flushes = flushesOf(abortQueue) - flushesBefore;
    overwriteStack();
    clSetUserEventStatus(gate, CL_COMPLETE);
    clFinish(abortQueue);
    cl->dropAbortQueue();
    clReleaseEvent(gate);

    EXPECT_EQ(flushes, 1u) << "a driver that waits for a flush would send the abort late";
    const auto output = readBuffer(*cl, cl->outputBuffer.get(), EthashClContext::kOutputBytes);
    EXPECT_EQ(word(output, EthashClContext::kAbortOffset), 1u) << "the write read a source gone with the call";
}

class EthashClContextTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = processorDevice();
        if (!device)
            GTEST_SKIP() << "no processor OpenCL device";
        light = ethash_cached_epoch_context(0);
    }

    cl_device_id device = nullptr;
    std::shared_ptr<ethash_epoch_context> light;
};

TEST_F(EthashClContextTest, DeviceWorkSizeComesFromItsComputeUnits)
{
    cl_uint units = 0;
    clGetDeviceInfo(device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof(units), &units, nullptr);
    const size_t before = OpenCLObjects::live();
    {
        EthashClContext cl(device);
        EXPECT_EQ(cl.localWorkSize, 192u);
        EXPECT_EQ(cl.globalWorkSize, EthashClContext::globalWorkSizeFor(units, 192));
    }
    EXPECT_EQ(OpenCLObjects::live(), before);
}

TEST_F(EthashClContextTest, DagLargerThanTheDeviceFailsQuietly)
{
    const size_t before = OpenCLObjects::live();
    {
        EthashClContext cl(device);
        testing::internal::CaptureStderr();
        try {
            cl.initWith(*light, 0xFFFFFFFFu); // 512 GiB
            ADD_FAILURE() << "init went through";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Device has insufficient GPU memory for generating DAG");
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("error"), std::string::npos) << err;
        EXPECT_FALSE(cl.dagBuffer);
        EXPECT_FALSE(cl.lightBuffer);
    }
    EXPECT_EQ(OpenCLObjects::live(), before);
}

TEST_F(EthashClContextTest, SecondInitReplacesEveryHandle)
{
    const size_t before = OpenCLObjects::live();
    {
        EthashClContext cl(device);
        cl.initWith(*light, 40);
        const size_t afterFirst = OpenCLObjects::live();
        const cl_mem firstDag = cl.dagBuffer.get();
        cl.initWith(*light, 60);
        EXPECT_EQ(OpenCLObjects::live(), afterFirst);
        EXPECT_NE(cl.dagBuffer.get(), firstDag);
        EXPECT_EQ(cl.dagItems, 60u);
        const auto dag = readBuffer(cl, cl.dagBuffer.get(), 60 * 128);
        EXPECT_EQ(std::memcmp(&dag[59 * 128], ethash_dataset_item(*light, 59).bytes, 128), 0);
        cl.release();
        EXPECT_EQ(OpenCLObjects::live(), before);
    }
    EXPECT_EQ(OpenCLObjects::live(), before);
}

} // namespace
