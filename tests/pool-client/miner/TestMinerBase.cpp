// What the window reads from a miner (states, statuses, rates) answers at once while a start
// readies its devices or a stop waits for its workers.

#include "EngineLogCapture.h"
#include "Eventually.h"
#include "HashRateCalculator.h"
#include "WaitLimit.h"
#include "miner/MinerBase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A one-way gate a test opens.
class Latch
{
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool waitFor(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, EngineTest::waitLimit(limit), [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A stand-in miner: its device preparation waits for the test, its graphics workers are OpenCL
// workers that report "running" and measure one known burst of work, and its processor workers
// end only when the test lets them.
class StandInMiner : public MinerBase
{
public:
    explicit StandInMiner(std::shared_ptr<spdlog::logger> logger)
        : MinerBase([](ShareMap&&) {}, std::move(logger))
    {
    }
    ~StandInMiner() override
    {
        prepareGate.open();
        cpuEndGate.open();
        stop();
    }

    void setJobTemplate(const JobMap&) override { }

    // Changes the OpenCL unit as a family does once it measured a device.
    void changeOpenclUnit(float unit)
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_openclUnit = unit;
        publishRateUnits();
    }

    // The meters the workers measured into, once `count` of them have.
    std::vector<HashRateCalculator*> measured(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_workMutex);
        m_workChanged.wait_for(lock, EngineTest::waitLimit(std::chrono::seconds(30)),
                               [&] { return m_measured.size() >= count; });
        return m_measured;
    }

    Latch prepareEntered;
    Latch prepareGate;
    Latch cpuEndGate;

protected:
    void prepareDevices(const std::vector<unsigned long>&) override
    {
        {
            std::lock_guard<std::mutex> lock(m_workMutex);
            m_ending = false;
            m_measured.clear();
        }
        prepareEntered.open();
        prepareGate.wait();
    }

    void startWorkers(unsigned long cpuThreads, const std::vector<unsigned long>& gpuIndices) override
    {
        startCpuWorkers(cpuThreads, [this](unsigned long, HashRateCalculator& meter) {
            burst(meter);
            waitForEnd();
            cpuEndGate.wait();
        });
        startOpenCLWorkers(gpuIndices.size(), [this](size_t, std::string& status, HashRateCalculator& meter) {
            setWorkerStatus(status, "running");
            burst(meter);
            waitForEnd();
        });
    }

    void announceStop() override
    {
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_ending = true;
        m_workChanged.notify_all();
    }

    void dropJob() override { }
    float cpuRateUnit() const override { return 7.0f; }
    float openclRateUnit(size_t k) const override { return m_openclUnit + static_cast<float>(k); }

private:
    // Two counts more than a millisecond apart, so the meter holds a rate that stays.
    void burst(HashRateCalculator& meter)
    {
        const auto begun = std::chrono::steady_clock::now();
        meter.add(0);
        while (std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(3)) {
            std::this_thread::yield();
        }
        meter.add(1000);
        std::lock_guard<std::mutex> lock(m_workMutex);
        m_measured.push_back(&meter);
        m_workChanged.notify_all();
    }

    void waitForEnd()
    {
        std::unique_lock<std::mutex> lock(m_workMutex);
        m_workChanged.wait(lock, [this] { return m_ending; });
    }

    float m_openclUnit = 3.0f;
    std::mutex m_workMutex;
    std::condition_variable m_workChanged;
    bool m_ending = false;
    std::vector<HashRateCalculator*> m_measured;
};

// Everything the window's status tick reads, taken on a thread of its own; joined at the end,
// so a read that waited for the miner is reported instead of hanging the test.
struct Reading
{
    bool running = false;
    float rate = -1;
    std::vector<float> rates;
    std::string status;
    std::vector<std::string> workers;
};

class Reader
{
public:
    explicit Reader(IMiner& miner)
        : m_thread([this, &miner] {
            Reading r;
            r.running = miner.isRunning();
            r.rate = miner.hashrate();
            r.rates = miner.hashrates();
            r.status = miner.status();
            r.workers = miner.workerStatuses();
            m_done.set_value(r);
        })
    {
    }
    ~Reader() { m_thread.join(); }

