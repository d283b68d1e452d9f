#include "Eventually.h"
#include "FakeCudaRuntime.h"
#include "HashRateCalculator.h"
#include "ShareSink.h"
#include "gpu/cuda/CudaArchitectures.h"
#include "gpu/cuda/CudaLibraryLoader.h"
#include "hash/equihash/EquihashSolver.h"
#include "hex.h"
#include "miner/Equihash/EquihashMiner.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <thread>

namespace Equihash {

struct MinerTestAccess
{
    static std::vector<uint32_t> nonceStarts(Miner& miner)
    {
        std::lock_guard<std::mutex> lock(miner.m_stateMutex);
        return miner.m_nonceStarts;
    }
    // Runs the worker loop over a given solver on this thread until the solver stops the miner.
    static void mine(Miner& miner, EquihashSolver& solver, uint32_t nonceStart, HashRateCalculator& meter)
    {
        miner.m_running.store(true);
        miner.mine(solver, nonceStart, meter);
    }
    static void halt(Miner& miner) { miner.m_running.store(false); }
    // The same loop as a graphics worker runs it: counter behind the extra nonce, a status text.
    static void mineGraphics(Miner& miner, EquihashSolver& solver, uint32_t nonceStart, HashRateCalculator& meter,
                             std::string& status)
    {
        miner.m_running.store(true);
        miner.mine(solver, nonceStart, meter, Miner::WorkerKind{true, nullptr, &status});
    }
    static void cudaWorker(Miner& miner, int device, std::string& status, HashRateCalculator& meter)
    {
        miner.cudaWorker(device, 0, status, meter);
    }
    static void run(Miner& miner, bool running) { miner.m_running.store(running); }
    // A status text as workers write it, under the lock of the published view.
    static std::string read(Miner& miner, const std::string& status) { return miner.workerStatus(status); }
};

} // namespace Equihash

namespace {

using namespace Equihash;

const std::string Target8192 = "0007ffffffffffff" + std::string(48, '0');

std::string target(const std::string& first16)
{
    return first16 + std::string(48, 'f');
}

JobMap fullJob(const std::string& id)
{
    return {{"job_id", id},
            {"version", "04000000"},
            {"prev_hash", std::string(64, 'A')},
            {"hash_merkle", std::string(64, 'b')},
            {"hash_reserved", std::string(64, 'c')},
            {"time", "11223344"},
            {"bits", "55667788"}};
}

uint64_t hashWord(const uint8_t* block)
{
    uint8_t first[32];
    uint8_t hash[32];
    SHA256(block, kBlockSize, first);
    SHA256(first, sizeof(first), hash);
    uint64_t v;
    std::memcpy(&v, hash + 24, sizeof(v));
    return v;
}

// A solver that answers a script: `solutions` per run, solution `rejected` refused, and a hook
// after every run (with the run's nonce).
class ScriptedSolver : public EquihashSolver
{
public:
    void prepare(const uint8_t* header) override { prepared.emplace_back(header, header + kHeaderSize); }
    uint32_t solve(const uint8_t* header, uint32_t nonce) override
    {
        uint32_t inHeader;
        std::memcpy(&inHeader, header + kNonceOffset, sizeof(inHeader));
        EXPECT_EQ(inHeader, nonce);
        nonces.push_back(nonce);
        afterRun(nonce);
        return solutions;
    }
    bool getSolution(uint8_t* block, uint32_t n) override
    {
        std::memset(block + kSolutionOffset, static_cast<int>(n + 1), kSolutionSize);
        return n != rejected;
    }

    uint32_t solutions = 3;
    uint32_t rejected = 1;
    std::function<void(uint32_t)> afterRun;
    std::vector<std::vector<uint8_t>> prepared;
    std::vector<uint32_t> nonces;
};

} // namespace

