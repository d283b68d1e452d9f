// The Ethash miner's graphics workers over a small dataset: on PoCL the OpenCL worker builds the
// DAG, hands it to the waiting processor workers and mines shares the fake pool accepts; through
// the recording CUDA runtime the CUDA worker's hand-over, failed builds, rounds, and a stop while
// processor workers wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ClientMining.h"
#include "EngineLogCapture.h"
#include "Eventually.h"
#include "FakeCudaRuntime.h"
#include "FakeEthashPool.h"
#include "FakeSystemFiles.h"
#include "MemoryRoomOverride.h"
#include "OpenCLTestSelection.h"
#include "ShareSink.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "gpu/cuda/ethash/EthashCudaResults.h"
#include "gpu/opencl/OpenCLObject.h"
#include "gpu/opencl/ethash/EthashClContext.h"
#include "hash/ethash/ethash_cache.h"
#include "hex.h"
#include "miner/Ethash/EthashMiner.h"

namespace Ethash {

struct MinerTestAccess
{
    static EthashClContext& openclContext(Miner& miner, size_t index) { return *miner.m_openclContexts.at(index); }
    // The host dataset: (epoch of its full dataset, epoch of its light cache), -1 for none.
    static std::pair<int, int> hostEpochs(Miner& miner)
    {
        const Miner::Dataset held = miner.hostCopy();
        return {held.full ? held.full->epoch_number : -1, held.light ? held.light->epoch_number : -1};
    }
    static bool jobLockFree(Miner& miner)
    {
        std::unique_lock<std::mutex> lock(miner.m_jobMutex, std::try_to_lock);
        return lock.owns_lock();
    }
};

} // namespace Ethash

using namespace std::chrono_literals;
using Ethash::Miner;
using Ethash::MinerTestAccess;
using Ethash::ProcessorHashing;

namespace {

// Dataset items of every epoch in this executable: a DAG is built in moments.
constexpr int kItems = 1021;

struct SmallDatasets : testing::Environment
{
    void SetUp() override { ethash_set_dataset_items_for_tests(kItems); }
    void TearDown() override { ethash_set_dataset_items_for_tests(0); }
};
testing::Environment* const smallDatasets = testing::AddGlobalTestEnvironment(new SmallDatasets);

const std::string Header = "a1b2c3d4e5f60718293a4b5c6d7e8f90112233445566778899aabbccddeeff00";
const std::string EasyTarget = "3fffffffffffffff" + std::string(48, 'f');
constexpr uint64_t EasyHead = 0x3fffffffffffffffull;

JobMap jobMap(const std::string& header = Header, int epoch = 0)
{
    const ethash_hash256 seed = ethash_epoch_seed(epoch);
    return {{"header_hash", header}, {"seed_hash", toHex(seed.bytes, 32)}, {"target", EasyTarget}};
}

uint64_t nonceOf(const ShareMap& share)
{
    return std::stoull(share.at("nonce"), nullptr, 16);
}

// The light hash of the small dataset agrees with the share, which is below the boundary.
void expectValidShare(const ShareMap& share)
{
    // Held for the whole run: the cache keeps no context nobody holds.
    static const auto light = ethash_cached_epoch_context(0);
    ASSERT_EQ(light->full_dataset_num_items, kItems);
    ethash_hash256 header;
    podFromHex(share.at("header_hash"), header);
    const ethash_result result = ethash_hash_light(*light, header, nonceOf(share));
    EXPECT_EQ(share.at("mix_hash"), toHex(result.mix_hash.bytes, 32)) << share.at("nonce");
    const uint64_t head = Miner::hashHead(result.final_hash);
    EXPECT_LT(head, EasyHead);
    EXPECT_EQ(share.at("diff"), std::to_string(UINT64_MAX / head));
}

// Up to 64 shares spread over the list (the processor finds thousands a second at this boundary).
void expectValidShares(const std::vector<ShareMap>& shares)
{
    const size_t stride = std::max<size_t>(1, shares.size() / 64);
    for (size_t i = 0; i < shares.size(); i += stride) {
        expectValidShare(shares[i]);
    }
}

struct Shares : ShareSink
{
    // Shares of the header whose nonce lies in [from, from + span).
    size_t count(const std::string& header, uint64_t from, uint64_t span) const
    {
        size_t n = 0;
        for (const auto& share : shares()) {
            n += share.at("header_hash") == header && nonceOf(share) - from < span;
        }
        return n;
    }
};

// The miners' processor workers hash with the dataset they are given, counting what they compute.
struct Hashing
{
    explicit Hashing(ProcessorHashing hashing) { Miner::setProcessorHashing(hashing); }
    ~Hashing()
    {
        Miner::setProcessorHashing(ProcessorHashing::Full);
        ethash_epoch_progress_set(0, 0);
    }
};

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

const std::string DagLines = "Building DAG on GPU...\nCopy DAG from GPU to host memory...\nDone.\n";

// ---- OpenCL on PoCL ----

class EthashOpenCLMiner : public testing::Test
{
protected:
    void SetUp() override
    {
        index = selection.processorIndex();
        if (index < 0) {
            GTEST_SKIP() << "no processor OpenCL device";
        }
        Miner::setOpenCLWorkSizeForTests(WorkSize);
    }
    void TearDown() override { Miner::setOpenCLWorkSizeForTests(0); }

