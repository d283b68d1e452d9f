#include "CryptoNightFixture.h"
#include "Eventually.h"
#include "OpenCLTestSelection.h"
#include "StderrCapture.h"
#include "gpu/CryptonightRSource.h"
#include "gpu/opencl/OpenCLListing.h"
#include "gpu/opencl/cryptonight/CryptoNightOpenCL.h"
#include "gpu/opencl/cryptonight/CryptonightROpenCL.h"
#include "hash/keccak.h"
#include "miner/CryptoNight/CryptoNightMiner.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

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

namespace {

// A device whose program has the real kernels with an 8-line scratchpad and one main-loop
// iteration: the set-up, branch sort, final hashes and host-side round handling run as in the
// program, while a round of hundreds of hashes takes moments. The scratchpad buffer is cut to size;
// the buffers start patterned, as the back end's own do under the test selection.
struct SmallDevice
{
    static constexpr int Variant = 0;
    OpenCLTestSelection selection;
    std::vector<GpuContext> contexts;

    explicit SmallDevice(uint64_t intensity)
    {
        const auto devices = selection.devices();
        if (devices.empty()) {
            return;
        }
        contexts = makeGpuContexts({devices[0]});
        GpuContext& c = contexts[0];
        cl_int error = CL_SUCCESS;
        c.context.reset(clCreateContext(nullptr, 1, &c.device, nullptr, nullptr, &error));
        c.queue.reset(clCreateCommandQueue(c.context.get(), c.device, 0, &error));
        const std::string text = cryptonightProgramText();
        const char* source = text.c_str();
        c.program.reset(clCreateProgramWithSource(c.context.get(), 1, &source, nullptr, &error));
        const char* options = "-DITERATIONS=1 -DMASK=112 -DWORKSIZE=8 -DSTRIDED_INDEX=2 -DMEM_CHUNK_EXPONENT=4 "
                              "-DCOMP_MODE=1 -DMEMORY=128";
        if (clBuildProgram(c.program.get(), 1, &c.device, options, nullptr, nullptr) != CL_SUCCESS) {
            contexts.clear();
            return;
        }
        const char* names[] = {"cn0", "cn1", "cn2", "Blake", "Groestl", "JH", "Skein", "cn1_monero", "cn1_v2_monero"};
        for (size_t slot = 0; slot < std::size(names); ++slot) {
            c.kernels[slot].reset(clCreateKernel(c.program.get(), names[slot], &error));
        }
        c.intensity = intensity;
        c.scratchpads.reset(
            OpenCLTestSelection::patternedBuffer(c.context.get(), CL_MEM_READ_WRITE, intensity * 128, &error));
        c.hashStates.reset(
            OpenCLTestSelection::patternedBuffer(c.context.get(), CL_MEM_READ_WRITE, intensity * 200, &error));
        for (auto& branch : c.branchBuffers) {
            branch.reset(
                OpenCLTestSelection::patternedBuffer(c.context.get(), CL_MEM_READ_WRITE, intensity * 4 + 8, &error));
        }
        c.inputBuffer.reset(OpenCLTestSelection::patternedBuffer(c.context.get(), CL_MEM_READ_ONLY, InputSize, &error));
        c.outputBuffer.reset(
            OpenCLTestSelection::patternedBuffer(c.context.get(), CL_MEM_READ_WRITE, ResultSize, &error));
    }
    bool ready() const { return !contexts.empty(); }
    GpuContext& ctx() { return contexts[0]; }

    int32_t setJob(const std::vector<uint8_t>& blob, uint64_t target)
    {
        std::vector<uint8_t> input(blob);
        input.resize(std::max(blob.size() + 1, InputSize));
        return XMRSetJob(ctx(), input.data(), blob.size(), target, Variant, 0);
    }

    std::vector<uint8_t> inputOnDevice()
    {
        std::vector<uint8_t> bytes(InputSize);
        clEnqueueReadBuffer(ctx().queue.get(), ctx().inputBuffer.get(), CL_TRUE, 0, InputSize, bytes.data(), 0, nullptr,
                            nullptr);
        return bytes;
    }
};

} // namespace