TEST(EquihashMiner, TargetWordAndDifficulty)
{
    ShareSink sink;
    Miner miner(sink.callback(), nullptr);
    EXPECT_EQ(miner.difficulty(), UINT64_MAX) << "no target yet";

    miner.setTarget({{"target", Target8192}});
    EXPECT_EQ(miner.difficulty(), 8192u);
    miner.setTarget({{"target", "0000000100000000" + std::string(48, '0')}});
    EXPECT_EQ(miner.difficulty(), 4294967295u);

    struct Refused
    {
        std::string text;
        const char* message;
    };
    for (const auto& c :
         {Refused{std::string(63, 'f'), "Invalid target size\n"},
          Refused{std::string(65, 'f'), "Invalid target size\n"}, Refused{std::string(64, '0'), "Invalid target\n"}}) {
        testing::internal::CaptureStderr();
        miner.setTarget({{"target", c.text}});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.text.size();
        EXPECT_EQ(miner.difficulty(), 4294967295u) << "the old target stays";
    }
    EXPECT_THROW(miner.setTarget({{"target", "zz" + std::string(62, '0')}}), std::runtime_error);
    EXPECT_THROW(miner.setTarget({{"other", Target8192}}), std::out_of_range);
    EXPECT_EQ(miner.difficulty(), 4294967295u);
}

TEST(EquihashMiner, TemplatesMergeIntoNewJobs)
{
    ShareSink sink;
    Miner miner(sink.callback(), nullptr);
    miner.setTarget({{"target", Target8192}});

    miner.setJobTemplate({{"extra_nonce", "0A0B0C0D"}});
    auto first = miner.currentJob();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->jobId, "");
    EXPECT_EQ(first->extraNonceSize, 4u);
    EXPECT_EQ(first->minerNonceSize, 28u);
    EXPECT_EQ(first->target, 0x0007FFFFFFFFFFFFu) << "a target set before any job carries over";
    std::array<uint8_t, HeaderSize> expected{};
    expected[108] = 0x0a;
    expected[109] = 0x0b;
    expected[110] = 0x0c;
    expected[111] = 0x0d;
    EXPECT_EQ(first->header, expected);

    miner.setJobTemplate(fullJob("j1"));
    auto second = miner.currentJob();
    EXPECT_NE(second, first) << "a template installs a new job";
    EXPECT_EQ(second->jobId, "j1");
    EXPECT_EQ(second->extraNonceSize, 4u) << "the extra nonce stays for later jobs";
    EXPECT_EQ(toHex(second->header.data(), HeaderSize),
              "04000000" + std::string(64, 'a') + std::string(64, 'b') + std::string(64, 'c') + "11223344" + "55667788"
                  + "0a0b0c0d" + std::string(56, '0'));

    // Malformed templates are dropped whole; the current job stays.
    const JobMap bad[] = {
        {{"job_id", "x"}, {"time", "123"}}, // odd length
        {{"job_id", "x"}, {"bits", "zz000000"}}, // not hex
        {{"job_id", "x"}, {"version", "0400000000"}}, // wider than its field
        {{"job_id", "x"}, {"extra_nonce", std::string(58, '1')}}, // leaves no room for the counter
    };
    for (const auto& map : bad) {
        EXPECT_THROW(miner.setJobTemplate(map), std::runtime_error);
        EXPECT_EQ(miner.currentJob(), second);
    }
    miner.setJobTemplate({{"extra_nonce", std::string(56, '1')}, {"target", "ignored"}});
    EXPECT_EQ(miner.currentJob()->minerNonceSize, 4u);

    // A target change installs a copy with the new target.
    auto beforeTarget = miner.currentJob();
    miner.setTarget({{"target", target("00000000ffffffff")}});
    auto afterTarget = miner.currentJob();
    EXPECT_NE(afterTarget, beforeTarget);
    EXPECT_EQ(afterTarget->target, 0xFFFFFFFFu);
    EXPECT_EQ(afterTarget->header, beforeTarget->header);
    EXPECT_EQ(afterTarget->jobId, "j1");
}

TEST(EquihashMiner, FreshMinerTemplateWithoutExtraNonce)
{
    ShareSink sink;
    Miner miner(sink.callback(), nullptr);
    miner.setJobTemplate(fullJob("j1"));
    const auto job = miner.currentJob();
    EXPECT_EQ(job->extraNonceSize, 0u);
    EXPECT_EQ(job->minerNonceSize, 32u);
    EXPECT_EQ(job->target, UINT64_MAX) << "not mined until a target comes";
    for (size_t i = 108; i < 140; ++i) {
        EXPECT_EQ(job->header[i], 0) << i;
    }
}

