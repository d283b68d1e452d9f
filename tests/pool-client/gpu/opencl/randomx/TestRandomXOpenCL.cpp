#include "EngineLogCapture.h"
#include "OpenCLTestSelection.h"
#include "gpu/opencl/OpenCLListing.h"
#include "gpu/opencl/OpenCLObject.h"
#include "gpu/opencl/OpenCLSelection.h"
#include "miner/RandomX/rx_opencl/RxClSetup.h"
#include "miner/RandomX/rx_opencl/RxOpenCL.h"
#include "randomx/aes_hash.h"
#include "randomx/blake2b.h"
#include "randomx/configuration.h"
#include "randomx/virtual_machine.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <vector>

// The source kernels and the launch sequence on PoCL, against the processor's RandomX. PoCL cannot
// run GCN code, so `randomx_run` is a stand-in here that marks each program's register file: r0
// becomes the packed sizes, f and e zero; the model below does the same on the processor.

namespace {

constexpr uint32_t Batch = 64; // one whole work-group for the one-per-hash kernels

const char* const StandInRun = R"(
__kernel void randomx_run(__global const uchar* dataset, __global uchar* scratchpads, __global ulong* registers,
                          __global uint* rounding, __global uint* programs, uint batch_size, uint packed_sizes)
{
	const uint idx = get_group_id(0);
	if (get_local_id(0) != 0 || idx >= batch_size)
		return;
	__global ulong* r = registers + idx * 32;
	r[0] = packed_sizes;
	for (int i = 8; i < 24; ++i)
		r[i] = 0;
}
)";

// The processor's program configuration for a block of program bytes.
class ProbeVm : public randomx::VmBase<true>
{
public:
    void runProgram(void*) override { }
    void configure(const uint8_t* entropy)
    {
        std::memcpy(&program, entropy, 128);
        prepareProgram();
    }
    const randomx::RegisterFile& registers() const { return reg; }
    const randomx::ProgramConfiguration& configuration() const { return config; }
    const randomx::MemoryRegisters& memory() const { return mem; }
    uint64_t offset() const { return datasetOffset; }
};

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> out(size);
    for (auto& b : out) {
        b = static_cast<uint8_t>(gen());
    }
    return out;
}

void setNonce(std::vector<uint8_t>& blob, uint32_t nonce)
{
    std::memcpy(blob.data() + 39, &nonce, 4);
}

struct RxDevice
{
    OpenCLTestSelection selection;
    uint64_t platform = 0;
    uint64_t device = 0;
    std::vector<uint8_t> datasetBytes = randomBytes(64 * 1024, 7);
    RandomX::DatasetView dataset{datasetBytes.data(), datasetBytes.size()};
    std::vector<RxClContext> records;

    RxDevice()
    {
        const auto devices = selection.devices();
        if (!devices.empty()) {
            platform = devices[0].platformIndex;
            device = devices[0].deviceIndex;
        }
    }

    // One record readied with the stand-in run kernel; 0 on success.
    size_t init(uint64_t intensity = Batch, bool standIn = true)
    {
        RxOpenCL::setRunKernelSourceForTests(standIn ? StandInRun : "");
        records.clear();
        records.resize(1);
        records[0].device_index = device;
        records[0].intensity = intensity;
        records[0].workers_per_hash = 8;
        const size_t result = InitOpenCL(records.data(), records.size(), platform, dataset);
        RxOpenCL::setRunKernelSourceForTests("");
        return result;
    }

    RxClContext& record() { return records[0]; }

    void write(const OpenCLBuffer& buffer, const std::vector<uint8_t>& bytes, size_t offset = 0)
    {
        ASSERT_EQ(clEnqueueWriteBuffer(record().queue.get(), buffer.get(), CL_TRUE, offset, bytes.size(), bytes.data(),
                                       0, nullptr, nullptr),
                  CL_SUCCESS);
    }

    std::vector<uint8_t> read(const OpenCLBuffer& buffer, size_t size, size_t offset = 0)
    {
        std::vector<uint8_t> bytes(size);
        EXPECT_EQ(clEnqueueReadBuffer(record().queue.get(), buffer.get(), CL_TRUE, offset, size, bytes.data(), 0,
                                      nullptr, nullptr),
                  CL_SUCCESS);
        return bytes;
    }