TEST(CryptoNightOpenCL, SetUpKernelLeavesTheKeccakStateOfTheBlobWithItsNonce)
{
    SmallDevice device(16);
    ASSERT_TRUE(device.ready());
    GpuContext& ctx = device.ctx();
    for (const size_t size : {size_t(43), size_t(76), size_t(84)}) {
        const std::vector<uint8_t> blob = sampleBlob(size, static_cast<uint32_t>(size));
        ASSERT_EQ(device.setJob(blob, UINT64_MAX), 0);
        const size_t offset[2] = {0xFFFFFFF8u, 1};
        const size_t global[2] = {16, 8};
        const size_t local[2] = {8, 8};
        ASSERT_EQ(clEnqueueNDRangeKernel(ctx.queue.get(), ctx.kernels[Explode].get(), 2, offset, global, local, 0,
                                         nullptr, nullptr),
                  CL_SUCCESS);
        const std::vector<uint64_t> states = readStates(ctx);
        for (uint32_t g = 0; g < 16; ++g) {
            std::vector<uint8_t> withNonce(blob);
            const uint32_t nonce = 0xFFFFFFF8u + g; // the last eight run past the wrap
            std::memcpy(withNonce.data() + 39, &nonce, 4);
            uint8_t expected[200];
            keccak(withNonce.data(), static_cast<int>(withNonce.size()), expected, 200);
            EXPECT_EQ(std::memcmp(&states[25 * g], expected, 200), 0) << size << " bytes, hash " << g;
        }
    }
}

