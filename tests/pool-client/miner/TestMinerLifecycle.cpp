// What every family's miner does the same way: start, stop and worker failures.

#include "EngineLogCapture.h"
#include "Eventually.h"
#include "hash/ethash/ethash.h"
#include "hex.h"
#include "miner/CryptoNight/CryptoNightMiner.h"
#include "miner/Equihash/EquihashMiner.h"
#include "miner/Ethash/EthashMiner.h"
#include "miner/RandomX/DatasetHolder.h"
#include "miner/RandomX/Miner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace {

using MakeMiner = std::function<std::unique_ptr<IMiner>(ResultCallback, std::shared_ptr<spdlog::logger>)>;

// One family's miner and work on which every hash (or solution) is a share.
struct Family
{
    const char* name;
    MakeMiner make;
    std::function<void(IMiner&)> giveWork;
    // How a stop of a running miner is traced: on standard error, or as an info line of its log.
    const char* stopTrace;
    const char* stopLog;
};

std::string blobHex()
{
    std::string blob;
    for (int i = 0; i < 76; ++i) {
        blob += "5a";
    }
    return blob;
}

const Family Families[] = {
    {"CryptoNight",
     [](ResultCallback callback, std::shared_ptr<spdlog::logger> logger) {
         return CryptoNight::makeMiner(std::move(callback), 1, std::move(logger));
     },
     [](IMiner& miner) {
         miner.setJobTemplate({{"job_id", "j"}, {"blob", blobHex()}, {"target", "ffffffff"}});
     },
     "Stopping miner...\n", nullptr},
    {"RandomX",
     [](ResultCallback callback, std::shared_ptr<spdlog::logger> logger) {
         // Light mode: hashes from the cache, no 2 GiB dataset.
         RandomX::DatasetHolder::allowDatasetForTest(false);
         return createRandomXMiner(std::move(callback), std::move(logger));
     },
     [](IMiner& miner) {
         miner.setJobTemplate({{"job_id", "j"},
                               {"blob", blobHex()},
                               {"target", "ffffffff"},
                               {"seed_hash", std::string(62, '0') + "c3"}});
     },
     "", "Stopping rx miner"},
    {"Ethash",
     [](ResultCallback callback, std::shared_ptr<spdlog::logger> logger) {
         Ethash::Miner::setProcessorHashing(Ethash::ProcessorHashing::Light);
         return createEthashMiner(std::move(callback), std::move(logger));
     },
     [](IMiner& miner) {
         const ethash_hash256 seed = ethash_epoch_seed(0);
         miner.setJobTemplate({{"header_hash", std::string(64, '7')},
                               {"seed_hash", toHex(seed.bytes, sizeof(seed.bytes))},
                               {"target", std::string(64, 'f')}});
     },
     "Stopping miner...\n", nullptr},
    {"Equihash",
     [](ResultCallback callback, std::shared_ptr<spdlog::logger> logger) {
         return createEquihashMiner(std::move(callback), std::move(logger));
     },
     [](IMiner& miner) {
         miner.setTarget({{"target", std::string(64, 'f').replace(0, 1, "7")}});
         miner.setJobTemplate({{"job_id", "j"}, {"extra_nonce", "0a0b"}, {"prev_hash", std::string(64, '3')}});
     },
     "Stopping miner...\n", nullptr},
};

class MinerLifecycle : public testing::TestWithParam<Family>
{
};

TEST_P(MinerLifecycle, FailedWorkerIsReportedOnceAndKeptUntilTheNextStart)
{
    const Family& family = GetParam();
    EngineLogCapture log;
    std::mutex mutex;
    std::vector<std::string> told;
    // A share that cannot be handed on ends its worker with an error.
    auto miner = family.make([](ShareMap&&) { throw std::runtime_error("share queue full"); }, log.logger());
    miner->setFailureCallback([&](const std::string& error) {
        std::lock_guard<std::mutex> lock(mutex);
        told.push_back(error);
    });
    family.giveWork(*miner);
    miner->start(2, {});
    ASSERT_TRUE(eventually([&] { return miner->status() == "ERROR: share queue full"; }));
    miner->stop();
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(told, std::vector<std::string>{"share queue full"});
    }
    EXPECT_EQ(log.count(spdlog::level::warn, "share queue full"), 1u);
    EXPECT_EQ(miner->status(), "ERROR: share queue full");

    miner->start(1, {});
    EXPECT_EQ(miner->status().find("ERROR"), std::string::npos) << miner->status();
    miner->stop();
}

TEST_P(MinerLifecycle, StopIsTracedOnceAndARefusedStartLeavesNothingRunning)
{
    const Family& family = GetParam();
    EngineLogCapture log;
    auto miner = family.make([](ShareMap&&) {}, log.logger());

    testing::internal::CaptureStderr();
    miner->stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a stopped miner says nothing";
    if (family.stopLog) {
        EXPECT_EQ(log.count(spdlog::level::info, family.stopLog), 0u);
    }
    EXPECT_EQ(miner->status(), "stopped");
    EXPECT_EQ(miner->hashrate(), 0.0f);
    EXPECT_TRUE(miner->hashrates().empty());
    EXPECT_TRUE(miner->workerStatuses().empty());

    miner->start(1, {});
    EXPECT_THROW(miner->start(1, {}), std::runtime_error) << "already running";
    testing::internal::CaptureStderr();
    miner->stop();
    miner->stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), family.stopTrace);
    if (family.stopLog) {
        EXPECT_EQ(log.count(spdlog::level::info, family.stopLog), 1u);
    }
    EXPECT_EQ(miner->difficulty(), UINT64_MAX);

    // This machine's device lists end long before this index: nothing starts.
    try {
        miner->start(1, {1000});
        ADD_FAILURE() << "start accepted a device that is not there";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Wrong gpuIndex for OpenCL: ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(miner->isRunning());
    EXPECT_EQ(miner->status(), "stopped");
    EXPECT_TRUE(miner->workerStatuses().empty());
    EXPECT_TRUE(miner->hashrates().empty());
}

INSTANTIATE_TEST_SUITE_P(EveryFamily, MinerLifecycle, testing::ValuesIn(Families),
                         [](const testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

} // namespace