    template <typename T> void arg(int slot, cl_uint index, const T& value)
    {
        ASSERT_EQ(clSetKernelArg(record().kernels[slot].get(), index, sizeof(T), &value), CL_SUCCESS);
    }

    void run(int slot, size_t global)
    {
        const size_t local = 64;
        ASSERT_EQ(clEnqueueNDRangeKernel(record().queue.get(), record().kernels[slot].get(), 1, nullptr, &global,
                                         &local, 0, nullptr, nullptr),
                  CL_SUCCESS);
        ASSERT_EQ(clFinish(record().queue.get()), CL_SUCCESS);
    }
};

class RandomXOpenCL : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        randomx::applyConfigRandomX();
        s_device = new RxDevice();
        s_initResult = s_device->init();
    }
    static void TearDownTestSuite()
    {
        delete s_device;
        s_device = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_initResult, 0u) << "InitOpenCL with the stand-in run kernel"; }

    RxDevice& dev() { return *s_device; }

    static RxDevice* s_device;
    static size_t s_initResult;
};

RxDevice* RandomXOpenCL::s_device = nullptr;
size_t RandomXOpenCL::s_initResult = 2;

} // namespace

TEST_F(RandomXOpenCL, SetUpReadiesTheRecord)
{
    RxClContext& r = dev().record();
    EXPECT_EQ(r.gcn_version, 12u) << r.device_name;
    EXPECT_EQ(r.workers_per_hash, 8u);
    EXPECT_GT(r.compute_units, 0u);
    EXPECT_EQ(r.start_nonce, 0u);
    EXPECT_EQ(r.seed_hash, (std::array<uint8_t, 32>{}));
    for (int slot : {0, 1, 2, 3, 4, 5, 8, 9, 10}) {
        EXPECT_TRUE(r.kernels[slot]) << slot;
    }
    EXPECT_FALSE(r.kernels[6]);
    EXPECT_FALSE(r.kernels[7]);
    EXPECT_EQ(r.source_programs.count(1), 1u);
}

TEST_F(RandomXOpenCL, InitialHashTakesTheBlobLengthAndEachNonce)
{
    for (uint64_t length : {43u, 76u, 128u}) {
        std::vector<uint8_t> blob = randomBytes(128, static_cast<uint32_t>(length));
        const std::vector<uint8_t> original = blob;
        std::array<uint8_t, 32> seed{};
        ASSERT_EQ(RXSetJob(dev().record(), blob.data(), length, UINT64_MAX, seed.data(), dev().dataset), 0u);
        const uint32_t start = 0xFFFFFFE0u; // the batch wraps past 2^32
        dev().arg(3, 3, start);
        dev().run(3, Batch);
        const auto hashes = dev().read(dev().record().hashes, 64 * Batch);
        for (uint32_t i = 0; i < Batch; ++i) {
            std::vector<uint8_t> input(original.begin(), original.begin() + length);
            setNonce(input, start + i);
            uint8_t expected[64];
            randomx::blake2b(expected, 64, input.data(), input.size(), nullptr, 0);
            ASSERT_EQ(std::memcmp(hashes.data() + 64 * i, expected, 64), 0) << "length " << length << " hash " << i;
        }
    }
}

TEST_F(RandomXOpenCL, ScratchpadFillEqualsTheOneRoundGenerator)
{
    const auto states = randomBytes(64 * Batch, 11);
    dev().write(dev().record().hashes, states);
    dev().run(0, 4 * Batch);
    const auto after = dev().read(dev().record().hashes, 64 * Batch);
    for (uint32_t i : {0u, 1u, Batch - 1}) {
        alignas(16) uint8_t state[64];
        std::memcpy(state, states.data() + 64 * i, 64);
        std::vector<uint8_t> expected(RxClSetup::ScratchpadStride - 64);
        fillAes1Rx4<true>(state, expected.size(), expected.data());
        const auto pad = dev().read(dev().record().scratchpads, expected.size(), RxClSetup::ScratchpadStride * i);
        ASSERT_EQ(pad, expected) << "hash " << i;
        EXPECT_EQ(std::memcmp(after.data() + 64 * i, state, 64), 0) << "final generator state of hash " << i;
    }
}