// Each final-hash kernel reports a hash exactly when its last word is at or below the target: with
// the target at every processor word w, the hashes reported are those whose word is at most w.
TEST(CryptoNightOpenCL, FinalHashKernelsReportByTheProcessorsLastWord)
{
    constexpr uint32_t Hashes = 8;
    SmallDevice device(Hashes);
    ASSERT_TRUE(device.ready());
    GpuContext& ctx = device.ctx();
    ASSERT_EQ(device.setJob(sampleBlob(76, 1), 0), 0);

    std::mt19937_64 random(42);
    std::vector<uint64_t> states(25 * Hashes);
    for (auto& word : states) {
        word = random();
    }
    ASSERT_EQ(clEnqueueWriteBuffer(ctx.queue.get(), ctx.hashStates.get(), CL_TRUE, 0, 8 * states.size(), states.data(),
                                   0, nullptr, nullptr),
              CL_SUCCESS);
    std::vector<uint32_t> entries(Hashes + 2);
    for (uint32_t g = 0; g < Hashes; ++g) {
        entries[g] = g;
    }
    const char* names[] = {"Blake", "Groestl", "JH", "Skein"};
    for (int b = 0; b < 4; ++b) {
        SCOPED_TRACE(names[b]);
        std::vector<uint64_t> words(Hashes);
        for (uint32_t g = 0; g < Hashes; ++g) {
            uint8_t hash[32];
            CryptoNight::finalHashes[b](reinterpret_cast<const uint8_t*>(&states[25 * g]), 200, hash);
            words[g] = lastWord(hash);
        }
        const int32_t slot = FinalBlake + b;
        ASSERT_EQ(clEnqueueWriteBuffer(ctx.queue.get(), ctx.branchBuffers[b].get(), CL_TRUE, 0, 4 * Hashes,
                                       entries.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        const cl_ulong count = Hashes;
        ASSERT_TRUE(setKernelArg(ctx, slot, 4, &count, sizeof(count)));
        for (const uint64_t w : words) {
            for (const uint64_t target : {w, w - 1}) {
                std::array<uint32_t, 256> results{};
                ASSERT_EQ(clEnqueueWriteBuffer(ctx.queue.get(), ctx.outputBuffer.get(), CL_TRUE, 0, ResultSize,
                                               results.data(), 0, nullptr, nullptr),
                          CL_SUCCESS);
                ASSERT_TRUE(setKernelArg(ctx, slot, 3, &target, sizeof(target)));
                const size_t offset = 100;
                const size_t global = Hashes;
                const size_t local = WorkSize;
                ASSERT_EQ(clEnqueueNDRangeKernel(ctx.queue.get(), ctx.kernels[slot].get(), 1, &offset, &global, &local,
                                                 0, nullptr, nullptr),
                          CL_SUCCESS);
                ASSERT_EQ(clEnqueueReadBuffer(ctx.queue.get(), ctx.outputBuffer.get(), CL_TRUE, 0, ResultSize,
                                              results.data(), 0, nullptr, nullptr),
                          CL_SUCCESS);
                std::vector<uint32_t> wanted;
                for (uint32_t g = 0; g < Hashes; ++g) {
                    if (words[g] <= target) {
                        wanted.push_back(100 + g);
                    }
                }
                EXPECT_EQ(reportedNonces(results), wanted) << "target " << target;
            }
        }
    }
}

TEST(CryptoNightOpenCL, RoundOfManyHitsClampsTheCountAndWrapsTheNonce)
{
    SmallDevice device(1000);
    ASSERT_TRUE(device.ready());
    GpuContext& ctx = device.ctx();
    ASSERT_EQ(device.setJob(sampleBlob(76, 3), UINT64_MAX), 0);
    ctx.nonce = 0xFFFFFFFFu - 295; // 2^32 - 296
    std::array<uint32_t, 256> results{};
    ASSERT_EQ(XMRRunJob(ctx, results.data(), SmallDevice::Variant), 0);
    EXPECT_EQ(ctx.nonce, 704u);
    ASSERT_EQ(results[255], 255u);
    std::set<uint32_t> nonces(results.begin(), results.begin() + 255);
    EXPECT_EQ(nonces.size(), 255u);
    for (const uint32_t nonce : nonces) {
        EXPECT_TRUE(nonce >= 0xFFFFFFFFu - 295 || nonce < 704) << nonce;
    }
}

TEST(CryptoNightOpenCL, JobUploadPadsBlobsUpTo84BytesAndRefusesLonger)
{
    SmallDevice device(8);
    ASSERT_TRUE(device.ready());
    const std::vector<uint8_t> blob84 = sampleBlob(84, 4);
    ASSERT_EQ(device.setJob(blob84, 1), 0);
    std::vector<uint8_t> expected(blob84);
    expected.push_back(0x01);
    expected.resize(InputSize, 0);
    EXPECT_EQ(device.inputOnDevice(), expected);

    EXPECT_EQ(device.setJob(sampleBlob(85, 5), 1), 1);
    EXPECT_EQ(device.inputOnDevice(), expected) << "a refused blob reaches the device";

    const std::vector<uint8_t> blob43 = sampleBlob(43, 6);
    ASSERT_EQ(device.setJob(blob43, 1), 0);
    expected.assign(blob43.begin(), blob43.end());
    expected.push_back(0x01);
    expected.resize(InputSize, 0);
    EXPECT_EQ(device.inputOnDevice(), expected);
}

namespace {

// Buffer creation as on a device that cannot hold more than `largest` bytes in one buffer, or
// that refuses creation number `failing` (counted from 1); successes are real one-byte buffers.
struct FakeMemory
{
    uint64_t largest = UINT64_MAX;
    int failing = 0;
    int calls = 0;

    FakeMemory()
    {
        setBufferCreatorForTests([this](cl_context context, cl_mem_flags flags, size_t size, cl_int* error) -> cl_mem {
            ++calls;
            if (size > largest || calls == failing) {
                *error = CL_MEM_OBJECT_ALLOCATION_FAILURE;
                return nullptr;
            }
            return clCreateBuffer(context, flags, 1, nullptr, error);
        });
    }
    ~FakeMemory() { setBufferCreatorForTests(nullptr); }
};

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t GiB = 1024 * MiB;

} // namespace

TEST(CryptoNightOpenCL, IntensityIsTheLargestBufferSetTheSearchFinds)
{
    struct Case
    {
        const char* name;
        std::string boardName;
        uint64_t usable;
        int variant;
        uint64_t largest; // bytes one buffer may have
        int32_t result;
        uint64_t intensity;
        bool probes;
    };
    const Case cases[] = {
        {"Baffin boards take 672 untried", "Baffin XT", 1 * MiB, 3, 0, 0, 672, false},
        {"4 GiB starts and ends at the cap", "gfx900", 4 * GiB, 3, UINT64_MAX, 0, 1000, true},
        {"Lite allows 2000", "gfx900", 8 * GiB, 2, UINT64_MAX, 0, 2000, true},
        {"Lite limit counts 1 MiB + 224 per hash", "gfx900", 64 * MiB + 1500 * (MiB + 224), 2, UINT64_MAX, 0, 1496,
         true},
        {"a 1 GiB buffer limit halves its way down", "gfx900", 4 * GiB, 2, 1 * GiB, 0, 1016, true},
        {"nothing fits", "gfx900", 4 * GiB, 0, 1 * MiB, 2, 0, true},
        {"no probe when the start is the work size", "gfx900", 64 * MiB + 8 * (2 * MiB + 224), 0, UINT64_MAX, 2, 0,
         false},
    };
    SmallDevice device(8);
    ASSERT_TRUE(device.ready());
    GpuContext& ctx = device.ctx();
    const std::atomic<bool> running{true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMemory memory;
        memory.largest = c.largest;
        ctx.boardName = c.boardName;
        ctx.usableMemory = c.usable;
        ctx.intensity = 0;
        const size_t buffersBefore = OpenCLObjects::live(OpenCLObjectKind::Buffer);
        releaseBuffers(ctx);
        const size_t heldBefore = OpenCLObjects::live(OpenCLObjectKind::Buffer);
        EXPECT_EQ(selectIntensity(ctx, c.variant, &running), c.result);
        EXPECT_EQ(ctx.intensity, c.intensity);
        EXPECT_EQ(memory.calls > 0, c.probes);
        EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Buffer), heldBefore) << "a probe's buffers were kept";
        EXPECT_LE(heldBefore, buffersBefore);
    }
}

