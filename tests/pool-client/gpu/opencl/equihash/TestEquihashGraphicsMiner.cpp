// The Equihash miner's OpenCL side on PoCL: calibration with shortened measurements, a stop in
// the middle of it, and shares from the OpenCL worker accepted by the fake pool.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ClientMining.h"
#include "Eventually.h"
#include "FakeEquihashPool.h"
#include "OpenCLTestSelection.h"
#include "ShareSink.h"
#include "gpu/opencl/OpenCLObject.h"
#include "miner/Equihash/EquihashMiner.h"

namespace Equihash {

struct MinerTestAccess
{
    // The workers' first nonces, sorted; read between calibrations' worker starts, never amid one.
    static std::vector<uint32_t> nonceStarts(Miner& miner)
    {
        std::lock_guard<std::mutex> startLock(miner.m_openclStartMutex);
        std::lock_guard<std::mutex> lock(miner.m_stateMutex);
        std::vector<uint32_t> starts = miner.m_nonceStarts;
        std::sort(starts.begin(), starts.end());
        return starts;
    }
};

} // namespace Equihash

using Equihash::Miner;
using Equihash::MinerTestAccess;
using namespace std::chrono_literals;

namespace {

// The graphics index of the processor's OpenCL device (no CUDA device here).
long processorIndex(const OpenCLTestSelection& selection)
{
    const auto devices = selection.devices();
    for (size_t i = 0; i < devices.size(); ++i) {
        cl_device_type type = 0;
        clGetDeviceInfo(devices[i].deviceId, CL_DEVICE_TYPE, sizeof(type), &type, nullptr);
        if (type & CL_DEVICE_TYPE_CPU)
            return static_cast<long>(i);
    }
    return -1;
}

struct CalibrationPeriod
{
    explicit CalibrationPeriod(std::chrono::milliseconds period) { Miner::setCalibrationPeriodForTests(period); }
    ~CalibrationPeriod() { Miner::setCalibrationPeriodForTests(10s); }
};

// Every distinct status text the miner showed, in order, polled until `until` is seen.
std::vector<std::string> watchStatuses(Miner& miner, const std::string& until, std::chrono::seconds timeout)
{
    std::vector<std::string> seen;
    eventually(
        [&] {
            const auto statuses = miner.workerStatuses();
            if (!statuses.empty() && (seen.empty() || seen.back() != statuses[0]))
                seen.push_back(statuses[0]);
            return !seen.empty() && seen.back() == until;
        },
        timeout);
    return seen;
}

const std::string EasyTargetHex = std::string("7fffff") + std::string(58, 'f');

void giveWork(Miner& miner)
{
    miner.setTarget({{"target", EasyTargetHex}});
    miner.setJobTemplate({{"extra_nonce", "0a0b0c0d"}});
    miner.setJobTemplate({{"job_id", "j1"},
                          {"version", "04000000"},
                          {"prev_hash", std::string(64, '1')},
                          {"hash_merkle", std::string(64, '2')},
                          {"hash_reserved", std::string(64, '0')},
                          {"time", "11223344"},
                          {"bits", "55667788"}});
}

TEST(EquihashGraphicsMiner, ChoosesTheInstanceCountWithTheStrictlyBestRate)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<uint32_t, double>> rates;
        uint32_t best;
    };
    const Case cases[] = {
        {"two faster", {{1, 5.0}, {2, 6.0}}, 2},    {"equal rates keep one", {{1, 5.0}, {2, 5.0}}, 1},
        {"two slower", {{1, 5.0}, {2, 4.0}}, 1},    {"nothing measured", {}, 1},
        {"stopped after the first", {{1, 3.0}}, 1}, {"a failing device", {{1, 0.0}, {2, 0.0}}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Miner::bestInstanceCount(c.rates), c.best) << c.what;
}

// A miner with work on the processor's OpenCL device alone.
class GraphicsMining : public ::testing::Test
{
protected:
    void SetUp() override
    {
        index = processorIndex(selection);
        if (index < 0)
            GTEST_SKIP() << "no processor OpenCL device";
        before = OpenCLObjects::live();
        giveWork(miner);
    }
    void start(std::chrono::milliseconds calibration)
    {
        period = std::make_unique<CalibrationPeriod>(calibration);
        miner.start(0, {static_cast<unsigned long>(index)});
    }
    void stop()
    {
        testing::internal::CaptureStderr();
        miner.stop();
        testing::internal::GetCapturedStderr();
    }

    const OpenCLTestSelection selection;
    long index = -1;
    size_t before = 0;
    ShareSink shares;
    Miner miner{shares.callback(), nullptr};
    std::unique_ptr<CalibrationPeriod> period;
};