TEST_F(RandomXOpenCL, EntropyFillUsesTheKeySetOfTheVersion)
{
    const auto states = randomBytes(64 * Batch, 12);
    const auto oldKeys = [] {
        uint8_t keys[64];
        const char text[] = "RandomX AesGenerator4R keys";
        randomx::blake2b(keys, 64, text, sizeof(text) - 1, nullptr, 0);
        return std::vector<uint8_t>(keys, keys + 64);
    }();
    for (uint32_t version : {104u, 105u, 103u, 0u}) {
        dev().write(dev().record().hashes, states);
        dev().arg(1, 3, version);
        dev().run(1, 4 * Batch);
        const auto entropy = dev().read(dev().record().entropy, RxClSetup::EntropyBytes * Batch);

        // The processor's generator reads its keys from the configuration in force.
        const randomx::Configuration saved = randomx::currentConfig;
        if (version < 104) {
            std::memcpy(randomx::currentConfig.AesGeneratorKeys[0], oldKeys.data(), 64);
            std::memcpy(randomx::currentConfig.AesGeneratorKeys[4], oldKeys.data(), 64);
        }
        for (uint32_t i : {0u, 5u, Batch - 1}) {
            alignas(16) uint8_t state[64];
            std::memcpy(state, states.data() + 64 * i, 64);
            alignas(16) uint8_t expected[2176];
            fillAes4Rx4<true>(state, sizeof(expected), expected);
            EXPECT_EQ(std::memcmp(entropy.data() + RxClSetup::EntropyStride * i, expected, sizeof(expected)), 0)
                << "version " << version << " hash " << i;
        }
        randomx::currentConfig = saved;
    }
    dev().arg(1, 3, RxClSetup::GeneratorVersion);
}

TEST_F(RandomXOpenCL, ScratchpadHashGoesIntoGroupA)
{
    const size_t hashes = 3; // the kernel stops at its batch-size argument
    dev().arg(2, 4, static_cast<uint32_t>(hashes));
    std::vector<std::vector<uint8_t>> pads;
    for (size_t i = 0; i < hashes; ++i) {
        pads.push_back(randomBytes(RxClSetup::ScratchpadStride - 64, static_cast<uint32_t>(20 + i)));
        dev().write(dev().record().scratchpads, pads.back(), RxClSetup::ScratchpadStride * i);
    }
    const auto marker = std::vector<uint8_t>(256 * Batch, 0xEE);
    dev().write(dev().record().registers, marker);
    dev().run(2, 4 * Batch);
    dev().arg(2, 4, Batch);
    const auto registers = dev().read(dev().record().registers, 256 * Batch);
    for (size_t i = 0; i < hashes; ++i) {
        alignas(16) uint8_t expected[64];
        hashAes1Rx4<true>(pads[i].data(), pads[i].size(), expected);
        EXPECT_EQ(std::memcmp(registers.data() + 256 * i + 192, expected, 64), 0) << "hash " << i;
        EXPECT_EQ(registers[256 * i + 191], 0xEE) << "only group a is written";
    }
    EXPECT_EQ(registers[256 * hashes + 192], 0xEE) << "hashes past the batch size are left alone";
}

TEST_F(RandomXOpenCL, RegisterHashesOfBothLengths)
{
    const auto registers = randomBytes(256 * Batch, 13);
    dev().write(dev().record().registers, registers);
    for (const auto& c : {std::make_pair(4, size_t(32)), std::make_pair(5, size_t(64))}) {
        dev().run(c.first, Batch);
        const auto hashes = dev().read(dev().record().hashes, c.second * Batch);
        for (uint32_t i = 0; i < Batch; ++i) {
            uint8_t expected[64];
            randomx::blake2b(expected, c.second, registers.data() + 256 * i, 256, nullptr, 0);
            ASSERT_EQ(std::memcmp(hashes.data() + c.second * i, expected, c.second), 0) << c.second << " hash " << i;
        }
    }
}

