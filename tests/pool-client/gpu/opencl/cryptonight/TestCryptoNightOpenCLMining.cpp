#include "ClientMining.h"
#include "Eventually.h"
#include "FakeCryptoNightPool.h"
#include "FakeCudaRuntime.h"
#include "OpenCLTestSelection.h"
#include "WorkingCudaDriver.h"
#include "gpu/opencl/OpenCLObject.h"
#include "gpu/opencl/OpenCLSelection.h"
#include "gpu/opencl/cryptonight/CryptoNightOpenCL.h"
#include "hex.h"
#include "miner/CryptoNight/CryptoNightMiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace CryptoNight {

struct MinerTestAccess
{
    static void shortenCalibration(Miner& miner, int milliseconds)
    {
        miner.m_calibrationPeriod = std::chrono::milliseconds(milliseconds);
    }
};

} // namespace CryptoNight

namespace {

using namespace std::chrono_literals;

// One hash in two is a share, so the device's eight-hash rounds find some in every round or two.
const std::string HalfTarget = "ffffff7f";
constexpr uint32_t GraphicsFirstNonce = 0x7FFFFFFF; // one processor thread and one device

// Room for twelve hashes: the intensity search settles on one work group of eight.
constexpr uint64_t SmallDeviceMemory = 64ULL * 1024 * 1024 + 12 * (2 * 1024 * 1024 + 224);

size_t sharesFrom(const std::vector<FakeCryptoNightPool::Share>& shares, bool graphics, const std::string& jobId)
{
    size_t count = 0;
    for (const auto& share : shares) {
        count += (share.nonce >= GraphicsFirstNonce) == graphics && share.jobId == jobId ? 1 : 0;
    }
    return count;
}

} // namespace

// A CryptoNight client with one processor thread and PoCL's device: both kinds of worker send
// shares the pool accepts after hashing them itself; a disconnect stops the miner and gives back
// every OpenCL object, and the next start mines on the device again.
TEST(CryptoNightOpenCLMining, ProcessorAndDeviceSharesAreAcceptedAcrossARestart)
{
    OpenCLTestSelection selection;
    ASSERT_FALSE(selection.devices().empty());
    OpenCLSelection::setUsableMemoryCapForTests(SmallDeviceMemory);
    const size_t objectsBefore = OpenCLObjects::live();

    ClientMining<FakeCryptoNightPool> m(1, 0);
    auto& pool = m.pool;
    auto& client = m.client;
    pool.setJob(FakeCryptoNightPool::makeJob("job-a", HalfTarget));

    m.start(1, {0});
    ASSERT_TRUE(eventually([&] { return sharesFrom(pool.acceptedShares(), true, "job-a") >= 1; }, 120s))
        << "no device share; statuses: "
        << (client->workerStatuses().second.empty() ? "none" : client->workerStatuses().second[0]);
    EXPECT_TRUE(eventually([&] { return sharesFrom(pool.acceptedShares(), false, "job-a") >= 1; }, 60s));
    const auto statuses = client->workerStatuses();
    ASSERT_EQ(statuses.second.size(), 1u);
    EXPECT_EQ(statuses.second[0], "running");
    EXPECT_GT(OpenCLObjects::live(), objectsBefore);
    // The device's rate counts hashes by the intensity its calibration chose.
    EXPECT_TRUE(eventually([&] { return client->workersHashrate() > 0; }, 60s));

    pool.pool().drop();
    ASSERT_TRUE(eventually([&] { return client->state() == "disconnected"; }, 60s));
    EXPECT_EQ(client->minerStatus().second, "stopped");
    EXPECT_EQ(OpenCLObjects::live(), objectsBefore) << "the stopped start kept OpenCL objects";

    pool.setJob(FakeCryptoNightPool::makeJob("job-b", HalfTarget));
    m.start(1, {0});
    EXPECT_TRUE(eventually([&] { return sharesFrom(pool.acceptedShares(), true, "job-b") >= 1; }, 120s));
    client->stop();
    EXPECT_EQ(OpenCLObjects::live(), objectsBefore);
    EXPECT_EQ(pool.rejections(), std::vector<std::string>());
}

