#include "CoinBench.h"

#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/Error.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>

using namespace Orvanta;

namespace OrvantaTest {

namespace {

const char* const PoolsConfig = R"({
    "mro":  { "ticker": "MRO", "name": "Monero Original", "family": "cryptonight", "precision": 12,
              "orderNumber": 1, "withdrawType": 1, "withdrawalFee": 0.01, "withdrawalMin": 0.1,
              "minBalanceTransfer": 0.5, "showByDefault": true,
              "server": { "ip": "mro.pool.test", "stratumPort": 3333 } },
    "xmr":  { "ticker": "XMR", "name": "Monero", "family": "cryptonightXMR", "precision": 12,
              "orderNumber": 2, "withdrawType": 2, "withdrawalFee": 0.0001, "withdrawalMin": 0.01,
              "minBalanceTransfer": 0.1, "showByDefault": true,
              "server": { "ip": "xmr.pool.test", "stratumPort": 4444,
                          "merged": { "aeon": { "ip": "aeon-m.pool.test", "stratumPort": 4445 },
                                      "xhv": { "ip": "xhv-m.pool.test", "stratumPort": 4446 } } } },
    "aeon": { "ticker": "AEON", "name": "Aeon", "family": "cryptonight-lite", "precision": 12,
              "orderNumber": 3, "showByDefault": true,
              "server": { "ip": "aeon.pool.test", "stratumPort": 5555 } },
    "zec":  { "ticker": "ZEC", "name": "Zcash", "family": "equihash", "precision": 8, "orderNumber": 4,
              "withdrawType": 0, "withdrawalFee": 0.0001, "withdrawalMin": 0.001, "showByDefault": true,
              "server": { "ip": "zec.pool.test", "stratumPort": 3357 } },
    "etc":  { "ticker": "ETC", "name": "Ethereum Classic", "family": "ethereum", "precision": 18,
              "orderNumber": 5, "withdrawalFee": 0.001, "withdrawalMin": 0.01, "showByDefault": true,
              "server": { "ip": "etc.pool.test", "stratumPort": 8008 } },
    "xhv":  { "ticker": "XHV", "name": "Haven", "family": "randomx", "precision": 12, "orderNumber": 6,
              "tb_only": true, "showByDefault": true,
              "server": { "ip": "xhv.pool.test", "stratumPort": 5566 } }
})";

const QVariantMap CustomMiners[] = {
    {{SettingsKey::Ticker, QStringLiteral("CUST")},
     {SettingsKey::Name, QStringLiteral("Custom coin")},
     {SettingsKey::PoolAddress, QStringLiteral("custom.pool.test")},
     {SettingsKey::PoolPort, 7777},
     {SettingsKey::Login, QStringLiteral("wallet-address.worker")}},
    {{SettingsKey::Ticker, QStringLiteral("OTHR")},
     {SettingsKey::Name, QStringLiteral("Other pool coin")},
     {SettingsKey::PoolAddress, QStringLiteral("other.pool.test")},
     {SettingsKey::PoolPort, 7778},
     {SettingsKey::Login, QStringLiteral("other-wallet")}},
};

} // namespace

CoinBench::CoinBench(int gpuCount)
    : m_devices(FakeGpuDevices::all(gpuCount))
{
}

CoinBench::~CoinBench()
{
    unload();
}

QByteArray CoinBench::poolsConfig()
{
    return QByteArray(PoolsConfig);
}

QVariantMap CoinBench::poolsConfigWithExtraCoins(int extra)
{
    QVariantMap config = QJsonDocument::fromJson(poolsConfig()).object().toVariantMap();
    for (int i = 0; i < extra; ++i) {
        const QVariantMap server{{"ip", "127.0.0.1"}, {"stratumPort", 9}};
        config.insert(QStringLiteral("t%1").arg(i, 4, 10, QLatin1Char('0')),
                      QVariantMap{{"ticker", QStringLiteral("T%1").arg(i)},
                                  {"name", QStringLiteral("Test %1").arg(i)},
                                  {"precision", 12},
                                  {"family", "cryptonightXMR"},
                                  {"orderNumber", 50},
                                  {"showByDefault", true},
                                  {"server", server}});
    }
    return config;
}

QStringList CoinBench::serviceCoinIds()
{
    return {QStringLiteral("mro"), QStringLiteral("xmr"), QStringLiteral("aeon"),
            QStringLiteral("zec"), QStringLiteral("etc"), QStringLiteral("xhv")};
}

QStringList CoinBench::customMinerIds()
{
    return {QStringLiteral("CUST"), QStringLiteral("OTHR")};
}