TEST(CryptoNightOpenCL, IntensitySearchReportsWhyItFailedAndStopsWithTheMiner)
{
    SmallDevice device(8);
    ASSERT_TRUE(device.ready());
    GpuContext& ctx = device.ctx();
    ctx.usableMemory = 4 * GiB;
    FakeMemory memory;
    memory.largest = 0;

    std::atomic<bool> running{true};
    testing::internal::CaptureStderr();
    EXPECT_EQ(selectIntensity(ctx, 3, &running), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Impossible to set the intensity because of Error in func createBuffers line 85 "
              "CL_MEM_OBJECT_ALLOCATION_FAILURE when calling clCreateBuffer to create scratchpads buffer\n");

    ctx.usableMemory = 64 * MiB + 8 * (2 * MiB + 224);
    testing::internal::CaptureStderr();
    EXPECT_EQ(selectIntensity(ctx, 3, &running), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Impossible to set the intensity because of \n");

    ctx.usableMemory = 4 * GiB;
    memory.largest = UINT64_MAX;
    running = false;
    memory.calls = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(selectIntensity(ctx, 3, &running), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(memory.calls, 0);
}

TEST(CryptoNightOpenCL, FailedBufferCreationNamesTheBufferAndKeepsNone)
{
    struct Case
    {
        int failing;
        std::string message;
    };
    const std::string prefix = "CL_MEM_OBJECT_ALLOCATION_FAILURE when calling clCreateBuffer to create ";
    const Case cases[] = {
        {1, "Error in func createBuffers line 85 " + prefix + "scratchpads buffer"},
        {2, "Error in func createBuffers line 92 " + prefix + "hash states buffer"},
        {3, "Error in func createBuffers line 101 " + prefix + "extra buffer 0"},
        {5, "Error in func createBuffers line 101 " + prefix + "extra buffer 2"},
        {7, "Error in func createBuffers line 109 " + prefix + "input buffer"},
        {8, "Error in func createBuffers line 117 " + prefix + "output buffer"},
    };
    SmallDevice device(8);
    ASSERT_TRUE(device.ready());
    GpuContext& ctx = device.ctx();
    releaseBuffers(ctx);
    const size_t before = OpenCLObjects::live(OpenCLObjectKind::Buffer);
    for (const Case& c : cases) {
        FakeMemory memory;
        memory.failing = c.failing;
        testing::internal::CaptureStderr();
        const BufferStatus status = createBuffers(ctx, 0, 16);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(status.code, CL_MEM_OBJECT_ALLOCATION_FAILURE);
        EXPECT_EQ(status.message, c.message);
        EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Buffer), before) << c.message;
        EXPECT_FALSE(ctx.scratchpads || ctx.hashStates || ctx.branchBuffers[0] || ctx.branchBuffers[3]);
    }
    FakeMemory memory;
    const BufferStatus status = createBuffers(ctx, 0, 16);
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(status.message, "");
    EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Buffer), before + 8);
}