    // The reading, or nothing when it did not come within the limit.
    std::optional<Reading> answer()
    {
        std::future<Reading> result = m_done.get_future();
        if (result.wait_for(EngineTest::waitLimit(std::chrono::seconds(5))) != std::future_status::ready) {
            return std::nullopt;
        }
        return result.get();
    }

private:
    std::promise<Reading> m_done;
    std::thread m_thread;
};

TEST(MinerBaseReads, AnswerWhileTheStartPreparesDevices)
{
    EngineLogCapture log;
    StandInMiner miner(log.logger());
    std::thread starter([&] { miner.start(1, {4, 5}); });
    ASSERT_TRUE(miner.prepareEntered.waitFor(std::chrono::seconds(30)));

    Reader reader(miner);
    const std::optional<Reading> answer = reader.answer();
    // Let the start go on whatever the reading found, or the test would hang on the join.
    miner.prepareGate.open();
    starter.join();
    ASSERT_TRUE(answer) << "a read waited for the device preparation";
    const Reading& during = *answer;
    EXPECT_FALSE(during.running);
    EXPECT_EQ(during.rate, 0.0f);
    EXPECT_TRUE(during.rates.empty());
    EXPECT_EQ(during.status, "stopped");
    EXPECT_TRUE(during.workers.empty());

    ASSERT_TRUE(eventually([&] { return miner.workerStatuses() == std::vector<std::string>{"running", "running"}; }));
    EXPECT_EQ(miner.status(), "running");
    EXPECT_TRUE(miner.isRunning());

    // Graphics workers alone: the processor side is not running.
    miner.cpuEndGate.open();
    miner.stop();
    miner.start(0, {4});
    ASSERT_TRUE(eventually([&] { return miner.workerStatuses() == std::vector<std::string>{"running"}; }));
    EXPECT_EQ(miner.status(), "stopped");
}

TEST(MinerBaseReads, AnswerWhileTheStopWaitsForWorkersAndShowNothingOfTheEndingRun)
{
    EngineLogCapture log;
    StandInMiner miner(log.logger());
    miner.prepareGate.open();
    miner.start(1, {4});
    ASSERT_EQ(miner.measured(2).size(), 2u);

    std::thread stopper([&] { miner.stop(); });
    // The stop has begun once the run is no longer listed as running.
    ASSERT_TRUE(eventually([&] { return !miner.isRunning(); }));
    Reader reader(miner);
    const std::optional<Reading> answer = reader.answer();
    miner.cpuEndGate.open();
    stopper.join();
    ASSERT_TRUE(answer) << "a read waited for the stop";
    const Reading& during = *answer;
    EXPECT_EQ(during.rate, 0.0f);
    EXPECT_TRUE(during.rates.empty());
    EXPECT_EQ(during.status, "stopped");
    EXPECT_TRUE(during.workers.empty());
}

TEST(MinerBaseReads, RatesCarryEachWorkersPublishedUnit)
{
    EngineLogCapture log;
    StandInMiner miner(log.logger());
    miner.prepareGate.open();
    miner.cpuEndGate.open();
    miner.start(1, {4, 5});
    // The processor worker starts first, so its meter is not always the first measured: find
    // the meters by what each reading must equal.
    const std::vector<HashRateCalculator*> meters = miner.measured(3);
    ASSERT_EQ(meters.size(), 3u);
    std::vector<float> raw;
    for (HashRateCalculator* meter : meters) {
        raw.push_back(meter->rate());
        ASSERT_GT(raw.back(), 0.0f);
    }
    const auto madeOf = [&](float value, float unit) {
        for (float r : raw) {
            if (value == r * unit) {
                return true;
            }
        }
        return false;
    };

    EXPECT_TRUE(madeOf(miner.hashrate(), 7.0f)) << miner.hashrate();
    std::vector<float> rates = miner.hashrates();
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_TRUE(madeOf(rates[0], 3.0f)) << rates[0];
    EXPECT_TRUE(madeOf(rates[1], 4.0f)) << rates[1];

    miner.changeOpenclUnit(10.0f);
    rates = miner.hashrates();
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_TRUE(madeOf(rates[0], 10.0f)) << rates[0];
    EXPECT_TRUE(madeOf(rates[1], 11.0f)) << rates[1];
    miner.stop();
    EXPECT_TRUE(miner.hashrates().empty());
    EXPECT_EQ(miner.hashrate(), 0.0f);
}

} // namespace