// A device start that fails (an index past the device list, a device whose buffers cannot be
// sized) leaves no OpenCL object and no worker behind; a good start afterwards works.
TEST(CryptoNightOpenCLMining, FailedDeviceStartsLeaveNothingBehind)
{
    OpenCLTestSelection selection;
    const auto devices = selection.devices();
    ASSERT_FALSE(devices.empty());
    const size_t objectsBefore = OpenCLObjects::live();

    CryptoNight::Miner miner(nullptr, 0, nullptr);
    testing::internal::CaptureStderr();
    try {
        miner.start(1, {devices.size()});
        FAIL() << "an index past the device list started";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Wrong gpuIndex for OpenCL: " + std::to_string(devices.size()));
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(miner.isRunning());
    EXPECT_TRUE(miner.workerStatuses().empty());
    EXPECT_EQ(OpenCLObjects::live(), objectsBefore);

    // Too little memory for one work group: the worker fails alone and says why; the processor
    // worker of the same start goes on.
    OpenCLSelection::setUsableMemoryCapForTests(64ULL * 1024 * 1024);
    miner.start(1, {0});
    EXPECT_TRUE(eventually(
        [&] {
            const auto statuses = miner.workerStatuses();
            return statuses.size() == 1 && statuses[0].rfind("ERROR: ", 0) == 0;
        },
        60s));
    EXPECT_EQ(miner.workerStatuses().at(0), "ERROR: Can't set local and global worksizes");
    EXPECT_EQ(miner.status(), "running");
    testing::internal::CaptureStderr();
    miner.stop();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(OpenCLObjects::live(), objectsBefore);
}

// A device that reports a nonce whose hash is no share: the worker hashes every reported nonce
// again on the processor and hands on only those it confirms.
TEST(CryptoNightOpenCLMining, NoncesTheProcessorRefusesAreNotHandedOn)
{
    OpenCLTestSelection selection;
    ASSERT_FALSE(selection.devices().empty());
    OpenCLSelection::setUsableMemoryCapForTests(SmallDeviceMemory);

    std::vector<uint8_t> blob(76);
    for (size_t i = 0; i < blob.size(); ++i) {
        blob[i] = static_cast<uint8_t>(i * 29 + 5);
    }
    const CryptoNight::HashFn hash = CryptoNight::selectHash(0, CryptoNight::ProcessorDescription::detect()).hash;
    const uint64_t target = CryptoNight::shareTarget(0x7fffffff);
    auto isShare = [&](uint32_t nonce) {
        std::vector<uint8_t> input = blob;
        std::memcpy(input.data() + 39, &nonce, 4);
        std::vector<uint8_t> pad(2 * 1024 * 1024);
        alignas(16) CryptoNight::Context ctx;
        std::memset(&ctx, 0, sizeof(ctx));
        ctx.scratchpad = pad.data();
        uint8_t out[32];
        hash(input.data(), input.size(), out, &ctx, 0);
        uint64_t value;
        std::memcpy(&value, out + 24, 8);
        return value < target;
    };
    // Far from the device's own nonces (it starts at 0), so only planted ones are these.
    std::vector<uint32_t> good;
    std::vector<uint32_t> bad;
    for (uint32_t nonce = 0x40000000; good.empty() || bad.empty(); ++nonce) {
        (isShare(nonce) ? good : bad).push_back(nonce);
    }

    std::atomic<bool> planted{false};
    CryptoNightOpenCL::setRoundResultsHookForTests([&](uint32_t* results) {
        if (!planted.exchange(true)) {
            results[0] = bad[0];
            results[1] = good[0];
            results[CryptoNightOpenCL::MaxResults] = 2;
        }
    });
    std::mutex mutex;
    std::vector<ShareMap> shares;
    CryptoNight::Miner miner(
        [&](ShareMap&& share) {
            std::lock_guard<std::mutex> lock(mutex);
            shares.push_back(std::move(share));
        },
        0, nullptr);
    miner.setJobTemplate({{"job_id", "j"}, {"blob", toHex(blob.data(), blob.size())}, {"target", HalfTarget}});
    testing::internal::CaptureStderr();
    miner.start(0, {0});
    const auto sharesOf = [&](uint32_t nonce) {
        std::lock_guard<std::mutex> lock(mutex);
        size_t count = 0;
        for (const ShareMap& share : shares) {
            count += share.count("nonce") == 0 || share.at("nonce") == toHex(reinterpret_cast<uint8_t*>(&nonce), 4);
        }
        return count;
    };
    EXPECT_TRUE(eventually([&] { return sharesOf(good[0]) == 1; }, 120s));
    miner.stop();
    testing::internal::GetCapturedStderr();
    CryptoNightOpenCL::setRoundResultsHookForTests(nullptr);
    EXPECT_EQ(sharesOf(bad[0]), 0u) << "a nonce the processor refused was handed on";
}

// One processor thread, a CUDA device (the recording runtime) and PoCL's device in one start: each
// worker mines its own third of the nonces, so no share of one kind repeats one of another.
TEST(CryptoNightOpenCLMining, ProcessorCudaAndOpenCLWorkersMineDisjointNonces)
{
    OpenCLTestSelection selection;
    ASSERT_FALSE(selection.devices().empty());
    OpenCLSelection::setUsableMemoryCapForTests(SmallDeviceMemory);
    WorkingCudaLoader loader;
    FakeCudaRuntime fake;
    fake.loader = &loader;
    fake.properties.multiProcessorCount = 1;
    fake.freeMemory = 1ull << 30;
    // Rounds at a pace the recorded calls can keep up with; the device finds nothing.
    fake.onLaunch = [](const CudaLaunch&) { std::this_thread::sleep_for(200us); };

    std::mutex mutex;
    std::vector<uint32_t> nonces;
    size_t malformed = 0; // shares without a nonce of 4 bytes, counted here rather than read past
    CryptoNight::Miner miner(
        [&](ShareMap&& share) {
            const auto text = share.find("nonce");
            std::vector<uint8_t> bytes;
            const bool wellFormed = text != share.end() && tryFromHex(text->second, bytes) && bytes.size() == 4;
            std::lock_guard<std::mutex> lock(mutex);
            if (!wellFormed) {
                ++malformed;
                return;
            }
            uint32_t nonce = 0;
            std::memcpy(&nonce, bytes.data(), 4);
            nonces.push_back(nonce);
        },
        0, nullptr);
    CryptoNight::MinerTestAccess::shortenCalibration(miner, 1);
    std::vector<uint8_t> blob(76, 0x5a);
    miner.setJobTemplate({{"job_id", "j"}, {"blob", toHex(blob.data(), blob.size())}, {"target", HalfTarget}});
    constexpr uint32_t step = UINT32_MAX / 3;
    const auto sharesFrom = [&](uint32_t first) {
        std::lock_guard<std::mutex> lock(mutex);
        return std::count_if(nonces.begin(), nonces.end(), [first](uint32_t n) { return n >= first; });
    };
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    miner.start(1, {0, 1}); // index 0 is the CUDA device, 1 the first OpenCL one
    const auto statuses = [&] {
        const auto all = miner.workerStatuses();
        return all.size() == 2 ? all[0] + ", " + all[1] : std::string("none");
    };
    ASSERT_TRUE(eventually([&] { return statuses().rfind("running, ", 0) == 0; }, 120s)) << statuses();
    // Every launch recorded from here on is the CUDA worker's own round, not calibration's.
    const size_t calibrated = fake.snapshot().size();
    const auto cudaRoundStarts = [&] {
        std::vector<uint32_t> starts;
        const auto calls = fake.snapshot();
        for (size_t i = calibrated; i < calls.size(); ++i) {
            if (calls[i].name == "launch" && calls[i].launch.kernel == CudaKernel::Prepare) {
                starts.push_back(calls[i].launch.startNonce);
            }
        }
        return starts;
    };
    EXPECT_TRUE(eventually(
        [&] { return sharesFrom(step) >= 1 && sharesFrom(0) > sharesFrom(step) && !cudaRoundStarts().empty(); }, 120s))
        << statuses();
    miner.stop();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();

    for (uint32_t start : cudaRoundStarts()) {
        EXPECT_GE(start, step) << "a CUDA round in another worker's nonces";
        EXPECT_LT(start, 2 * step) << "a CUDA round in another worker's nonces";
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(malformed, 0u);
    for (uint32_t nonce : nonces) {
        // Only the processor's and the OpenCL device's: the recording runtime finds nothing.
        EXPECT_TRUE(nonce < step || nonce >= 2 * step) << std::hex << nonce << " in the CUDA worker's nonces";
    }
}