TEST_F(RandomXOpenCL, JitSetsTheRegisterFileOfTheProgramConfiguration)
{
    const auto entropy = randomBytes(RxClSetup::EntropyStride * Batch, 14);
    dev().write(dev().record().entropy, entropy);
    for (uint32_t iteration : {0u, 3u}) {
        dev().write(dev().record().rounding, std::vector<uint8_t>(4 * Batch, 7));
        dev().write(dev().record().registers, std::vector<uint8_t>(256 * Batch, 0xEE));
        dev().arg(9, 6, iteration);
        dev().run(9, 32 * Batch);
        const auto registers = dev().read(dev().record().registers, 256 * Batch);
        const auto rounding = dev().read(dev().record().rounding, 4 * Batch);
        for (uint32_t i = 0; i < Batch; ++i) {
            ProbeVm vm;
            vm.configure(entropy.data() + RxClSetup::EntropyStride * i);
            const uint8_t* file = registers.data() + 256 * i;
            uint32_t words[8];
            std::memcpy(words, file + 128, sizeof(words));
            uint64_t masks[2];
            std::memcpy(masks, file + 160, sizeof(masks));
            ASSERT_EQ(std::vector<uint8_t>(file, file + 64), std::vector<uint8_t>(64, 0)) << "r0-r7 of hash " << i;
            ASSERT_EQ(std::memcmp(file + 192, &vm.registers().a, 64), 0) << "group a of hash " << i;
            ASSERT_EQ(words[0], vm.memory().ma) << i;
            ASSERT_EQ(words[1], vm.memory().mx) << i;
            ASSERT_EQ(words[2], vm.configuration().readReg0) << i;
            ASSERT_EQ(words[3], vm.configuration().readReg1) << i;
            ASSERT_EQ(words[4], vm.configuration().readReg2) << i;
            ASSERT_EQ(words[5], vm.configuration().readReg3) << i;
            ASSERT_EQ(words[6], vm.offset()) << i;
            ASSERT_EQ(masks[0], vm.configuration().eMask[0]) << i;
            ASSERT_EQ(masks[1], vm.configuration().eMask[1]) << i;
            uint32_t mode;
            std::memcpy(&mode, rounding.data() + 4 * i, 4);
            ASSERT_EQ(mode, iteration == 0 ? 0u : 0x07070707u) << "the rounding mode carries over after program 0";
        }
    }
}

TEST_F(RandomXOpenCL, SharesBelowTheTargetAndTheirCount)
{
    RxClContext& r = dev().record();
    // Hashes 0..63: the word at bytes 24-31 is i * 1000, so a target of 10500 takes 0..10.
    std::vector<uint8_t> hashes(32 * Batch, 0xFF);
    for (uint32_t i = 0; i < Batch; ++i) {
        const uint64_t word = i * 1000ull;
        std::memcpy(hashes.data() + 32 * i + 24, &word, 8);
    }
    dev().write(r.hashes, hashes);
    for (const auto& c :
         {std::make_pair(uint64_t(10500), 11u), std::make_pair(uint64_t(0), 0u), std::make_pair(UINT64_MAX, Batch)}) {
        std::vector<uint8_t> results(1024, 0xAB);
        dev().write(r.output_buffer, results);
        dev().write(r.output_buffer, std::vector<uint8_t>(4, 0), 1020);
        dev().arg(8, 1, c.first);
        dev().arg(8, 2, uint32_t(500));
        dev().run(8, Batch);
        results = dev().read(r.output_buffer, 1024);
        uint32_t count;
        std::memcpy(&count, results.data() + 1020, 4);
        ASSERT_EQ(count, c.second) << "target " << c.first;
        std::set<uint32_t> found;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t nonce;
            std::memcpy(&nonce, results.data() + 4 * k, 4);
            found.insert(nonce);
        }
        for (uint32_t k = 0; k < c.second; ++k) {
            EXPECT_EQ(found.count(500 + k), 1u) << k;
        }
        EXPECT_EQ(results[4 * count], 0xAB) << "slots after the count are left alone";
    }
}