    static constexpr uint64_t WorkSize = 4 * 192;
    OpenCLTestSelection selection;
    long index = -1;
};

TEST_F(EthashOpenCLMiner, DeviceDagReleasesWaitingProcessorWorkersAndNewJobsKeepIt)
{
    const Hashing hashing(ProcessorHashing::Full);
    const size_t objects = OpenCLObjects::live();
    Shares shares;
    {
        Miner miner(shares.callback(), nullptr);
        testing::internal::CaptureStdout();
        miner.start(1, {static_cast<unsigned long>(index)});
        miner.setJobTemplate(jobMap());
        const uint64_t half = UINT64_MAX / 2;
        // The device mines from 0, the processor worker from half the nonce space.
        EXPECT_TRUE(eventually(
            [&] { return shares.count(Header, 0, 1u << 20) >= 3 && shares.count(Header, half, 1u << 20) >= 3; }));
        EXPECT_EQ(miner.status(), "running");
        EXPECT_EQ(miner.workerStatuses(), std::vector<std::string>{"running"});
        EXPECT_TRUE(eventually([&] { return miner.hashrates().at(0) > 0; }));

        // Same epoch: nonces start over, the DAG stays.
        const std::string next = std::string(62, '5') + "01";
        miner.setJobTemplate(jobMap(next));
        EXPECT_TRUE(eventually([&] { return shares.count(next, 0, 1u << 20) >= 2; }));
        miner.stop();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(occurrences(out, DagLines), 1u) << out;
        EXPECT_EQ(occurrences(out, "Building DAG"), 1u) << out;
    }
    // The processor hashed with the device's items only: it computed none of its own.
    EXPECT_EQ(ethash_epoch_progress_get(0), kItems);
    expectValidShares(shares.shares());
    EXPECT_EQ(OpenCLObjects::live(), objects);
    // A run may search part of the one before it again; a hit found twice goes out once.
    std::set<std::pair<std::string, uint64_t>> sent;
    for (const auto& share : shares.shares()) {
        EXPECT_TRUE(sent.emplace(share.at("header_hash"), nonceOf(share)).second) << share.at("nonce");
    }
}

// Without room for a new epoch's DAG in host memory the device keeps it alone: its hits and the
// processor workers' hashes come from that epoch's light cache, none from the last epoch's copy.
TEST_F(EthashOpenCLMiner, DeviceDagWithoutHostRoomIsCheckedFromTheLightCache)
{
    const Hashing hashing(ProcessorHashing::Full);
    EngineLogCapture log;
    Shares shares;
    Miner miner(shares.callback(), log.logger());
    testing::internal::CaptureStdout();
    miner.start(1, {static_cast<unsigned long>(index)});
    miner.setJobTemplate(jobMap());
    const uint64_t half = UINT64_MAX / 2;
    EXPECT_TRUE(eventually([&] { return shares.count(Header, 0, 1u << 20) >= 1; })) << "epoch 0 copied to the host";

    const FakeSystemFiles files(FakeSystemFiles::Files{{"proc/meminfo", "MemAvailable: 1024 kB\n"}});
    const MemoryRoomOverride room(files.source());
    const std::string next = std::string(62, '7') + "01";
    const ethash_hash256 seed = ethash_epoch_seed(1);
    // Once the device mines the new job, a hit of its planted on each of three runs: every one is
    // a share when checked with epoch 1's light cache, one in four when with epoch 0's dataset.
    const auto nextLight = ethash_cached_epoch_context(1);
    ethash_hash256 nextHeader;
    podFromHex(next, nextHeader);
    std::mutex plantedMutex;
    bool planting = false;
    std::vector<uint64_t> planted;
    Miner::setOpenCLHitsHookForTests([&](uint64_t start) {
        std::lock_guard<std::mutex> lock(plantedMutex);
        if (!planting || planted.size() >= 3) {
            return std::vector<uint32_t>();
        }
        uint32_t gid = 0;
        while (Miner::hashHead(ethash_hash_light(*nextLight, nextHeader, start + gid).final_hash) >= EasyHead) {
            ++gid;
        }
        planted.push_back(start + gid);
        return std::vector<uint32_t>{gid};
    });
    miner.setJobTemplate({{"header_hash", next}, {"seed_hash", toHex(seed.bytes, 32)}, {"target", EasyTarget}});
    // What the host holds once the device's DAG found no room there: the new epoch's light cache
    // alone, and once the processor mines it too, no full dataset of the last epoch nor its room.
    // Read while the miner runs and checked after it: failures would go to the captured output.
    const bool refused = eventually([&] { return log.count(spdlog::level::warn, "not copied to host memory") == 1; });
    const std::pair<int, int> heldAtRefusal = MinerTestAccess::hostEpochs(miner);
    {
        std::lock_guard<std::mutex> lock(plantedMutex);
        planting = true;
    }
    const auto plantedHandedOn = [&] {
        std::lock_guard<std::mutex> lock(plantedMutex);
        size_t found = 0;
        for (const uint64_t nonce : planted) {
            found += shares.count(next, nonce, 1) > 0;
        }
        return planted.size() == 3 && found == 3;
    };
    const bool processorMined = eventually([&] { return shares.count(next, half, 1u << 20) >= 3; });
    // The processor hashes the new epoch: it let go of its copy of the last one.
    const bool lastFullHeld = ethash_held_epoch_context_full(0) != nullptr;
    const uint64_t claimedThen = MemoryRoom::claimed();
    const bool hitsHandedOn = eventually(plantedHandedOn);
    const bool deviceMined = eventually([&] { return shares.count(next, 0, 1u << 20) >= 3; });
    miner.stop();
    Miner::setOpenCLHitsHookForTests(nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(refused);
    EXPECT_EQ(heldAtRefusal, std::make_pair(-1, 1));
    EXPECT_FALSE(lastFullHeld);
    EXPECT_EQ(claimedThen, 0u);
    EXPECT_TRUE(processorMined);
    EXPECT_TRUE(hitsHandedOn) << "a device hit of the new epoch was lost";
    EXPECT_TRUE(deviceMined);
    EXPECT_EQ(occurrences(out, "Copy DAG from GPU to host memory"), 1u) << out;
    EXPECT_EQ(
        log.count(spdlog::level::warn,
                  "Ethash DAG of epoch 1 not copied to host memory: needs 1049 MiB, has 1 MiB (available memory)"),
        1u);
    EXPECT_EQ(log.count(spdlog::level::warn, "Ethash dataset of epoch 1 not allocated, hashing from the light cache"),
              1u);
    EXPECT_EQ(ethash_epoch_progress_get(1), 0);

    const auto light = ethash_cached_epoch_context(1);
    for (const auto& share : shares.shares()) {
        if (share.at("header_hash") != next) {
            continue;
        }
        ethash_hash256 header;
        podFromHex(next, header);
        const ethash_result result = ethash_hash_light(*light, header, nonceOf(share));
        // A planted hit brings no mix of the device's.
        if (std::find(planted.begin(), planted.end(), nonceOf(share)) == planted.end()) {
            EXPECT_EQ(share.at("mix_hash"), toHex(result.mix_hash.bytes, 32)) << share.at("nonce");
        }
        EXPECT_LT(Miner::hashHead(result.final_hash), EasyHead) << share.at("nonce");
    }
}

TEST_F(EthashOpenCLMiner, RestartsMakeOneContextPerDeviceAndBadPositionsStartNothing)
{
    const size_t objects = OpenCLObjects::live();
    Miner miner([](ShareMap&&) {}, nullptr);
    const auto listed = static_cast<unsigned long>(selection.devices().size());
    try {
        miner.start(1, {listed});
        ADD_FAILURE() << "started";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Wrong gpuIndex for OpenCL: " + std::to_string(listed));
    }
    EXPECT_FALSE(miner.isRunning());
    EXPECT_EQ(OpenCLObjects::live(), objects);

    size_t running = 0;
    for (int round = 0; round < 2; ++round) {
        miner.start(0, {static_cast<unsigned long>(index)});
        // Graphics only: the status speaks for processor workers, the device has its own.
        EXPECT_EQ(miner.status(), "stopped");
        EXPECT_EQ(miner.workerStatuses().size(), 1u);
        if (round == 0) {
            running = OpenCLObjects::live(OpenCLObjectKind::Context);
        } else {
            EXPECT_EQ(OpenCLObjects::live(OpenCLObjectKind::Context), running);
        }
        miner.stop();
        EXPECT_EQ(OpenCLObjects::live(), objects);
    }
}

TEST_F(EthashOpenCLMiner, SharesFromTheDeviceAloneAreAcceptedByThePool)
{
    // The pool checks with the light cache, the miner with the device's DAG.
    const Hashing hashing(ProcessorHashing::Full);
    ClientMining<FakeEthashPool> m(6);
    auto& pool = m.pool;
    pool.setJob(FakeEthashPool::makeJob("job-a"));
    testing::internal::CaptureStdout();
    m.start(0, {static_cast<unsigned long>(index)});
    EXPECT_TRUE(pool.waitForAccepted(4));
    m.client->stop();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(pool.rejections().empty()) << pool.rejections().front();
    for (const auto& share : pool.acceptedShares()) {
        EXPECT_LT(share.nonce, UINT64_MAX / 2) << "only the device mines";
    }
}

// The device's rate is the nonces its runs search per second, each run a whole global work size
// of them, not its count of work groups.
TEST_F(EthashOpenCLMiner, DeviceRateIsTheNoncesItsRunsSearch)
{
    const Hashing hashing(ProcessorHashing::Full);
    std::mutex lock;
    std::vector<std::pair<std::chrono::steady_clock::time_point, uint64_t>> runs; // start of each run
    Miner::setOpenCLHitsHookForTests([&](uint64_t start) {
        const std::lock_guard<std::mutex> hold(lock);
        runs.emplace_back(std::chrono::steady_clock::now(), start);
        return std::vector<uint32_t>();
    });
    Shares shares;
    Miner miner(shares.callback(), nullptr);
    testing::internal::CaptureStdout();
    miner.start(0, {static_cast<unsigned long>(index)});
    miner.setJobTemplate(jobMap());
    const auto counted = [&] {
        const std::lock_guard<std::mutex> hold(lock);
        return runs.size();
    };
    EXPECT_TRUE(eventually([&] { return counted() >= 40 && miner.hashrates().at(0) > 0; }));
    const float rate = miner.hashrates().at(0);
    decltype(runs) seen;
    {
        const std::lock_guard<std::mutex> hold(lock);
        seen = runs;
    }
    miner.stop();
    Miner::setOpenCLHitsHookForTests(nullptr);
    testing::internal::GetCapturedStdout();
    // Consecutive runs search consecutive nonces: the work groups that ran, of the local size each
    // (a run that counted nothing leaves the start where it was).
    seen.erase(std::unique(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.second == b.second; }),
               seen.end());
    ASSERT_GE(seen.size(), 20u);
    for (size_t i = 1; i < seen.size(); ++i) {
        const uint64_t step = seen[i].second - seen[i - 1].second;
        ASSERT_TRUE(step <= WorkSize && step % EthashClContext::kWorkGroupSize == 0) << "run " << i << ": " << step;
    }
    const double seconds = std::chrono::duration<double>(seen.back().first - seen.front().first).count();
    ASSERT_GT(seconds, 0.0);
    const double searched = double(seen.back().second - seen.front().second) / seconds;
    // Both measure the same runs; the meter's window starts a run or two apart from the hook's.
    EXPECT_GT(rate, searched / 4) << "searched " << searched << " nonces a second";
    EXPECT_LT(rate, searched * 4) << "searched " << searched << " nonces a second";
}

// A new job asks the device to end its run, and neither the job lock nor the processor workers
// wait for the device meanwhile: the abort queue is held by an event the test completes last.
TEST_F(EthashOpenCLMiner, NewJobRaisesTheAbortWithoutHoldingTheWorkersBack)
{
    const Hashing hashing(ProcessorHashing::Light);
    Shares shares;
    Miner miner(shares.callback(), nullptr);
    miner.start(1, {static_cast<unsigned long>(index)});
    miner.setJobTemplate(jobMap());
    const uint64_t half = UINT64_MAX / 2;
    // A device share: its DAG is built and its abort queue open.
    ASSERT_TRUE(eventually([&] { return shares.count(Header, 0, 1u << 20) >= 1; }));

    EthashClContext& device = MinerTestAccess::openclContext(miner, 0);
    cl_int status = CL_SUCCESS;
    cl_event gate = clCreateUserEvent(device.context.get(), &status);
    ASSERT_EQ(status, CL_SUCCESS);
    {
        std::lock_guard<std::mutex> lock(device.abortMutex);
        ASSERT_EQ(clEnqueueMarkerWithWaitList(device.abortQueue.get(), 1, &gate, nullptr), CL_SUCCESS);
    }
    const uint64_t raised = device.abortsRaised.load();

    const std::string next = std::string(62, '6') + "02";
    auto setting = std::async(std::launch::async, [&] { miner.setJobTemplate(jobMap(next)); });
    // The abort is queued behind the gate: the new job is in place without waiting for the device.
    EXPECT_TRUE(eventually([&] { return setting.wait_for(0s) == std::future_status::ready; }, 5s))
        << "the new job waits for the device's queue";
    EXPECT_GT(device.abortsRaised.load(), raised) << "the new job left the device's run going";
    // The workers take the job lock only for moments.
    const bool lockFree = eventually([&] { return MinerTestAccess::jobLockFree(miner); }, 5s);
    EXPECT_TRUE(lockFree) << "the job lock is held while the device's queue is busy";
    if (lockFree) {
        EXPECT_TRUE(eventually([&] { return shares.count(next, half, 1u << 20) >= 1; }))
            << "the processor worker did not get the new job";
    }

    clSetUserEventStatus(gate, CL_COMPLETE);
    setting.wait();
    clReleaseEvent(gate);
    miner.stop();
    expectValidShares(shares.shares());
}

// A device that reports a work item whose hash misses the target: the processor's hash refuses it.
TEST_F(EthashOpenCLMiner, HitsTheProcessorRefusesAreNotHandedOn)
{
    const Hashing hashing(ProcessorHashing::Light);
    const auto light = ethash_cached_epoch_context(0);
    ethash_hash256 header;
    podFromHex(Header, header);
    std::mutex mutex;
    std::vector<uint64_t> planted;
    Miner::setOpenCLHitsHookForTests([&](uint64_t start) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!planted.empty()) {
            return std::vector<uint32_t>();
        }
        uint32_t gid = 0;
        while (Miner::hashHead(ethash_hash_light(*light, header, start + gid).final_hash) < EasyHead) {
            ++gid;
        }
        planted.push_back(start + gid);
        return std::vector<uint32_t>{gid};
    });
    Shares shares;
    Miner miner(shares.callback(), nullptr);
    testing::internal::CaptureStdout();
    miner.start(0, {static_cast<unsigned long>(index)});
    miner.setJobTemplate(jobMap());
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !planted.empty() && shares.count(Header, 0, UINT64_MAX / 2) >= 3;
    }));
    miner.stop();
    testing::internal::GetCapturedStdout();
    Miner::setOpenCLHitsHookForTests(nullptr);
    ASSERT_EQ(planted.size(), 1u);
    for (const auto& share : shares.shares()) {
        EXPECT_NE(nonceOf(share), planted[0]) << "a hit the processor refused was handed on";
    }
    expectValidShares(shares.shares());
}

