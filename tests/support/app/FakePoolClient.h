#pragma once

// A scripted stand-in for the engine's pool client and graphics device list, installed
// through the coin's factory seams. Tests set what the next status tick reads and look
// at the calls the coin made (and on which thread).

#include "core/Coin.h"

#include <PoolClient.h>
#include <gpu/GpuDevices.h>

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace Orvanta {

class FakePoolClients;

class FakePoolClient : public PoolClient
{
public:
    struct Call
    {
        std::string name;
        std::thread::id thread;
        unsigned long cpuThreads = 0;
        std::vector<unsigned long> devices;
    };

    FakePoolClient(FakePoolClients* owner, PoolClientRequest request);
    ~FakePoolClient() override;

    const PoolClientRequest& request() const { return m_request; }
    // Which client this is in the order the factory made them (from 1); unlike the address,
    // never reused by a later client.
    int serial() const { return m_serial; }

    // Script: what the client reports from now on.
    void setState(const std::string& state);
    void setMinerStatus(const std::string& text);
    void setWorkers(const std::vector<unsigned long>& devices, const std::vector<std::string>& texts);
    void setHashrate(float rate);
    void setWorkersHashrate(float rate);
    void setWorkerHashrate(unsigned long device, float rate);
    void setDifficulty(uint64_t difficulty);
    void setShares(int accepted, int rejected);
    void setSecondsSinceLastShare(int64_t seconds);
    // What the engine's client shows after one of its miner's workers failed: it left
    // "running" for "disconnected", and the miner's status carries the error.
    void failWorker(const std::string& error);
    // What the engine's client shows after the pool refused its login: "disconnected", with the
    // pool's reason as the last error until a login is accepted or the client is stopped.
    void refuseLogin(const std::string& reason);
    // What the engine's client shows after it could not connect: "disconnected", with the reason
    // kept until a connection is made (state "running" here) or the client is stopped.
    void failConnection(const std::string& reason);
    void acceptLogin();
    // The state an accepted start leaves (at first "running"): "connecting" for a client that
    // is still reaching its pool, as the engine's is after a restart.
    void setStartedState(const std::string& state);
    // Every later start throws this text; empty: starts succeed again.
    void setStartError(const std::string& text);
    // What the engine's client shows when its miner refused a start: the start returns, the
    // client is "stopped" and its miner status carries the error. Empty: starts succeed again.
    void setMinerStartError(const std::string& text);
    // Runs at the beginning of every later start, on the starting thread, the client "starting"
    // meanwhile: a start that readies its devices slowly waits in it, and a stop waits for that
    // start as the engine's does.
    void setStartHook(std::function<void()> hook);
    // Runs at the beginning of every later stop, on the stopping thread.
    void setStopHook(std::function<void()> hook);
    // Runs as the client is destroyed, on the destroying thread.
    void setEndHook(std::function<void()> hook);

    std::vector<Call> calls() const;
    int callCount(const std::string& name) const;
    // How often minerStatus was read (not a recorded call: the coins read it at every poll).
    int statusReads() const { return m_statusReads.load(); }

    // PoolClient
    void start(unsigned long cpuThreads, const std::vector<unsigned long>& gpuWorkers, bool verboseShares,
               std::promise<void>& done) override;
    void stop() override;
    uint64_t difficulty() override;
    float hashrate() override;
    float workersHashrate() override;
    float workerHashrate(uint64_t device) override;
    std::string state() override;
    std::pair<uint64_t, std::string> minerStatus() override;
    std::pair<std::vector<uint64_t>, std::vector<std::string>> workerStatuses() override;
    int32_t acceptedShares() override;
    int32_t rejectedShares() override;
    std::string lastError() override;
    std::string connectionError() override;
    int64_t secondsSinceLastShare() override;
    unsigned long recommendedThreads() override;

private:
    friend class FakePoolClients;
    void record(const char* name, unsigned long cpuThreads = 0, const std::vector<unsigned long>& devices = {});
    template <typename T> T read(const T& field) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return field;
    }
    template <typename T, typename V> void write(T& field, V value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        field = value;
    }

    FakePoolClients* m_owner;
    PoolClientRequest m_request;
    int m_serial = 0;
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
    std::string m_state = "stopped";
    std::string m_startedState = "running";
    std::string m_minerStatus = "stopped";
    std::vector<uint64_t> m_workerIds;
    std::vector<std::string> m_workerTexts;
    std::map<uint64_t, float> m_workerRates;
    float m_hashrate = 0;
    float m_workersHashrate = 0;
    uint64_t m_difficulty = ~uint64_t(0);
    int m_accepted = 0;
    int m_rejected = 0;
    int64_t m_secondsSinceLastShare = -1;
    unsigned long m_cpuThreads = 0;
    std::string m_startError;
    std::string m_minerStartError;
    std::string m_lastError;
    std::string m_connectionError;
    std::function<void()> m_startHook;
    std::function<void()> m_stopHook;
    std::function<void()> m_endHook;
    // Held through start and stop.
    std::mutex m_controlMutex;
    std::atomic<int> m_statusReads{0};
};

// Installs the fake factory for its lifetime and keeps track of the clients it made.
class FakePoolClients
{
public:
    FakePoolClients();
    ~FakePoolClients();

    // The live client of a coin and side (0 processor, 1 graphics), or null.
    FakePoolClient* client(const QString& coinId, int kind) const;
    FakePoolClient* cpu(const QString& coinId) const { return client(coinId, 0); }
    FakePoolClient* gpu(const QString& coinId) const { return client(coinId, 1); }
    int createdCount() const;
    int destroyedCount() const;
    // Clients made from now on refuse every start with this text (as FakePoolClient::setStartError);
    // empty: they start again.
    void setStartErrorOfNewClients(const std::string& text);

private:
    friend class FakePoolClient;
    void forget(FakePoolClient* client);

    mutable std::mutex m_mutex;
    std::vector<FakePoolClient*> m_live;
    int m_created = 0;
    int m_destroyed = 0;
    std::string m_newStartError;
};

// Empties the per-coin settings groups and signs in as miner@example.org.
void resetCoinSettings();
// Drops every coin the coin manager holds.
void removeAllCoins();

// A coin description for tests: a service coin (or a custom miner) of the given family.
CoinInfo fakeCoinInfo(const QString& id, quint8 family = 2, bool custom = false, quint16 orderNumber = 0);

// A coin filed in the coin manager (custom miners under their id in lower case), with
// `pools` entries: "pool<i>.example.org", port 3333 + i, merged entries named "m<i>".
QSharedPointer<Coin> addManagedCoin(const QString& id, int pools = 1, bool custom = false, quint16 orderNumber = 0);

// The same coin with its pool selected, so that it has its clients.
QSharedPointer<Coin> addSelectedCoin(const QString& id, int pools = 1);

// Installs a graphics device list for the coins constructed while it lives.
class FakeGpuDevices
{
public:
    explicit FakeGpuDevices(std::vector<GpuDeviceInfo> devices);
    ~FakeGpuDevices();

    // `count` devices named "(OpenCL) Fake n", each offered every algorithm.
    static std::vector<GpuDeviceInfo> all(int count);
};

} // namespace Orvanta