void CoinBench::load()
{
    resetCoinSettings();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(data);
    QFile file(QDir(data).filePath(QStringLiteral("pools.config")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the fixture pools.config");
    file.write(poolsConfig());
    file.close();
    for (const QVariantMap& miner : CustomMiners)
        Settings::instance().saveCustomMiner(miner);
    CoinManager::instance()->loadPoolConfig();
    for (const QSharedPointer<Coin>& coin : CoinManager::instance()->coins())
        coin->setPoolIndex(0);
}

void CoinBench::unload()
{
    const QList<QSharedPointer<Coin>> coins = CoinManager::instance()->coins();
    for (const QSharedPointer<Coin>& coin : coins)
        coin->shutdown();
    removeAllCoins();
}

QSharedPointer<Coin> CoinBench::coin(const QString& id) const
{
    QSharedPointer<Coin> found = CoinManager::instance()->coinById(id);
    if (!found)
        found = CoinManager::instance()->coinById(id.toLower());
    if (!found)
        qFatal("no fixture coin %s", qPrintable(id));
    return found;
}

void CoinBench::cpuRunning(const QString& id, float rate, int accepted, int rejected)
{
    const QSharedPointer<Coin> c = coin(id);
    if (!c->isCpuRunning())
        c->startCpu();
    FakePoolClient* client = cpu(id);
    if (!client)
        qFatal("coin %s has no processor client", qPrintable(id));
    client->setState("running");
    client->setMinerStatus("running");
    client->setHashrate(rate);
    client->setShares(accepted, rejected);
    client->setSecondsSinceLastShare(accepted ? 5 : -1);
    tick(id);
}

void CoinBench::cpuWaitingForJob(const QString& id)
{
    cpuRunning(id, 0.f);
    cpu(id)->setMinerStatus("waiting for a job");
    tick(id);
}

void CoinBench::cpuWarmingUp(const QString& id, int percent)
{
    cpuRunning(id, 0.f);
    cpu(id)->setMinerStatus("warming up (" + std::to_string(percent) + "%)");
    tick(id);
}

void CoinBench::cpuReconnecting(const QString& id)
{
    cpuRunning(id, 0.f);
    cpu(id)->setState("disconnected");
    tick(id);
    // Neither "disconnected" nor "running": the coin keeps waiting for the pool.
    cpu(id)->setState("connecting");
    tick(id);
}

void CoinBench::cpuStopped(const QString& id)
{
    coin(id)->stopCpu();
    tick(id);
}

void CoinBench::gpuRunning(const QString& id, const std::vector<quint64>& devices, float ratePerDevice)
{
    const QSharedPointer<Coin> c = coin(id);
    c->startGpu(devices);
    FakePoolClient* client = gpu(id);
    if (!client)
        qFatal("coin %s has no graphics client", qPrintable(id));
    // The start runs on a task; the coin settles it on a later tick.
    const bool started = QTest::qWaitFor(
        [&] {
            tick(id);
            return client->callCount("start") > 0 && c->isGpuRunning();
        },
        5000);
    if (!started)
        qWarning("coin %s: the graphics start did not settle", qPrintable(id));
    std::vector<unsigned long> ids(devices.begin(), devices.end());
    client->setWorkers(ids, std::vector<std::string>(ids.size(), "running"));
    for (unsigned long device : ids)
        client->setWorkerHashrate(device, ratePerDevice);
    client->setWorkersHashrate(ratePerDevice * float(ids.size()));
    tick(id);
}

namespace {

void setWorkerText(FakePoolClient* client, quint64 device, const std::string& text)
{
    if (!client)
        qFatal("no graphics client");
    const auto statuses = client->workerStatuses();
    std::vector<unsigned long> ids(statuses.first.begin(), statuses.first.end());
    std::vector<std::string> texts = statuses.second;
    bool found = false;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == device) {
            texts[i] = text;
            found = true;
        }
    }
    if (!found) {
        ids.push_back(device);
        texts.push_back(text);
    }
    client->setWorkers(ids, texts);
}

} // namespace

void CoinBench::gpuCalibrating(const QString& id, quint64 device, int percent)
{
    setWorkerText(gpu(id), device, "calibrating " + std::to_string(percent) + "%");
    tick(id);
}

void CoinBench::gpuBuildingDag(const QString& id, quint64 device)
{
    setWorkerText(gpu(id), device, "building DAG");
    tick(id);
}

void CoinBench::gpuError(const QString& id, quint64 device)
{
    setWorkerText(gpu(id), device, "ERROR");
    tick(id);
}

void CoinBench::gpuStopped(const QString& id)
{
    coin(id)->stopGpu(false);
    tick(id);
}

void CoinBench::setError(const QString& id, int code, const QString& text)
{
    const QSharedPointer<Coin> c = coin(id);
    c->setLastErrorCode(Error(code));
    c->setLastError(text);
}

void CoinBench::setShares(const QString& id, int accepted, int rejected, qint64 secondsSinceLastShare)
{
    for (FakePoolClient* client : {cpu(id), gpu(id)}) {
        if (!client)
            continue;
        client->setShares(accepted, rejected);
        client->setSecondsSinceLastShare(secondsSinceLastShare);
    }
    tick(id);
}

void CoinBench::setBalance(const QString& id, quint64 balance, qint64 unconfirmed)
{
    coin(id)->setBalance(balance, unconfirmed);
}

void CoinBench::tick(const QString& id, int times)
{
    const QSharedPointer<Coin> c = coin(id);
    for (int i = 0; i < times; ++i)
        c->pollClients();
}

void CoinBench::tickAll(int times)
{
    for (const QSharedPointer<Coin>& c : CoinManager::instance()->coins()) {
        for (int i = 0; i < times; ++i)
            c->pollClients();
    }
}

} // namespace OrvantaTest