TEST_F(GraphicsMining, CalibratesThenRunsItsWorkersAndStops)
{
    start(300ms);
    EXPECT_EQ(miner.status(), "stopped") << "no processor worker";
    const auto seen = watchStatuses(miner, "running", 120s);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "running") << "statuses seen: " << seen.size();
    // The first status may still be "starting"; both percentages come in order.
    std::vector<std::string> calibration;
    for (const auto& text : seen)
        if (text.rfind("calibrating ", 0) == 0)
            calibration.push_back(text);
    EXPECT_EQ(calibration, (std::vector<std::string>{"calibrating 0%", "calibrating 50%"}));
    EXPECT_EQ(miner.hashrates().size(), 1u);

    stop();
    EXPECT_TRUE(miner.workerStatuses().empty());
    EXPECT_TRUE(miner.hashrates().empty());
    EXPECT_EQ(OpenCLObjects::live(), before) << "every solver released";
}

TEST_F(GraphicsMining, EachDeviceRunsTheChosenWorkersInItsOwnSlots)
{
    // A job the graphics solvers cannot mine (an extra nonce past their 16 bytes) measures no
    // rate, so both calibrations keep one instance.
    miner.setJobTemplate({{"extra_nonce", std::string(34, 'a')}});
    period = std::make_unique<CalibrationPeriod>(50ms);
    const auto device = static_cast<unsigned long>(index);
    miner.start(0, {device, device});
    // Two devices of two slots each: the second device's slots begin two steps in.
    constexpr uint32_t secondDevice = UINT32_MAX / 4 * 2;
    std::vector<uint32_t> starts;
    ASSERT_TRUE(eventually(
        [&] {
            starts = MinerTestAccess::nonceStarts(miner);
            return !starts.empty() && starts.front() < secondDevice && starts.back() >= secondDevice;
        },
        120s));
    EXPECT_EQ(starts, (std::vector<uint32_t>{0, secondDevice})) << "one worker per device, each in its own slots";
    stop();
    EXPECT_EQ(OpenCLObjects::live(), before) << "every solver released";
}

TEST_F(GraphicsMining, StopDuringCalibrationEndsEverything)
{
    start(10min);
    const auto seen = watchStatuses(miner, "calibrating 0%", 60s);
    ASSERT_FALSE(seen.empty());
    ASSERT_EQ(seen.back(), "calibrating 0%");
    // The calibrating instance mines and hands in shares; the device's own meter stays empty.
    ASSERT_TRUE(eventually([&] { return shares.size() > 0; }, 120s));
    EXPECT_EQ(miner.hashrates(), std::vector<float>{0.0f});
    EXPECT_EQ(miner.workerStatuses(), std::vector<std::string>{"calibrating 0%"});
    // The device owns nonce slots 0 and 1 (step 0x7fffffff); calibrating instance 1 starts half
    // a slot past its own: 0x3fffffff + 0x7fffffff. Its counter leads the 28 nonce bytes.
    for (const auto& share : shares.shares()) {
        const std::string nonce = share.at("nonce");
        ASSERT_EQ(nonce.size(), 56u);
        uint32_t counter = 0;
        for (int i = 3; i >= 0; --i)
            counter = counter << 8 | static_cast<uint32_t>(std::stoul(nonce.substr(2 * i, 2), nullptr, 16));
        EXPECT_GE(counter, 0xbffffffeu);
        EXPECT_LT(counter, 0xbffffffeu + 8);
        EXPECT_EQ(nonce.substr(8), std::string(48, '0'));
    }

    // The measurement ends at once; the stop waits for the solver run under way and for the one
    // worker calibration then starts, which ends at its first look at the flag.
    const auto t0 = std::chrono::steady_clock::now();
    stop();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took, 5min);
    EXPECT_FALSE(miner.isRunning());
    EXPECT_TRUE(miner.workerStatuses().empty());
    EXPECT_EQ(OpenCLObjects::live(), before);
}

TEST(EquihashGraphicsMiner, OpenCLWorkerSharesAreAcceptedByThePool)
{
    const OpenCLTestSelection selection;
    const long index = processorIndex(selection);
    if (index < 0)
        GTEST_SKIP() << "no processor OpenCL device";
    const CalibrationPeriod period(50ms);
    ClientMining<FakeEquihashPool> m(5);
    auto& pool = m.pool;
    pool.setInitialWork(FakeEquihashPool::EasyTarget, FakeEquihashPool::makeJob("job-a"));
    ASSERT_NE(m.client, nullptr);
    m.start(0, {static_cast<unsigned long>(index)});
    ASSERT_TRUE(pool.waitForAccepted(2, 180s)) << "rejections: " << pool.rejections().size();
    EXPECT_TRUE(pool.rejections().empty());
    // The OpenCL worker's counter sits behind the pool's 4-byte extra nonce: 28 nonce bytes.
    for (const auto& share : pool.acceptedShares())
        EXPECT_EQ(share.nonce.size(), 56u);
    m.client->stop();
}

} // namespace