// Device indexes are positions among the devices of each device's own platform, so two records
// of one device pass; an index its platform does not have stops the start before any build.
TEST(CryptoNightOpenCL, DeviceIndexIsCheckedWithinItsPlatformBeforeAnyBuild)
{
    OpenCLTestSelection selection;
    const auto devices = selection.devices();
    ASSERT_FALSE(devices.empty());
    cl_platform_id platform = nullptr;
    ASSERT_EQ(clGetDeviceInfo(devices[0].deviceId, CL_DEVICE_PLATFORM, sizeof(platform), &platform, nullptr),
              CL_SUCCESS);
    cl_uint onPlatform = 0;
    ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 0, nullptr, &onPlatform), CL_SUCCESS);

    const size_t before = OpenCLObjects::live();
    {
        std::vector<GpuContext> contexts = makeGpuContexts({devices[0], devices[0]});
        ASSERT_EQ(contexts.size(), 2u);
        EXPECT_EQ(contexts[1].deviceIndex, devices[0].deviceIndex);
        contexts[1].deviceIndex = onPlatform;
        testing::internal::CaptureStderr();
        EXPECT_EQ(InitOpenCL(contexts, 2, 0), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error in func InitOpenCL line 390 Selected OpenCL device index " + std::to_string(onPlatform)
                      + " doesn't exist.\n");
        EXPECT_FALSE(contexts[0].program);
        EXPECT_FALSE(contexts[0].context);
    }
    EXPECT_EQ(OpenCLObjects::live(), before);
    {
        std::vector<GpuContext> contexts = makeGpuContexts({devices[0], devices[0]});
        EXPECT_EQ(InitOpenCL(contexts, 2, 0), 0);
        for (const GpuContext& ctx : contexts) {
            EXPECT_TRUE(ctx.program && ctx.queue && ctx.kernels[8]);
            EXPECT_FALSE(ctx.boardName.empty());
        }
        EXPECT_NE(contexts[0].context.get(), contexts[1].context.get());
    }
    EXPECT_EQ(OpenCLObjects::live(), before) << "the start's objects outlived its records";
}

// The listing was read with every device type; the program's own selection mines GPUs only, and
// the processor's platform has none: the start stops before any build and the log says why.
TEST(CryptoNightOpenCL, PlatformWithoutADeviceToMineStopsTheStartWithALine)
{
    std::vector<GpuContext> contexts;
    {
        OpenCLTestSelection selection;
        const long processor = selection.processorIndex();
        ASSERT_GE(processor, 0);
        contexts = makeGpuContexts({selection.devices()[processor]});
    }
    if (!OpenCLListing::devices(contexts[0].platform, CL_DEVICE_TYPE_GPU).empty()) {
        GTEST_SKIP() << "the processor's platform has a GPU as well";
    }
    StderrCapture error;
    EXPECT_EQ(InitOpenCL(contexts, 1, 0), 2);
    EXPECT_EQ(error.text(), "Error in func InitOpenCL line 385 No OpenCL device of the platform could be listed.\n");
    EXPECT_FALSE(contexts[0].context);
}

namespace {

std::string independentBase32(const uint8_t* bytes, size_t size)
{
    // Five bytes make eight characters; 32 bytes are six such groups and two bytes more.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    for (size_t i = 0; i < size; i += 5) {
        uint64_t group = 0;
        const size_t n = std::min<size_t>(5, size - i);
        for (size_t k = 0; k < 5; ++k) {
            group = (group << 8) | (k < n ? bytes[i + k] : 0);
        }
        const size_t chars = (n * 8 + 4) / 5;
        for (size_t c = 0; c < chars; ++c) {
            out += alphabet[(group >> (35 - 5 * c)) & 31];
        }
    }
    return out;
}

} // namespace