namespace {

// The "core" logger's lines while the object lives.
struct CoreLog
{
    EngineLogCapture capture{"core"};
    CoreLog()
    {
        spdlog::drop("core");
        spdlog::register_logger(capture.logger());
    }
    ~CoreLog() { spdlog::drop("core"); }
};

// What the device computes for one nonce with the stand-in run kernel, by the processor's
// primitives: the 32-byte final hash.
std::vector<uint8_t> modelHash(const std::vector<uint8_t>& blob, size_t length, uint32_t nonce)
{
    std::vector<uint8_t> input(blob.begin(), blob.begin() + length);
    setNonce(input, nonce);
    alignas(16) uint8_t state[64];
    randomx::blake2b(state, 64, input.data(), input.size(), nullptr, 0);
    std::vector<uint8_t> pad(RxClSetup::ScratchpadStride - 64);
    fillAes1Rx4<true>(state, pad.size(), pad.data());
    const uint64_t packed = RxClSetup::packedSizes(randomx::configRandomX);
    alignas(64) uint8_t file[256];
    for (uint32_t p = 0; p < randomx::configRandomX.ProgramCount; ++p) {
        alignas(16) uint8_t entropy[2176];
        fillAes4Rx4<true>(state, sizeof(entropy), entropy);
        ProbeVm vm;
        vm.configure(entropy);
        std::memset(file, 0, 192);
        std::memcpy(file, &packed, 8);
        std::memcpy(file + 192, &vm.registers().a, 64);
        if (p + 1 < randomx::configRandomX.ProgramCount) {
            randomx::blake2b(state, 64, file, 256, nullptr, 0);
        }
    }
    hashAes1Rx4<true>(pad.data(), pad.size(), file + 192);
    std::vector<uint8_t> out(32);
    randomx::blake2b(out.data(), 32, file, 256, nullptr, 0);
    return out;
}

std::vector<uint32_t> resultNonces(const std::vector<uint8_t>& results)
{
    uint32_t count;
    std::memcpy(&count, results.data() + 1020, 4);
    std::vector<uint32_t> nonces(count);
    std::memcpy(nonces.data(), results.data(), 4 * count);
    std::sort(nonces.begin(), nonces.end());
    return nonces;
}

} // namespace

TEST_F(RandomXOpenCL, DatasetGoesUpOncePerSeedAndOnlyAStoredSeedSkipsIt)
{
    RxClContext& r = dev().record();
    std::vector<uint8_t>& host = dev().datasetBytes;
    const size_t size = host.size();
    std::vector<uint8_t> blob(128, 1);
    std::array<uint8_t, 32> zeroSeed{};
    std::array<uint8_t, 32> seedA{};
    seedA[0] = 0xA;
    std::array<uint8_t, 32> seedB{};
    seedB[31] = 0xB;

    // A new record's seed is all zero: a zero seed uploads nothing.
    r.seed_hash = {};
    dev().write(r.dataset, std::vector<uint8_t>(size, 0x33));
    ASSERT_EQ(RXSetJob(r, blob.data(), 76, UINT64_MAX, zeroSeed.data(), dev().dataset), 0u);
    EXPECT_EQ(dev().read(r.dataset, size), std::vector<uint8_t>(size, 0x33));

    ASSERT_EQ(RXSetJob(r, blob.data(), 76, UINT64_MAX, seedA.data(), dev().dataset), 0u);
    EXPECT_EQ(dev().read(r.dataset, size), host);
    EXPECT_EQ(r.seed_hash, seedA);

    const std::vector<uint8_t> uploaded = host;
    std::fill(host.begin(), host.end(), 0x44);
    ASSERT_EQ(RXSetJob(r, blob.data(), 76, UINT64_MAX, seedA.data(), dev().dataset), 0u);
    EXPECT_EQ(dev().read(r.dataset, size), uploaded) << "same seed: no second upload";

    // An upload the device refuses keeps the old seed, so the next job tries again.
    CoreLog log;
    std::vector<uint8_t> bigger(size * 4, 0x55);
    const RandomX::DatasetView biggerView{bigger.data(), bigger.size()};
    EXPECT_EQ(RXSetJob(r, blob.data(), 76, UINT64_MAX, seedB.data(), biggerView), 2u);
    EXPECT_EQ(log.capture.count(spdlog::level::warn, "when calling clEnqueueWriteBuffer to fill RandomX dataset."), 1u);
    EXPECT_EQ(r.seed_hash, seedA);
    ASSERT_EQ(RXSetJob(r, blob.data(), 76, UINT64_MAX, seedB.data(), dev().dataset), 0u);
    EXPECT_EQ(dev().read(r.dataset, size), host);
    EXPECT_EQ(r.seed_hash, seedB);
}

TEST_F(RandomXOpenCL, BlobGoesUpPaddedTo128Bytes)
{
    RxClContext& r = dev().record();
    for (uint64_t length : {76u, 128u}) {
        std::vector<uint8_t> blob(128, 0xC7);
        ASSERT_EQ(RXSetJob(r, blob.data(), length, UINT64_MAX, r.seed_hash.data(), dev().dataset), 0u);
        std::vector<uint8_t> expected(128, 0xC7);
        std::fill(expected.begin() + length, expected.end(), 0);
        EXPECT_EQ(dev().read(r.input_buffer, 128), expected) << length;
        EXPECT_EQ(blob, expected) << "the caller's buffer is padded in place";
    }
}