// Every hit the processor confirms leaves, however many a run reports: hits planted beside the
// device's own on each run are counted against the shares handed on. The run checked last may be
// cut off by the stop.
TEST_F(EthashOpenCLMiner, EveryConfirmedDeviceHitIsHandedOn)
{
    const Hashing hashing(ProcessorHashing::Light);
    const auto light = ethash_cached_epoch_context(0);
    ethash_hash256 header;
    podFromHex(Header, header);
    std::mutex mutex;
    std::vector<std::vector<uint64_t>> planted;
    Miner::setOpenCLHitsHookForTests([&](uint64_t start) {
        std::vector<uint32_t> gids;
        for (uint32_t gid = 1u << 16; gids.size() < 3; ++gid) {
            if (Miner::hashHead(ethash_hash_light(*light, header, start + gid).final_hash) < EasyHead) {
                gids.push_back(gid);
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        planted.emplace_back();
        for (uint32_t gid : gids) {
            planted.back().push_back(start + gid);
        }
        return gids;
    });
    Shares shares;
    Miner miner(shares.callback(), nullptr);
    testing::internal::CaptureStdout();
    miner.start(0, {static_cast<unsigned long>(index)});
    miner.setJobTemplate(jobMap());
    EXPECT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return planted.size() >= 4;
    }));
    miner.stop();
    testing::internal::GetCapturedStdout();
    Miner::setOpenCLHitsHookForTests(nullptr);
    std::set<uint64_t> sent;
    for (const auto& share : shares.shares()) {
        sent.insert(nonceOf(share));
    }
    ASSERT_GE(planted.size(), 2u);
    for (size_t run = 0; run + 1 < planted.size(); ++run) {
        for (uint64_t nonce : planted[run]) {
            EXPECT_EQ(sent.count(nonce), 1u) << "run " << run << ": hit " << nonce << " was dropped";
        }
    }
}