TEST(CryptonightROpenCL, ProgramLinesAndKey)
{
    using CryptoNight::RandomMathInstruction;
    const RandomMathInstruction code[] = {
        {0, 1, 3, 0}, {1, 0, 8, 1234}, {2, 2, 5, 0}, {3, 3, 7, 0}, {4, 0, 1, 0}, {5, 1, 6, 0}, {6, 0, 0, 0},
    };
    EXPECT_EQ(randomMathSource(code, CryptonightRDialect::OpenCL),
              "r1*=r3;\nr0+=r8+1234U;\nr2-=r5;\nr3=rotate(r3,ROT_BITS-r7);\nr0=rotate(r0,r1);\nr1^=r6;\n");
    EXPECT_EQ(randomMathSource(code, CryptonightRDialect::Cuda),
              "r1*=r3;\nr0+=r8+1234U;\nr2-=r5;\nr3=rotate_right(r3,r7);\nr0=rotate_left(r0,r1);\nr1^=r6;\n");

    const std::string source = cn_opencl::programSource(1806260);
    EXPECT_EQ(source.find(RandomMathMarker), std::string::npos);
    EXPECT_NE(source.find("__kernel"), std::string::npos);
    EXPECT_NE(source, cn_opencl::programSource(1806261));

    const std::string key = cn_opencl::programKey("source", " -DX=1", "gfx900");
    uint8_t state[200];
    const std::string text = "source -DX=1gfx900";
    keccak(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()), state, 200);
    EXPECT_EQ(key.size(), 52u);
    EXPECT_EQ(key, independentBase32(state, 32));
}