TEST(EquihashMiner, ShareOnlyBelowTheTarget)
{
    Job job;
    job.jobId = "j7";
    job.extraNonceSize = 4;
    job.minerNonceSize = 28;
    std::vector<uint8_t> block(kBlockSize);
    for (size_t i = 0; i < 108; ++i) {
        block[i] = static_cast<uint8_t>(i * 7);
    }
    std::memcpy(block.data() + 108, "\x0a\x0b\x0c\x0d", 4);
    const uint32_t counter = 7;
    std::memcpy(block.data() + 136, &counter, 4);
    block[140] = 0xfd;
    block[141] = 0x40;
    block[142] = 0x05;
    std::memset(block.data() + kSolutionOffset, 0x5a, kSolutionSize);
    const uint64_t v = hashWord(block.data());

    ShareMap share;
    job.target = v;
    EXPECT_FALSE(makeShare(job, block.data(), share)) << "a hash word equal to the target is no share";
    job.target = v + 1;
    ASSERT_TRUE(makeShare(job, block.data(), share));
    EXPECT_EQ(share.at("job_id"), "j7");
    EXPECT_EQ(share.at("time"), toHex(block.data() + 100, 4));
    EXPECT_EQ(share.at("nonce"), std::string(48, '0') + "07000000");
    EXPECT_EQ(share.at("solution").size(), 2694u);
    EXPECT_EQ(share.at("solution").substr(0, 8), "fd40055a");
    EXPECT_EQ(share.at("diff"), std::to_string(UINT64_MAX / v));
    EXPECT_EQ(share.size(), 5u);
}

TEST(EquihashMiner, WorkerCountsSolutionsAndRestartsOnANewJob)
{
    ShareSink sink;
    Miner miner(sink.callback(), nullptr);
    miner.setJobTemplate({{"extra_nonce", "0a0b0c0d"}});
    miner.setJobTemplate(fullJob("j1"));
    miner.setTarget({{"target", std::string(64, 'f').replace(0, 1, "e")}}); // nearly every solution

    ScriptedSolver solver;
    solver.afterRun = [&](uint32_t) {
        if (solver.nonces.size() == 2) {
            miner.setTarget({{"target", target("efffffffffffffff")}});
        } else if (solver.nonces.size() == 3) {
            miner.setJobTemplate({{"job_id", "j2"}});
        } else if (solver.nonces.size() == 5) {
            MinerTestAccess::halt(miner);
        }
    };
    // The first count lands at 0 s, all others at 1 s: the rate is the count after the first.
    int calls = 0;
    HashRateCalculator meter(30, [&calls] { return calls++ == 0 ? int64_t(0) : int64_t(1000000000); });
    MinerTestAccess::mine(miner, solver, 100, meter);

    // A new target goes on with the counter (starting over would repeat the shares); a new job
    // starts over.
    EXPECT_EQ(solver.nonces, (std::vector<uint32_t>{100, 101, 102, 100, 101}));
    ASSERT_EQ(solver.prepared.size(), 2u) << "once per job";
    EXPECT_EQ(solver.prepared[0], solver.prepared[1]) << "the job id is not part of the header";
    EXPECT_EQ(meter.rate(), 9.0f) << "two counted solutions per run, the refused one not";
    // Two accepted solutions per run, whether shares or not; nearly all are shares here.
    size_t shares = sink.shares().size();
    EXPECT_LE(shares, 10u);
    EXPECT_GE(shares, 8u);
    std::set<std::string> distinct;
    for (const auto& share : sink.shares()) {
        EXPECT_EQ(share.at("nonce").substr(0, 48), std::string(48, '0'));
        distinct.insert(share.at("job_id") + share.at("nonce") + share.at("solution"));
    }
    EXPECT_EQ(distinct.size(), shares) << "no share is sent twice";
    EXPECT_EQ(sink.shares().front().at("job_id"), "j1");
    EXPECT_EQ(sink.shares().back().at("job_id"), "j2");
    EXPECT_EQ(sink.shares()[0].at("nonce").substr(48), "64000000");
    EXPECT_EQ(sink.shares()[0].at("solution").substr(0, 8), "fd400501");
    EXPECT_EQ(sink.shares()[1].at("solution").substr(0, 8), "fd400503") << "solution 1 was refused";
}