// ---- CUDA through the recording runtime ----

// The device's kernels played on the processor: DAG nodes from the light cache, and a search
// that hashes the first nonces of each launch.
class EthashCudaMiner : public testing::Test
{
protected:
    struct LoadedLoader : CudaLibraryLoader
    {
        LoadedLoader()
            : CudaLibraryLoader("/nonexistent/libcuda.so", "/nonexistent/libnvrtc.so")
        {
            loaded = true;
        }
    };

    void SetUp() override
    {
        fake.properties.name = "Fake";
        fake.properties.totalGlobalMem = 4ull << 30;
        fake.loader = &loader;
        fake.onLaunch = [this](const CudaLaunch& launch) {
            if (launch.kernel == CudaKernel::EthashDagItem) {
                if (dagGate) {
                    dagGate();
                }
                writeNodes(launch);
            } else {
                search(launch);
            }
        };
    }

    template <typename T> T symbol(EthashSymbol name)
    {
        T value{};
        std::memcpy(&value, fake.symbols[name].data(), sizeof(value));
        return value;
    }

    void writeNodes(const CudaLaunch& launch)
    {
        std::vector<uint8_t>& dag = fake.bytesOf(symbol<void*>(EthashSymbol::Dag));
        const uint32_t nodes = 2 * symbol<uint32_t>(EthashSymbol::DagSize);
        for (uint32_t t = 0; t < launch.grid * launch.block; ++t) {
            const uint32_t node = launch.startNonce + t;
            if (node >= nodes || size_t(node + 1) * 64 > dag.size()) {
                break;
            }
            const ethash_hash1024 item = ethash_dataset_item(*light, node / 2);
            std::memcpy(&dag[size_t(node) * 64], item.halves[node % 2].bytes, 64);
        }
    }