TEST_F(RandomXOpenCL, BatchHashesEveryNonceOfTheWrappingRangeLikeTheProcessor)
{
    RxClContext& r = dev().record();
    std::vector<uint8_t> blob = randomBytes(128, 99);
    const std::vector<uint8_t> original = blob;
    const uint64_t length = 76;
    ASSERT_EQ(RXSetJob(r, blob.data(), length, UINT64_MAX, r.seed_hash.data(), dev().dataset), 0u);
    r.start_nonce = 4294967290u;
    std::vector<uint8_t> results(1024, 0);
    ASSERT_EQ(RXRunJob(r, results.data()), 0u);
    EXPECT_EQ(r.start_nonce, 58u) << "4294967290 + 64 wraps";

    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < Batch; ++i) {
        expected.push_back(4294967290u + i);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(resultNonces(results), expected) << "every hash is below the largest target";

    const auto finals = dev().read(r.hashes, 32 * Batch);
    for (uint32_t i : {0u, 5u, 6u, Batch - 1}) {
        const auto model = modelHash(original, length, 4294967290u + i);
        EXPECT_EQ(std::vector<uint8_t>(finals.begin() + 32 * i, finals.begin() + 32 * i + 32), model) << "hash " << i;
    }

    // A target between the hashes: exactly those below it come back.
    uint64_t words[Batch];
    for (uint32_t i = 0; i < Batch; ++i) {
        std::memcpy(&words[i], finals.data() + 32 * i + 24, 8);
    }
    std::vector<uint64_t> sorted(words, words + Batch);
    std::sort(sorted.begin(), sorted.end());
    const uint64_t target = sorted[10];
    ASSERT_EQ(RXSetJob(r, blob.data(), length, target, r.seed_hash.data(), dev().dataset), 0u);
    r.start_nonce = 4294967290u;
    ASSERT_EQ(RXRunJob(r, results.data()), 0u);
    std::vector<uint32_t> below;
    for (uint32_t i = 0; i < Batch; ++i) {
        if (words[i] < target) {
            below.push_back(4294967290u + i);
        }
    }
    std::sort(below.begin(), below.end());
    EXPECT_EQ(resultNonces(results), below);
    EXPECT_EQ(below.size(), 10u);
}

TEST_F(RandomXOpenCL, RefusedLaunchLeavesTheStartNonce)
{
    RxClContext& r = dev().record();
    CoreLog log;
    r.intensity = 32; // not a whole work-group of 64
    r.start_nonce = 1000;
    std::vector<uint8_t> results(1024, 0);
    EXPECT_EQ(RXRunJob(r, results.data()), 2u);
    EXPECT_EQ(r.start_nonce, 1000u);
    EXPECT_EQ(log.capture.count(spdlog::level::warn, "when calling clEnqueueNDRangeKernel for kernel 3."), 1u);
    r.intensity = Batch;
    clFinish(r.queue.get());
}

// Set-ups that fail: each gives its result and leaves no OpenCL object behind once the records go.
// The dataset has a slot for each of 32 devices: the 33rd device of a platform is refused before
// anything is made for it. Needs a platform of more devices than that: the ctest entry
// TestRandomXOpenCL.ManyDevices has PoCL list 33.
TEST(RandomXOpenCLSetUp, DeviceBeyondTheDatasetSlotsIsRefused)
{
    RxDevice dev;
    CoreLog log;
    const size_t listed =
        OpenCLListing::devices(OpenCLListing::platforms().at(dev.platform), OpenCLSelection::deviceFilter().deviceType)
            .size();
    if (listed <= 32) {
        GTEST_SKIP() << listed << " devices listed, 33 needed";
    }
    dev.device = 32;
    EXPECT_EQ(dev.init(), 1u);
    EXPECT_EQ(log.capture.count(spdlog::level::warn, "Selected OpenCL device index 32u doesn't exist.\n"), 1u);
    EXPECT_FALSE(dev.records[0].context) << "refused before any context exists";
}

