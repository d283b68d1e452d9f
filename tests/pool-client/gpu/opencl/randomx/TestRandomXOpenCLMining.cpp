#include "EngineLogCapture.h"
#include "ErrorOf.h"
#include "Eventually.h"
#include "OpenCLTestSelection.h"
#include "ShareSink.h"
#include "gpu/opencl/OpenCLObject.h"
#include "hex.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/Miner.h"
#include "miner/RandomX/rx_opencl/RxOpenCL.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

// The RandomX miner with an OpenCL worker on PoCL. The dataset stays in light mode (a small stand-in
// buffer goes to the device) and randomx_run is a stand-in, so the device's hashes are not RandomX:
// with the easiest target every reported nonce is still a share once the processor has hashed it.

namespace RandomX {

struct MinerTestAccess
{
    static void useDataset(Miner& miner, const DatasetView& view)
    {
        std::unique_lock<std::shared_mutex> lock(miner.m_datasetMutex);
        miner.ensureDatasetHolder();
        miner.m_datasetView = view;
    }
    // A job of the current one's kind with a blob longer than the device's buffer; the pool
    // client's checks keep such blobs out, so only a test can give one.
    static void plantLongBlob(Miner& miner, const std::string& id)
    {
        std::unique_lock<std::shared_mutex> lock(miner.m_jobMutex);
        Job job = *miner.m_job;
        job.jobId = id;
        job.blob.resize(job.blob.size() + 129);
        miner.m_job = std::make_shared<const Job>(std::move(job));
    }
};

} // namespace RandomX

namespace {

const char* const StandInRun = R"(
__kernel void randomx_run(__global const uchar* dataset, __global uchar* scratchpads, __global ulong* registers,
                          __global uint* rounding, __global uint* programs, uint batch_size, uint packed_sizes)
{
}
)";

class LightMode : public ::testing::Environment
{
public:
    void SetUp() override
    {
        RandomX::DatasetHolder::allowDatasetForTest(false);
        RandomX::Miner::setOpenCLIntensityForTests(64);
    }
};
const auto* const lightMode = ::testing::AddGlobalTestEnvironment(new LightMode);

JobMap job(const std::string& id, const std::string& target, size_t blobBytes = 76)
{
    return {{"job_id", id},
            {"blob", std::string(2 * blobBytes, '3')},
            {"target", target},
            {"seed_hash", std::string(62, '0') + "c3"}};
}

// Index of PoCL's device in the miner's index space (no CUDA device here).
unsigned long poclIndex(const OpenCLTestSelection& selection)
{
    EXPECT_FALSE(selection.devices().empty());
    return 0;
}

} // namespace

TEST(RandomXOpenCLMining, StartWithoutAGcnDeviceFailsAndKeepsNothing)
{
    OpenCLTestSelection selection;
    EngineLogCapture log;
    auto miner = createRandomXMiner([](ShareMap&&) {}, log.logger());
    const size_t kernels = OpenCLObjects::live(OpenCLObjectKind::Kernel);
    const size_t contexts = OpenCLObjects::live(OpenCLObjectKind::Context);

    EXPECT_EQ(errorOf([&] { miner->start(0, {poclIndex(selection)}); }), "Error while initializing OpenCL (API Error)");
    EXPECT_FALSE(miner->isRunning());
    EXPECT_TRUE(miner->workerStatuses().empty());
    EXPECT_TRUE(miner->hashrates().empty());
    EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Kernel), kernels);
    EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Context), contexts);
}

