#include "core/Coin.h"

#include "core/CoinPrivate.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/UserErrorText.h"

#include <chrono>
#include <cstdio>
#include <limits>

namespace Orvanta {

namespace {

constexpr int cpuSampleCount = 10; // 5 s of ticks
constexpr int gpuSampleCount = 60; // 30 s of ticks

// Engine rates are floats; whole hashes per second, never a negative or NaN cast.
quint64 wholeRate(float rate)
{
    if (!(rate > 0.0f))
        return 0;
    if (rate >= 1.8e19f)
        return std::numeric_limits<quint64>::max();
    return quint64(rate);
}

// Appends a sample and returns the average over the full window: during the first
// ticks after a start the average climbs towards the rate.
quint64 addSample(QList<quint64>& samples, quint64 rate, int window)
{
    samples << rate;
    while (samples.size() > window)
        samples.removeFirst();
    quint64 sum = 0;
    for (quint64 sample : samples)
        sum += sample;
    return sum / quint64(window);
}

// The percentage after a status prefix; 0 when the text does not read.
quint8 readPercent(const std::string& text, const char* format)
{
    double value = 0;
    if (std::sscanf(text.c_str(), format, &value) != 1 || !(value > 0))
        return 0;
    return value >= 100 ? 100 : quint8(value);
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

quint64 knownDifficulty(quint64 difficulty)
{
    return difficulty == std::numeric_limits<quint64>::max() ? 0 : difficulty;
}

quint64 shareCount(long long count)
{
    return count > 0 ? quint64(count) : 0;
}

// A connection that ended while the miner reports a failure ended for a failed worker, not for
// the network: the miner keeps its "ERROR: " status until the next start.
void takeWorkerFailure(PoolClient& client, QString& failure)
{
    const std::string status = client.minerStatus().second;
    static const std::string lead = "ERROR: ";
    if (status.compare(0, lead.size(), lead) == 0)
        failure = QStringLiteral("Worker failed: %1")
                      .arg(userErrorText(QString::fromStdString(status.substr(lead.size())).trimmed()));
}

// The pool's refusal of the login in the user's words, the pool's own after them; the client keeps
// it until a login is accepted or the side is stopped.
QString loginRefusal(PoolClient& client)
{
    const QString reason = QString::fromStdString(client.lastError()).trimmed();
    if (reason.isEmpty())
        return QString();
    return QStringLiteral("The pool refused the login, trying again; check the login of this coin. The pool says: %1")
        .arg(reason);
}

// Kept until the side hashes again; meanwhile no warm-up or calibration covers it.
void holdWorkerFailure(QString& failure, quint64 rate, PreparingProgress& preparing)
{
    if (failure.isEmpty())
        return;
    if (rate > 0)
        failure.clear();
    else
        preparing = PreparingProgress();
}

} // namespace

void Coin::noteWorkerStatus(size_t device, const std::string& text)
{
    // Into the coin's log, once per change: a side that stays failed or idle adds nothing.
    std::vector<std::string>& last = d->gpuWorkerTexts;
    if (device >= last.size())
        last.resize(device + 1);
    if (last[device] == text)
        return;
    last[device] = text;
    Logger::info(d->info.id, QStringLiteral("GPU %1: %2").arg(device).arg(QString::fromStdString(text)));
}

void Coin::pollCpu(quint64& difficulty, qint64& age, quint64& accepted, quint64& rejected)
{
    // Nothing of a run being stopped comes back: no refusal, failure, rate or restart.
    PoolClient* client = cpuClientShown();
    if (!client)
        return;

    if (client->state() == "disconnected" && cpuRecordedRunning()) {
        takeWorkerFailure(*client, d->cpuWorkerFailure);
        if (d->cpuPace.due()) {
            d->cpuPace.restarted();
            d->cpuStarting = startCpuClient();
        } else {
            d->cpuStarting = true; // waiting for its next restart
        }
    } else if (d->cpuStarting && client->state() == "running") {
        d->cpuStarting = false;
    }

    const std::string status = client->minerStatus().second;
    if (status == "waiting for a job") {
        d->cpuPreparing = {PreparingProgress::Preparing, PreparingProgress::NoPercent};
    } else if (contains(status, "warming up")) {
        d->cpuPreparing = {PreparingProgress::Preparing, readPercent(status, "warming up (%lf")};
    } else {
        d->cpuPreparing = PreparingProgress();
    }

    d->cpuLoginRefusal = loginRefusal(*client);
    d->cpuHashrate = wholeRate(client->hashrate());
    d->cpuHashrateAverage = addSample(d->cpuSamples, d->cpuHashrate, cpuSampleCount);
    holdWorkerFailure(d->cpuWorkerFailure, d->cpuHashrate, d->cpuPreparing);
    if (d->cpuHashrate > 0)
        d->cpuPace.reset();
    difficulty = client->difficulty();
    age = isCpuRunning() ? qint64(client->secondsSinceLastShare()) : -1;
    accepted = shareCount(client->acceptedShares());
    rejected = shareCount(client->rejectedShares());
}

void Coin::pollGpu(quint64& difficulty, qint64& age, quint64& accepted, quint64& rejected)
{
    if (!d->gpuClient)
        return;

    // A finished start task tells whether the client took the start.
    if (d->gpuStartTask.valid() && d->gpuStartTask.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        settleGpuStart();
    // Nothing of a run being stopped comes back: no refusal, failure, rate or restart.
    PoolClient* client = gpuClientShown();
    if (!client)
        return;

    if (client->state() == "disconnected") {
        // The graphics side has no "running" key: the stored selection decides.
        const std::vector<quint64> selection = storedGpuSelection();
        if (!selection.empty()) {
            takeWorkerFailure(*client, d->gpuWorkerFailure);
            if (d->gpuPace.due()) {
                d->gpuPace.restarted();
                d->gpuStarting = startGpuClient(selection);
            } else {
                d->gpuStarting = true; // waiting for its next restart
            }
        }
    } else if (d->gpuStarting && client->state() == "running") {
        d->gpuStarting = false;
    }

    const auto workers = client->workerStatuses();
    if (d->gpuDeviceHashrates.empty())
        d->gpuDeviceHashrates.assign(gpuCount(), 0);

    bool calibratingSeen = false;
    const size_t count = std::min(workers.first.size(), workers.second.size());
    for (size_t i = 0; i < count; ++i) {
        const auto device = workers.first[i];
        const std::string& text = workers.second[i];
        noteWorkerStatus(device, text);
        if (text == "starting" || text == "building DAG") {
            d->gpuPreparing = {PreparingProgress::Preparing, PreparingProgress::NoPercent};
        } else if (contains(text, "calibrating")) {
            calibratingSeen = true;
            d->gpuPreparing = {PreparingProgress::Calibrating, readPercent(text, "calibrating %lf")};
        } else if (contains(text, "ERROR")) {
            setLastErrorCode(Error::GpuError);
            d->gpuPreparing = PreparingProgress();
            break;
        } else if (!calibratingSeen) {
            d->gpuPreparing = PreparingProgress();
        }
        if (device < d->gpuDeviceHashrates.size())
            d->gpuDeviceHashrates[device] = wholeRate(client->workerHashrate(device));
    }

    d->gpuLoginRefusal = loginRefusal(*client);
    d->gpuHashrate = wholeRate(client->workersHashrate());
    d->gpuHashrateAverage = addSample(d->gpuSamples, d->gpuHashrate, gpuSampleCount);
    holdWorkerFailure(d->gpuWorkerFailure, d->gpuHashrate, d->gpuPreparing);
    if (d->gpuHashrate > 0)
        d->gpuPace.reset();
    difficulty = client->difficulty();
    if (isGpuRunning()) {
        // As unsigned values -1 is the largest, so a known age wins over none.
        const qint64 gpuAge = qint64(client->secondsSinceLastShare());
        if (quint64(gpuAge) < quint64(age))
            age = gpuAge;
    }
    accepted += shareCount(client->acceptedShares());
    rejected += shareCount(client->rejectedShares());
}

void Coin::pollClients()
{
    quint64 cpuDifficulty = 0;
    quint64 gpuDifficulty = 0;
    qint64 age = -1;
    quint64 accepted = 0;
    quint64 rejected = 0;

    pollCpu(cpuDifficulty, age, accepted, rejected);
    pollGpu(gpuDifficulty, age, accepted, rejected);

    const quint64 difficulty = std::max(knownDifficulty(cpuDifficulty), knownDifficulty(gpuDifficulty));
    if (difficulty == 0)
        d->difficultyText.clear();
    else
        d->difficultyText = QString::number(difficulty);

    if (isCpuRunning() || isGpuRunning()) {
        d->secondsSinceLastShare = age;
        forwardLastShare(age);
        d->goodShares = std::max(d->goodShares, accepted);
        d->badShares = std::max(d->badShares, rejected);
    } else {
        notifyMergedCoin(false);
        if (!d->mergedActive)
            d->secondsSinceLastShare = age;
    }

    emit stateChangedSignal();
    emit gpuStateChangedSignal();
    emit jobDifficultyChangedSignal();
    emit sharesChangedSignal();
}

} // namespace Orvanta