TEST(EquihashMiner, WorkerWaitsForATarget)
{
    ShareSink sink;
    Miner miner(sink.callback(), nullptr);
    miner.setJobTemplate(fullJob("j1"));
    ScriptedSolver solver;
    solver.afterRun = [&](uint32_t) { MinerTestAccess::halt(miner); };
    HashRateCalculator meter(30);
    std::thread worker([&] { MinerTestAccess::mine(miner, solver, 0, meter); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(solver.nonces.empty()) << "no target, no run";
    miner.setTarget({{"target", Target8192}});
    worker.join();
    EXPECT_EQ(solver.nonces, std::vector<uint32_t>{0});
}

TEST(EquihashMiner, StartSplitsTheNoncesAndStopClears)
{
    ShareSink sink;
    Miner miner(sink.callback(), nullptr);
    miner.setTarget({{"target", Target8192}});
    miner.start(3, {});
    EXPECT_TRUE(miner.isRunning());
    EXPECT_EQ(MinerTestAccess::nonceStarts(miner), (std::vector<uint32_t>{0, 1431655765, 2863311530}));
    EXPECT_EQ(miner.status(), "running");
    EXPECT_TRUE(miner.workerStatuses().empty());
    EXPECT_TRUE(miner.hashrates().empty());
    EXPECT_THROW(miner.start(1, {}), std::runtime_error);

    testing::internal::CaptureStderr();
    miner.stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Stopping miner...\n");
    EXPECT_FALSE(miner.isRunning());
    EXPECT_EQ(miner.status(), "stopped");
    EXPECT_EQ(miner.difficulty(), UINT64_MAX);
    EXPECT_EQ(miner.hashrate(), 0.0f);
    EXPECT_EQ(miner.currentJob(), nullptr);

    testing::internal::CaptureStderr();
    miner.stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a stopped miner says nothing";

    miner.setJobTemplate(fullJob("j2"));
    EXPECT_EQ(miner.currentJob()->target, 0x0007FFFFFFFFFFFFu) << "the target outlives a stop";
}

// Two workers on the same counters would find the same solutions: the pool takes one of each.
TEST(EquihashMiner, EveryWorkerAndDeviceKindGetsNoncesOfItsOwn)
{
    struct Row
    {
        unsigned long cpu;
        size_t cuda;
        size_t opencl;
    };
    const Row rows[] = {{3, 0, 0}, {2, 1, 1}, {0, 1, 1}, {0, 2, 3}, {1, 0, 2}, {4, 3, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.cpu) + " cpu, " + std::to_string(row.cuda) + " cuda, "
                     + std::to_string(row.opencl) + " opencl");
        const Miner::NonceSplit split = Miner::splitNonces(row.cpu, row.cuda, row.opencl);
        ASSERT_EQ(split.cpu.size(), row.cpu);
        ASSERT_EQ(split.cuda.size(), row.cuda);
        ASSERT_EQ(split.opencl.size(), row.opencl);
        const uint64_t slots = row.cpu + Miner::MaxGpuInstances * (row.cuda + row.opencl);
        EXPECT_EQ(split.step, UINT32_MAX / slots);
        // (start, width) of every worker's range, in the order the workers start.
        std::vector<std::pair<uint64_t, uint64_t>> ranges;
        for (uint32_t start : split.cpu)
            ranges.emplace_back(start, split.step);
        for (const auto* device : {&split.cuda, &split.opencl}) {
            for (uint32_t start : *device)
                ranges.emplace_back(start, uint64_t(split.step) * Miner::MaxGpuInstances);
        }
        for (size_t i = 0; i + 1 < ranges.size(); ++i)
            EXPECT_EQ(ranges[i].first + ranges[i].second, ranges[i + 1].first) << "range " << i;
        EXPECT_LE(ranges.back().first + ranges.back().second, uint64_t(UINT32_MAX) + 1);
    }
    EXPECT_EQ(Miner::splitNonces(3, 0, 0).cpu, (std::vector<uint32_t>{0, 1431655765, 2863311530}));
}

TEST(EquihashMiner, HeaderFieldsMustHaveTheirExactWidth)
{
    const std::pair<const char*, std::string> cases[] = {
        {"version", "040000"},
        {"version", "0400000000"},
        {"prev_hash", std::string(62, '1')},
        {"hash_merkle", std::string(66, '1')},
        {"time", "112233"},
        {"bits", ""},
    };
    for (const auto& [key, value] : cases) {
        ShareSink sink;
        Miner miner(sink.callback(), nullptr);
        miner.setJobTemplate(fullJob("j1"));
        JobMap bad = fullJob("j2");
        bad[key] = value;
        try {
            miner.setJobTemplate(bad);
            ADD_FAILURE() << key << " of " << value.size() / 2 << " bytes accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Invalid ") + key + " size: " + std::to_string(value.size() / 2) + " bytes");
        }
        EXPECT_EQ(miner.currentJob()->jobId, "j1") << "the current job stays";
    }
}