// Requests refused before anything is built: another variant says so, a device without a board
// name (its program key would be incomplete) gets nothing silently.
TEST(CryptonightROpenCL, RefusedRequestsGiveNoProgram)
{
    GpuContext ctx;
    ctx.boardName = "gfx900";
    testing::internal::CaptureStderr();
    EXPECT_EQ(cn_opencl::CryptonightR_get_program(&ctx, 3, 1806260, false, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "CryptonightR_get_program: invalid variant 3\n");
    ctx.boardName.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(cn_opencl::CryptonightR_get_program(&ctx, 4, 1806260, false, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(cn_opencl::cachedPrograms(), 0u);
}

namespace {

// The processor's CryptonightR forms generate their loop into a code buffer of the context.
struct ProcessorR : ProcessorHasher
{
    ProcessorR()
        : ProcessorHasher(4)
        , code(CryptoNight::allocateCodeBuffer(CryptoNight::kCodeBufferSize))
    {
        contexts.get()->generatedCode = code;
        contexts.get()->generatedCodeVariant = 4;
        contexts.get()->generatedCodeHeight = CryptoNight::kNoGeneratedHeight;
    }
    ~ProcessorR() { munmap(code, CryptoNight::kCodeBufferSize); }
    void* code;
};

// One CryptonightR round at `height` from nonce 77: every hash equals the processor's.
void expectRoundAtHeight(GpuContext& ctx, ProcessorR& processor, const std::vector<uint8_t>& blob, uint64_t height)
{
    SCOPED_TRACE(height);
    ASSERT_NE(processor.code, MAP_FAILED);
    std::vector<uint8_t> input(blob);
    input.resize(InputSize);
    ctx.nonce = 77;
    ASSERT_EQ(XMRSetJob(ctx, input.data(), blob.size(), 0, 4, height), 0);
    std::array<uint32_t, 256> results{};
    ASSERT_EQ(XMRRunJob(ctx, results.data(), 4), 0);
    const std::vector<uint64_t> states = readStates(ctx);
    for (uint32_t g = 0; g < WorkSize; ++g) {
        std::vector<uint8_t> withNonce(blob);
        const uint32_t nonce = 77 + g;
        std::memcpy(withNonce.data() + 39, &nonce, 4);
        std::array<uint8_t, 32> expected{};
        processor.hash(withNonce.data(), withNonce.size(), expected.data(), processor.contexts.get(), height);
        std::array<uint8_t, 32> hash{};
        CryptoNight::finalHash(reinterpret_cast<const uint8_t*>(&states[25 * g]), hash.data());
        EXPECT_EQ(hash, expected) << "hash " << g;
    }
}

} // namespace

// CryptonightR rounds at two consecutive heights give the processor's hashes; going back to the
// first height reuses its cached program; a miss keeps the three heights below it and drops the
// rest, and a hit drops nothing.
TEST(CryptonightROpenCL, RoundsPerHeightGiveTheProcessorsHashesAndReuseTheCache)
{
    constexpr int Variant = 4;
    Device device(Variant, WorkSize);
    ASSERT_TRUE(device.ready());
    GpuContext& ctx = device.ctx();
    const std::vector<uint8_t> blob = sampleBlob(76, 44);
    ProcessorR processor;
    const uint64_t first = 1806260;
    std::map<uint64_t, cl_program> programs;
    for (const uint64_t height : {first, first + 1}) {
        expectRoundAtHeight(ctx, processor, blob, height);
        programs[height] = ctx.cnrProgram.get();
    }
    EXPECT_NE(programs[first], programs[first + 1]);

    std::vector<uint8_t> input(blob);
    input.resize(InputSize);
    ASSERT_EQ(XMRSetJob(ctx, input.data(), blob.size(), 0, Variant, first), 0);
    EXPECT_EQ(ctx.cnrProgram.get(), programs[first]) << "the first height was built again";

    const size_t cached = cn_opencl::cachedPrograms();
    ASSERT_EQ(cached, 2u);
    ASSERT_NE(cn_opencl::CryptonightR_get_program(&ctx, Variant, first + 4, false, nullptr), nullptr);
    EXPECT_EQ(cn_opencl::cachedPrograms(), cached) << "first + 4 in, first (four below) out";
    EXPECT_EQ(cn_opencl::CryptonightR_get_program(&ctx, Variant, first + 1, false, nullptr), programs[first + 1])
        << "three below stays";
    EXPECT_EQ(cn_opencl::cachedPrograms(), cached) << "a hit drops nothing";

    cn_opencl::forgetContext(ctx.context.get());
    EXPECT_EQ(cn_opencl::cachedPrograms(), 0u);
}

// A background request returns at once; the compile thread's program is then a foreground hit.
TEST(CryptonightROpenCL, BackgroundRequestLandsInTheCache)
{
    Device device(4, WorkSize);
    ASSERT_TRUE(device.ready());
    GpuContext& ctx = device.ctx();
    const uint64_t height = 1806270;
    const size_t before = cn_opencl::cachedPrograms();
    EXPECT_EQ(cn_opencl::CryptonightR_get_program(&ctx, 4, height, true, nullptr), nullptr);
    // Meanwhile another device's miner stops, dropping its context's programs while the compile
    // thread adds this one.
    int otherDevice = 0;
    const auto otherContext = reinterpret_cast<cl_context>(&otherDevice);
    ASSERT_TRUE(eventually(
        [&] {
            cn_opencl::forgetContext(otherContext);
            return cn_opencl::cachedPrograms() == before + 1;
        },
        std::chrono::seconds(120)));
    EXPECT_NE(cn_opencl::CryptonightR_get_program(&ctx, 4, height, false, nullptr), nullptr);
    EXPECT_EQ(cn_opencl::cachedPrograms(), before + 1) << "the foreground request compiled again";
    cn_opencl::forgetContext(ctx.context.get());
}

// A new start makes new contexts for the same device index: the released context's programs are
// gone with it, the new context gets a program of its own and mines the processor's hashes.
TEST(CryptonightROpenCL, NewContextsAfterARestartGetProgramsOfTheirOwn)
{
    const uint64_t height = 1806262;
    const std::vector<uint8_t> blob = sampleBlob(76, 45);
    std::vector<uint8_t> input(blob);
    input.resize(InputSize);
    {
        Device before(4, WorkSize);
        ASSERT_TRUE(before.ready());
        ASSERT_EQ(XMRSetJob(before.ctx(), input.data(), blob.size(), 0, 4, height), 0);
        EXPECT_EQ(cn_opencl::cachedPrograms(), 1u);
        cn_opencl::forgetContext(before.ctx().context.get()); // what the miner's stop does
    }
    EXPECT_EQ(cn_opencl::cachedPrograms(), 0u);

    Device after(4, WorkSize);
    ASSERT_TRUE(after.ready());
    GpuContext& ctx = after.ctx();
    EXPECT_EQ(ctx.deviceIndex, 0u);
    ProcessorR processor;
    expectRoundAtHeight(ctx, processor, blob, height);
    cl_context owner = nullptr;
    ASSERT_EQ(clGetProgramInfo(ctx.cnrProgram.get(), CL_PROGRAM_CONTEXT, sizeof(owner), &owner, nullptr), CL_SUCCESS);
    EXPECT_EQ(owner, ctx.context.get());
    cn_opencl::forgetContext(ctx.context.get());
}