    void search(const CudaLaunch& launch)
    {
        auto* results = reinterpret_cast<search_results*>(launch.buffers[0]);
        if (searchResults) {
            searchResults(launch.target, *results);
        } else {
            const ethash_hash256 header = symbol<ethash_hash256>(EthashSymbol::Header);
            const uint64_t target = symbol<uint64_t>(EthashSymbol::Target);
            for (uint32_t gid = 0; gid < 4; ++gid) {
                const ethash_result r = ethash_hash_light(*light, header, launch.target + gid);
                const uint64_t head = Miner::hashHead(r.final_hash);
                if (head <= target && results->count < search_results::kSlots) {
                    ethash_search_hit& hit = results->result[results->count++];
                    hit.gid = gid;
                    std::memcpy(hit.mix, r.mix_hash.bytes, 32);
                    hit.head = head;
                }
            }
        }
        // Rounds at a pace the recorded calls can keep up with.
        std::this_thread::sleep_for(1ms);
    }

    std::shared_ptr<ethash_epoch_context> light = ethash_cached_epoch_context(0);
    FakeCudaRuntime fake;
    LoadedLoader loader;
    std::function<void()> dagGate;
    std::function<void(uint64_t start, search_results& results)> searchResults;
};

TEST_F(EthashCudaMiner, DeviceDagReleasesWaitingProcessorWorkers)
{
    const Hashing hashing(ProcessorHashing::Full);
    Shares shares;
    {
        Miner miner(shares.callback(), nullptr);
        testing::internal::CaptureStdout();
        miner.start(1, {0});
        miner.setJobTemplate(jobMap());
        const uint64_t half = UINT64_MAX / 2;
        EXPECT_TRUE(eventually(
            [&] { return shares.count(Header, 0, 1u << 30) >= 3 && shares.count(Header, half, 1u << 20) >= 3; }));
        EXPECT_EQ(miner.status(), "running");
        EXPECT_EQ(miner.workerStatuses(), std::vector<std::string>{"running"});
        miner.stop();
        EXPECT_EQ(occurrences(testing::internal::GetCapturedStdout(), DagLines), 1u);
    }
    EXPECT_EQ(ethash_epoch_progress_get(0), kItems);
    expectValidShares(shares.shares());
    const auto copies = fake.callsNamed("memcpyToHost");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].bytes, uint64_t(kItems) * 128);
}