// Records where a graphics worker put its counter: directly behind the extra nonce.
class GraphicsScript : public EquihashSolver
{
public:
    explicit GraphicsScript(size_t counterOffset)
        : m_offset(counterOffset)
    {
    }
    void prepare(const uint8_t*) override { }
    uint32_t solve(const uint8_t* header, uint32_t nonce) override
    {
        uint32_t inHeader;
        std::memcpy(&inHeader, header + m_offset, sizeof(inHeader));
        EXPECT_EQ(inHeader, nonce);
        EXPECT_TRUE(std::all_of(header + m_offset + 4, header + kHeaderSize, [](uint8_t b) { return b == 0; }));
        nonces.push_back(nonce);
        afterRun();
        return 1;
    }
    bool getSolution(uint8_t* block, uint32_t) override
    {
        std::memset(block + kSolutionOffset, 0x5a, kSolutionSize);
        return true;
    }
    std::function<void()> afterRun;
    std::vector<uint32_t> nonces;

private:
    size_t m_offset;
};

TEST(EquihashMiner, GraphicsWorkersRefuseAnExtraNonceBeyondTheirHeaderBytes)
{
    ShareSink sink;
    Miner miner(sink.callback(), nullptr);
    miner.setTarget({{"target", std::string(64, 'f').replace(0, 1, "7")}});
    miner.setJobTemplate({{"extra_nonce", std::string(34, 'a')}}); // 17 bytes: counter at 125..128
    miner.setJobTemplate(fullJob("long"));
    GraphicsScript solver(NonceFieldOffset + 4);
    std::string status = "running";
    solver.afterRun = [&] {
        if (solver.nonces.size() == 3)
            MinerTestAccess::halt(miner);
    };
    // The worker shows the refusal, then mines the next job whose extra nonce fits.
    std::thread feeder([&] {
        while (MinerTestAccess::read(miner, status).rfind("ERROR: ", 0) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(MinerTestAccess::read(miner, status),
                  "ERROR: Extra nonce of 17 bytes leaves the graphics solver no room for its counter");
        EXPECT_TRUE(solver.nonces.empty());
        miner.setJobTemplate({{"extra_nonce", "0a0b0c0d"}});
    });
    HashRateCalculator meter(30);
    MinerTestAccess::mineGraphics(miner, solver, 7, meter, status);
    feeder.join();
    EXPECT_EQ(status, "running");
    EXPECT_EQ(solver.nonces, (std::vector<uint32_t>{7, 8, 9}));
    ASSERT_FALSE(sink.shares().empty());
    // The counter's bytes come first in the share's nonce text, then the zeros.
    EXPECT_EQ(sink.shares()[0].at("nonce"), "07000000" + std::string(48, '0'));
}

// An extra nonce that fills the header bytes a graphics solver sees, up to its counter, is mined.
TEST(EquihashMiner, GraphicsWorkersMineAnExtraNonceUpToTheirHeaderBytes)
{
    ShareSink sink;
    Miner miner(sink.callback(), nullptr);
    miner.setTarget({{"target", std::string(64, 'f').replace(0, 1, "7")}});
    miner.setJobTemplate({{"extra_nonce", "a1b2c3d4e5f60718293a4b5c6d7e8f90"}}); // 16 bytes: counter at 124..127
    miner.setJobTemplate(fullJob("full"));
    GraphicsScript solver(NonceFieldOffset + MaxGraphicsExtraNonceSize);
    std::string status = "running";
    solver.afterRun = [&] {
        if (solver.nonces.size() == 3)
            MinerTestAccess::halt(miner);
    };
    // A refused job would keep the worker waiting for another: the refusal ends the run.
    std::atomic<bool> ended{false};
    std::thread watch([&] {
        eventually([&] { return ended.load() || MinerTestAccess::read(miner, status).rfind("ERROR: ", 0) == 0; });
        MinerTestAccess::halt(miner);
    });
    HashRateCalculator meter(30);
    MinerTestAccess::mineGraphics(miner, solver, 11, meter, status);
    ended = true;
    watch.join();
    EXPECT_EQ(status, "running");
    EXPECT_EQ(solver.nonces, (std::vector<uint32_t>{11, 12, 13}));
    ASSERT_FALSE(sink.shares().empty());
    EXPECT_EQ(sink.shares()[0].at("nonce"), "0b000000" + std::string(24, '0'));
}

// A graphics solver's solutions are hashed on the processor: under a target none reaches, the
// worker counts them and sends nothing.
TEST(EquihashMiner, GraphicsSolutionsBecomeSharesOnlyBelowTheTarget)
{
    ShareSink sink;
    Miner miner(sink.callback(), nullptr);
    miner.setTarget({{"target", std::string(15, '0') + "1" + std::string(48, '0')}});
    miner.setJobTemplate({{"extra_nonce", "0a0b0c0d"}});
    miner.setJobTemplate(fullJob("hard"));
    GraphicsScript solver(NonceFieldOffset + 4);
    solver.afterRun = [&] {
        if (solver.nonces.size() == 4) {
            MinerTestAccess::halt(miner);
        }
    };
    std::string status = "running";
    int calls = 0;
    HashRateCalculator meter(30, [&calls] { return calls++ == 0 ? int64_t(0) : int64_t(1000000000); });
    MinerTestAccess::mineGraphics(miner, solver, 0, meter, status);
    EXPECT_EQ(solver.nonces.size(), 4u);
    EXPECT_TRUE(sink.shares().empty()) << "a solution above the target was handed on";
    EXPECT_EQ(meter.rate(), 3.0f) << "every solution counts, shares or not";
}

TEST(EquihashMiner, CudaWorkerPicksTheWorkAreaByComputeCapability)
{
    struct Case
    {
        int major, minor;
        bool propertiesFail;
        uint64_t workArea;
        std::string status;
        bool buildFromFive; // a build with machine code for 5.0, else this build (7.5 and newer)
    };
    const std::string refused =
        "ERROR: architecture not supported (not compiled for the gpu architecture for cuda id: 0";
    const Case cases[] = {
        {5, 0, false, 880625760, "running", true},
        {5, 2, false, 482732128, "running", true},
        {6, 1, false, 482732128, "running", true},
        {6, 1, true, 0, "ERROR: cudaGetDeviceProperties(&props, index) != cudaSuccess", true},
        {5, 0, false, 0, refused, false},
        {6, 1, false, 0, refused, false},
        {7, 5, false, 482732128, "running", false},
    };
    for (const Case& c : cases) {
        std::optional<CudaArchitectures::TestOverride> build;
        if (c.buildFromFive) {
            build.emplace(std::vector<int>{50});
        }
        FakeCudaRuntime cuda;
        cuda.properties.major = c.major;
        cuda.properties.minor = c.minor;
        if (c.propertiesFail)
            cuda.failures = {{"getDeviceProperties", 1}};
        ShareSink sink;
        Miner miner(sink.callback(), nullptr);
        std::string status = "starting";
        HashRateCalculator meter(30);
        MinerTestAccess::run(miner, true);
        // Without a job the worker polls until the miner stops.
        std::thread worker([&] { MinerTestAccess::cudaWorker(miner, 0, status, meter); });
        while (MinerTestAccess::read(miner, status) == "starting")
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        MinerTestAccess::halt(miner);
        worker.join();
        EXPECT_EQ(status, c.status) << c.major << "." << c.minor;
        const auto allocations = cuda.callsNamed("malloc");
        if (c.workArea == 0) {
            EXPECT_TRUE(allocations.empty());
        } else {
            ASSERT_EQ(allocations.size(), 1u);
            EXPECT_EQ(allocations[0].bytes, c.workArea) << c.major << "." << c.minor;
            EXPECT_EQ(cuda.callsNamed("free").size(), 1u) << "the context ends with the worker";
        }
    }
}

namespace {

// A driver marked loaded, so that the CUDA device list is read through the runtime.
struct LoadedDriver : CudaLibraryLoader
{
    LoadedDriver()
        : CudaLibraryLoader("/nonexistent/libcuda.so", "/nonexistent/libnvrtc.so")
    {
        loaded = true;
    }
};

std::string startError(Miner& miner, const std::vector<unsigned long>& indices)
{
    try {
        miner.start(0, indices);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "started";
}

} // namespace

TEST(EquihashMiner, StartWithCudaDevicesChecksTheDriverWhateverIsChosen)
{
    const std::string noDriver = "Unable to query CUDA driver version! Is an nVidia driver installed?";
    const std::string oldDriver = "Driver does not support CUDA 9.1 API! Update your nVidia driver!";
    struct Case
    {
        std::function<void(FakeCudaRuntime&)> setUp;
        std::vector<unsigned long> indices;
        std::string error;
    };
    const Case cases[] = {
        {[](FakeCudaRuntime& f) { f.failures["driverGetVersion"] = 35; }, {0}, noDriver},
        {[](FakeCudaRuntime& f) { f.driverVersion = 9000; }, {0}, oldDriver},
        // Checked whenever the machine has a CUDA device, chosen or not.
        {[](FakeCudaRuntime& f) { f.driverVersion = 9000; }, {}, oldDriver},
        // A device whose properties cannot be read is not listed, so none counts as CUDA.
        {[](FakeCudaRuntime& f) {
             f.failures["getDeviceProperties"] = 1;
             f.driverVersion = 9000;
         },
         {0},
         "Wrong gpuIndex for OpenCL: 0"},
        {[](FakeCudaRuntime& f) { f.deviceCount = 2; }, {1, 2}, "Wrong gpuIndex for OpenCL: 0"},
    };
    for (const Case& c : cases) {
        LoadedDriver driver;
        FakeCudaRuntime cuda;
        cuda.loader = &driver;
        c.setUp(cuda);
        Miner miner(nullptr, nullptr);
        EXPECT_EQ(startError(miner, c.indices), c.error);
        EXPECT_FALSE(miner.isRunning());
        EXPECT_TRUE(cuda.callsNamed("malloc").empty()) << "no worker ran";
    }

    // A driver new enough: one worker per CUDA index, its context gone with the stop.
    LoadedDriver driver;
    FakeCudaRuntime cuda;
    cuda.loader = &driver;
    cuda.deviceCount = 2;
    Miner miner(nullptr, nullptr);
    ASSERT_EQ(startError(miner, {1}), "started");
    EXPECT_EQ(miner.workerStatuses().size(), 1u);
    EXPECT_EQ(miner.hashrates().size(), 1u);
    EXPECT_TRUE(eventually([&] { return miner.workerStatuses() == std::vector<std::string>{"running"}; }));
    testing::internal::CaptureStderr();
    miner.stop();
    testing::internal::GetCapturedStderr();
    const auto works = cuda.callsNamed("getDeviceProperties");
    ASSERT_FALSE(works.empty());
    EXPECT_EQ(works.back().value, 1) << "the worker's device is the chosen one";
    EXPECT_EQ(cuda.liveAllocations(), 0u);
}