// Light mode: the device's buffer is there, the host dataset to copy into it is not. On a miner's
// first start no holder has said what its dataset takes yet: the buffer is made for the size a
// holder is made for.
TEST(RandomXOpenCLMining, WithoutAHostDatasetTheDeviceWorkerStopsAndSaysWhy)
{
    OpenCLTestSelection selection;
    for (const bool firstStart : {false, true}) {
        SCOPED_TRACE(firstStart ? "first start, no dataset view" : "the light-mode view of a holder");
        RxOpenCL::setRunKernelSourceForTests(StandInRun);
        auto miner = createRandomXMiner([](ShareMap&&) {}, nullptr);
        if (firstStart) {
            RandomX::DatasetHolder::setPlannedSizeForTest(64 * 1024);
        } else {
            RandomX::MinerTestAccess::useDataset(static_cast<RandomX::Miner&>(*miner), {nullptr, 64 * 1024});
        }
        miner->setJobTemplate(job("ocl-1", "ffffffff"));
        EXPECT_EQ(errorOf([&] { miner->start(0, {poclIndex(selection)}); }), "");
        RxOpenCL::setRunKernelSourceForTests("");
        RandomX::DatasetHolder::setPlannedSizeForTest(0);
        const std::vector<std::string> failed{"ERROR: No dataset for the graphics device"};
        EXPECT_TRUE(eventually([&] { return miner->workerStatuses() == failed; }, std::chrono::seconds(60)));
        miner->stop();
    }
}

TEST(RandomXOpenCLMining, DeviceNoncesAreHashedAgainAndHandedOnAsShares)
{
    OpenCLTestSelection selection;
    RxOpenCL::setRunKernelSourceForTests(StandInRun);
    EngineLogCapture log;
    ShareSink shares;
    auto miner = createRandomXMiner(shares.callback(), log.logger());
    std::vector<uint8_t> dataset(64 * 1024, 0x5A);
    RandomX::MinerTestAccess::useDataset(static_cast<RandomX::Miner&>(*miner), {dataset.data(), dataset.size()});

    miner->setJobTemplate(job("ocl-1", "ffffffff"));
    miner->start(0, {poclIndex(selection)});
    RxOpenCL::setRunKernelSourceForTests("");
    ASSERT_TRUE(miner->isRunning());
    EXPECT_EQ(miner->status(), "stopped") << "no processor worker";
    ASSERT_TRUE(eventually([&] { return shares.size() >= 64; }, std::chrono::seconds(120))) << "one batch of 64";
    EXPECT_EQ(miner->workerStatuses(), std::vector<std::string>{"running"});
    EXPECT_EQ(miner->hashrates().size(), 1u);
    EXPECT_EQ(log.count(spdlog::level::info, "Dataset init finished."), 1u);

    std::set<std::string> nonces;
    for (const ShareMap& share : shares.shares()) {
        EXPECT_EQ(share.at("job_id"), "ocl-1");
        EXPECT_EQ(share.at("diff").empty(), false);
        nonces.insert(share.at("nonce"));
    }
    // The only worker starts at nonce 0: the first batch is 0..63, lowest byte first.
    EXPECT_EQ(nonces.count("00000000"), 1u);
    EXPECT_EQ(nonces.count("3f000000"), 1u);

    // A blob longer than the device's buffer: no batch runs on it, and nothing is sent for it.
    RandomX::MinerTestAccess::plantLongBlob(static_cast<RandomX::Miner&>(*miner), "too-long");
    ASSERT_TRUE(eventually([&] { return log.count(spdlog::level::warn, "Job blob greater then expected") == 1; }));

    // Half the hashes reach this target: the device reports nonces by its own stand-in hashes, and
    // only those the processor's RandomX confirms are handed on.
    miner->setJobTemplate(job("ocl-2", "ffffff7f"));
    auto sharesOf = [&](const std::string& id) {
        std::vector<ShareMap> found;
        for (const ShareMap& share : shares.shares()) {
            if (share.count("job_id") == 0 || share.at("job_id") == id) {
                found.push_back(share);
            }
        }
        return found;
    };
    ASSERT_TRUE(eventually([&] { return sharesOf("ocl-2").size() >= 8; }, std::chrono::seconds(120)));
    EXPECT_TRUE(sharesOf("too-long").empty());
    for (const ShareMap& share : sharesOf("ocl-2")) {
        ASSERT_EQ(share.count("result"), 1u) << "a nonce the processor refused was handed on";
        const std::vector<uint8_t> hash = fromHex(share.at("result"));
        uint64_t value;
        std::memcpy(&value, hash.data() + 24, sizeof(value));
        EXPECT_LT(value, UINT64_MAX / (UINT32_MAX / 0x7fffffffu)) << share.at("nonce");
    }

    miner->stop();
    EXPECT_TRUE(miner->workerStatuses().empty());
    EXPECT_FALSE(miner->isRunning());
}
