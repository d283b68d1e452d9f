#pragma once

#include "FakePoolClient.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <vector>

namespace Orvanta {
class Coin;
}

namespace OrvantaTest {

// Real coins over scripted pool clients. load() writes the fixture "pools.config" and two
// miners of other pools, loads them through CoinManager and selects every coin's pool so it
// has its clients. The state helpers script the fake clients and run the coin's status tick
// at once, so a test sees the state without waiting for the 500 ms timer.
//
// Fixture coins, in display order:
//   "mro"  plain CryptoNight ("cryptonight"), precision 12
//   "xmr"  CryptoNight with two merged pools ("aeon", "xhv" credited), precision 12
//   "aeon" "cryptonight-lite", credited by xmr's merged pool, precision 12
//   "zec"  Equihash, precision 8
//   "etc"  Ethash family ("ethereum"), precision 18
//   "xhv"  partner-wallet only ("tb_only"), "randomx", precision 12
// Miners of other pools (custom): "CUST" and "OTHR".
class CoinBench
{
public:
    explicit CoinBench(int gpuCount = 2);
    ~CoinBench();
    CoinBench(const CoinBench&) = delete;
    CoinBench& operator=(const CoinBench&) = delete;

    static QByteArray poolsConfig();
    // The pool configuration with `extra` more coins, each mining on the processor ("T0000", ...).
    static QVariantMap poolsConfigWithExtraCoins(int extra);
    static QStringList serviceCoinIds();
    static QStringList customMinerIds();

    void load();
    // Stops every coin and drops it from the coin manager (the destructor does it too).
    void unload();

    QSharedPointer<Orvanta::Coin> coin(const QString& id) const;
    Orvanta::FakePoolClient* cpu(const QString& id) const { return m_clients.cpu(id); }
    Orvanta::FakePoolClient* gpu(const QString& id) const { return m_clients.gpu(id); }
    Orvanta::FakePoolClients& clients() { return m_clients; }

    // Processor side.
    void cpuRunning(const QString& id, float rate = 1234.f, int accepted = 0, int rejected = 0);
    void cpuWaitingForJob(const QString& id);
    void cpuWarmingUp(const QString& id, int percent);
    // Restarting after "disconnected": isCpuStarting stays true until cpuRunning.
    void cpuReconnecting(const QString& id);
    void cpuStopped(const QString& id);

    // Graphics side on the given devices (indexes of the fake device list).
    void gpuRunning(const QString& id, const std::vector<quint64>& devices, float ratePerDevice = 500.f);
    void gpuCalibrating(const QString& id, quint64 device, int percent);
    void gpuBuildingDag(const QString& id, quint64 device);
    void gpuError(const QString& id, quint64 device);
    void gpuStopped(const QString& id);

    // Last miner error shown by the coin table.
    void setError(const QString& id, int code, const QString& text);
    void setShares(const QString& id, int accepted, int rejected, qint64 secondsSinceLastShare = 5);
    void setBalance(const QString& id, quint64 balance, qint64 unconfirmed = 0);

    // One status tick of the coin (or of every coin).
    void tick(const QString& id, int times = 1);
    void tickAll(int times = 1);

private:
    Orvanta::FakePoolClients m_clients;
    Orvanta::FakeGpuDevices m_devices;
};

} // namespace OrvantaTest