TEST_F(EthashCudaMiner, FailedDeviceBuildLeavesTheProcessorBuildingItsOwnDataset)
{
    const Hashing hashing(ProcessorHashing::Light);
    const struct
    {
        const char* failing;
        uint64_t memory;
        std::string status;
        int major = 7; // the build has machine code for 7.5 and newer
    } cases[] = {
        {"", 1000,
         "ERROR: CUDA device Fake has insufficient GPU memory. 1000 bytes of memory found < 130688 bytes of memory "
         "required"},
        {"malloc", 4ull << 30, "ERROR: CUDA error in func init at line 319 fake error 2"},
        {"memcpyToHost", 4ull << 30, "ERROR: CUDA error in func cudaWorker at line 408 fake error 2"},
        {"", 4ull << 30, "ERROR: architecture not supported (not compiled for the gpu architecture for cuda id: 0", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        fake.failures.clear();
        if (*c.failing) {
            fake.failures[c.failing] = 2;
        }
        fake.properties.totalGlobalMem = c.memory;
        fake.properties.major = c.major;
        Shares shares;
        Miner miner(shares.callback(), nullptr);
        testing::internal::CaptureStdout();
        miner.start(2, {0});
        miner.setJobTemplate(jobMap());
        EXPECT_TRUE(eventually([&] { return miner.workerStatuses() == std::vector<std::string>{c.status}; }))
            << miner.workerStatuses().at(0);
        EXPECT_TRUE(eventually([&] { return shares.shares().size() >= 4; }));
        EXPECT_EQ(miner.status(), "warming up (0.0%)");
        miner.stop();
        testing::internal::GetCapturedStdout();
        for (const auto& share : shares.shares()) {
            EXPECT_GE(nonceOf(share), UINT64_MAX / 3) << "the failed device sent a share";
        }
        expectValidShares(shares.shares());
    }
}

TEST_F(EthashCudaMiner, StopWhileProcessorWorkersWaitForTheDeviceDag)
{
    const Hashing hashing(ProcessorHashing::Light);
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<bool> building{false};
    dagGate = [&] {
        building = true;
        gate.wait_for(10s);
    };
    Shares shares;
    Miner miner(shares.callback(), nullptr);
    testing::internal::CaptureStdout();
    miner.start(2, {0});
    miner.setJobTemplate(jobMap());
    ASSERT_TRUE(eventually([&] { return building.load(); }));
    EXPECT_EQ(miner.status(), "waiting for GPU DAG build");

    auto stopping = std::async(std::launch::async, [&] { miner.stop(); });
    // The device's build cannot be cut short; stop ends once it is over.
    EXPECT_EQ(stopping.wait_for(100ms), std::future_status::timeout);
    open.set_value();
    EXPECT_EQ(stopping.wait_for(EngineTest::waitLimit(10s)), std::future_status::ready);
    EXPECT_FALSE(miner.isRunning());
    EXPECT_TRUE(shares.shares().empty());
    EXPECT_EQ(miner.status(), "stopped");

    // Started again on a new epoch, the processor workers wait for the device's DAG once more.
    std::promise<void> reopen;
    std::shared_future<void> nextGate = reopen.get_future().share();
    building = false;
    dagGate = [&] {
        building = true;
        nextGate.wait_for(10s);
    };
    miner.start(2, {0});
    miner.setJobTemplate(jobMap(Header, 1));
    ASSERT_TRUE(eventually([&] { return building.load(); }));
    EXPECT_EQ(miner.status(), "waiting for GPU DAG build");
    reopen.set_value();
    miner.stop();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(miner.status(), "stopped");
}

TEST_F(EthashCudaMiner, RoundsCoverConsecutiveNoncesAndKeepFourResults)
{
    const Hashing hashing(ProcessorHashing::Light);
    // Seven hits on each stream's first launch, of which the device stored four: three the
    // processor confirms, one it does not. The same offsets pass or fail on both streams, so hits
    // re-checked at the other stream's start come out as the first stream's shares.
    constexpr uint64_t LaunchNonces = 1048576;
    ethash_hash256 header;
    podFromHex(Header, header);
    const auto passes = [&](uint64_t nonce) {
        return Miner::hashHead(ethash_hash_light(*light, header, nonce).final_hash) < EasyHead;
    };
    std::vector<uint32_t> pass;
    std::vector<uint32_t> fail;
    for (uint32_t gid = 10; pass.size() < 3 || fail.empty(); ++gid) {
        const bool first = passes(gid);
        if (first == passes(LaunchNonces + gid)) {
            (first ? pass : fail).push_back(gid);
        }
    }
    const uint32_t stored[search_results::kSlots] = {pass[0], fail[0], pass[1], pass[2]};
    searchResults = [&stored](uint64_t start, search_results& results) {
        if (start != 0 && start != LaunchNonces) {
            return;
        }
        results.count = 7;
        for (uint32_t r = 0; r < search_results::kSlots; ++r) {
            results.result[r].gid = stored[r];
            for (int k = 0; k < 8; ++k) {
                results.result[r].mix[k] = 0x01010101u * (r + 1);
            }
            results.result[r].head = 1;
        }
    };
    Shares shares;
    Miner miner(shares.callback(), nullptr);
    testing::internal::CaptureStdout();
    miner.start(0, {0});
    miner.setJobTemplate(jobMap());
    ASSERT_TRUE(eventually([&] { return fake.launches().size() >= 8; }));
    EXPECT_TRUE(eventually([&] { return miner.hashrates().at(0) > 0; }));
    miner.stop();
    testing::internal::GetCapturedStdout();
    // The worker gave back what it held on the device.
    EXPECT_EQ(fake.liveAllocations(), 0u);
    EXPECT_EQ(fake.liveHostBlocks(), 0u);
    EXPECT_EQ(fake.liveStreams(), 0u);
    EXPECT_EQ(fake.strayFrees(), 0u);

    // Only what the processor's hash confirms leaves, at its stream's nonce, with the processor's
    // difficulty.
    const auto all = shares.shares();
    ASSERT_EQ(all.size(), 6u);
    const uint32_t slots[3] = {0, 2, 3};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint64_t nonce = (i / 3) * LaunchNonces + pass[i % 3];
        EXPECT_EQ(nonceOf(all[i]), nonce) << i;
        const uint64_t head = Miner::hashHead(ethash_hash_light(*light, header, nonce).final_hash);
        EXPECT_EQ(all[i].at("diff"), std::to_string(UINT64_MAX / head));
        std::string mix;
        for (int k = 0; k < 32; ++k) {
            mix += "0" + std::to_string(slots[i % 3] + 1);
        }
        EXPECT_EQ(all[i].at("mix_hash"), mix) << "the mix as the device stored it";
    }
    std::vector<uint64_t> starts;
    for (const CudaLaunch& launch : fake.launches()) {
        if (launch.kernel == CudaKernel::EthashSearch) {
            EXPECT_EQ(launch.grid, 8192u);
            EXPECT_EQ(launch.block, 128u);
            EXPECT_EQ(launch.part, 8);
            starts.push_back(launch.target);
        }
    }
    ASSERT_GE(starts.size(), 4u);
    for (size_t i = 0; i < starts.size(); ++i) {
        EXPECT_EQ(starts[i], i * LaunchNonces) << i;
    }
}

} // namespace