// A device's dataset buffer is kept for the next start, but a buffer belongs to its context: a
// start in a new context, the last one's released, gets one of its own and fills it.
TEST(RandomXOpenCLSetUp, EachStartsDatasetIsOfItsOwnContext)
{
    randomx::applyConfigRandomX();
    RxDevice dev;
    std::vector<uint8_t> blob(128, 1);
    for (const uint8_t start : {1, 2}) {
        ASSERT_EQ(dev.init(), 0u) << "start " << int(start);
        RxClContext& r = dev.record();
        cl_context owner = nullptr;
        ASSERT_EQ(clGetMemObjectInfo(r.dataset.get(), CL_MEM_CONTEXT, sizeof(owner), &owner, nullptr), CL_SUCCESS);
        EXPECT_EQ(owner, r.context.get()) << "start " << int(start) << " took a buffer of an earlier context";
        std::array<uint8_t, 32> seed{};
        seed[0] = start;
        ASSERT_EQ(RXSetJob(r, blob.data(), 76, UINT64_MAX, seed.data(), dev.dataset), 0u) << "start " << int(start);
        EXPECT_EQ(dev.read(r.dataset, dev.datasetBytes.size()), dev.datasetBytes) << "start " << int(start);
    }
}

TEST(RandomXOpenCLSetUp, FailuresGiveTheirResultAndReleaseEverything)
{
    RxDevice dev;
    CoreLog log;
    const size_t before = OpenCLObjects::live();
    const size_t buffersBefore = OpenCLObjects::live(OpenCLObjectKind::Buffer);

    cl_uint platforms = 0;
    ASSERT_EQ(clGetPlatformIDs(0, nullptr, &platforms), CL_SUCCESS);
    const uint64_t goodPlatform = dev.platform;
    dev.platform = platforms;
    EXPECT_EQ(dev.init(), 1u);
    EXPECT_EQ(log.capture.count(spdlog::level::warn,
                                "Selected OpenCL platform index " + std::to_string(platforms) + " doesn't exist."),
              1u);
    dev.platform = goodPlatform;

    const uint64_t goodDevice = dev.device;
    dev.device = 1000;
    EXPECT_EQ(dev.init(), 1u);
    EXPECT_EQ(log.capture.count(spdlog::level::warn, "Selected OpenCL device index 1000u doesn't exist.\n"), 1u);
    EXPECT_FALSE(dev.records[0].context) << "refused before any context exists";
    // A platform of another maker is named in the log at each start that reaches the devices.
    char vendor[256] = {};
    ASSERT_EQ(clGetPlatformInfo(OpenCLListing::platforms().at(goodPlatform), CL_PLATFORM_VENDOR, sizeof(vendor), vendor,
                                nullptr),
              CL_SUCCESS);
    const bool amd = std::string(vendor).find("Advanced Micro Devices") != std::string::npos;
    EXPECT_EQ(log.capture.count(spdlog::level::warn, std::string("WARNING: using non AMD device: ") + vendor),
              amd ? 0u : 1u);
    // The first index past the platform's devices, below the dataset's slots.
    const size_t listed =
        OpenCLListing::devices(OpenCLListing::platforms().at(goodPlatform), OpenCLSelection::deviceFilter().deviceType)
            .size();
    dev.device = listed;
    EXPECT_EQ(dev.init(), 1u);
    EXPECT_EQ(log.capture.count(spdlog::level::warn,
                                "Selected OpenCL device index " + std::to_string(listed) + "u doesn't exist.\n"),
              1u);
    dev.device = goodDevice;

    std::vector<RxClContext> none;
    EXPECT_EQ(InitOpenCL(none.data(), 0, dev.platform, dev.dataset), 2u);
    EXPECT_EQ(log.capture.count(spdlog::level::warn, "when calling clCreateContext."), 1u);

    // The carried GCN image is no program for a processor device.
    EXPECT_EQ(dev.init(Batch, false), 2u);
    EXPECT_EQ(log.capture.count(spdlog::level::warn, "ERROR AMD: gcnAsm"), 1u);
    EXPECT_TRUE(dev.records[0].kernels[9]) << "the source kernels were made before the GCN step";
    EXPECT_FALSE(dev.records[0].kernels[10]);

    dev.records.clear();
    // Only the device's dataset slot may stay, kept for the next start.
    const size_t buffers = OpenCLObjects::live(OpenCLObjectKind::Buffer);
    EXPECT_LE(buffers, buffersBefore + 1);
    EXPECT_EQ(OpenCLObjects::live() - buffers, before - buffersBefore);
}
