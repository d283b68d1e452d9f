#include "core/Coin.h"

#include "api/ServerApi.h"
#include "core/CoinManager.h"
#include "core/CoinPrivate.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/UserErrorText.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Orvanta {

namespace {

bool containsText(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// A graphics worker text that means the device is busy mining or getting ready to.
bool isActiveWorkerText(const std::string& text)
{
    return text == "starting" || text == "running" || text == "building DAG" || containsText(text, "calibrating");
}

// Why the side's client could not connect, in the user's words; the client forgets it once it
// connects or is stopped.
QString connectionFailure(PoolClient* client)
{
    const std::string reason = client ? client->connectionError() : std::string();
    return reason.empty() ? QString() : userErrorText(QString::fromStdString(reason).trimmed());
}

const char* algorithmOf(HashFamily family)
{
    switch (family) {
    case HashFamily::CryptoNight:
    case HashFamily::CryptoNightXmr:
    case HashFamily::CryptonightR: return "cryptonight";
    case HashFamily::CryptoNightLite: return "cryptonight-lite";
    case HashFamily::Equihash: return "equihash";
    case HashFamily::Ethereum: return "ethereum";
    case HashFamily::RandomX: return "randomx";
    default: return nullptr;
    }
}

// The status text of the device's worker in `client`; none without such a worker.
std::optional<std::string> workerText(PoolClient* client, quint16 device)
{
    if (!client)
        return std::nullopt;
    const auto statuses = client->workerStatuses();
    const auto it = std::find(statuses.first.begin(), statuses.first.end(), device);
    const size_t pos = size_t(it - statuses.first.begin());
    if (it == statuses.first.end() || pos >= statuses.second.size())
        return std::nullopt;
    return statuses.second[pos];
}

// The device's worker in `client` mines or gets ready to.
bool workerActive(PoolClient* client, quint16 device)
{
    const auto text = workerText(client, device);
    return text && isActiveWorkerText(*text);
}

} // namespace

const CoinInfo& Coin::info() const
{
    return d->info;
}

CoinInfo& Coin::mutableInfo()
{
    return d->info;
}

bool Coin::hasMergedPools() const
{
    return d->pools.size() > 1;
}

QStringList Coin::mergedPoolNames() const
{
    QStringList names;
    for (int i = 1; i < d->pools.size(); ++i)
        names << d->pools.at(i).name;
    return names;
}

quint8 Coin::poolIndex() const
{
    return d->poolIndex;
}

QUrl Coin::currentPoolUrl() const
{
    if (d->poolIndex >= d->pools.size())
        return QUrl();
    const PoolEntry& pool = d->pools.at(d->poolIndex);
    return QUrl::fromUserInput(QStringLiteral("%1:%2").arg(pool.host).arg(pool.port));
}

QString Coin::currentPoolName() const
{
    if (d->poolIndex >= d->pools.size())
        return QString();
    return d->pools.at(d->poolIndex).name;
}

QString Coin::login() const
{
    if (!d->customLogin.isEmpty())
        return d->customLogin;
    return Settings::instance().value(SettingsKey::Email).toString();
}

quint16 Coin::cpuCores() const
{
    return d->cpuCores;
}

quint16 Coin::gpuCount() const
{
    return quint16(d->gpuDevices->size());
}

QString Coin::gpuName(quint16 device) const
{
    if (device >= d->gpuDevices->size())
        return QString();
    return QString::fromStdString((*d->gpuDevices)[device].name);
}

bool Coin::isVisible() const
{
    return d->visible;
}

bool Coin::isMergedActive() const
{
    return d->mergedActive;
}

Amount Coin::withdrawalFee() const
{
    return d->info.withdrawalFee;
}

Amount Coin::withdrawalMin() const
{
    return d->info.withdrawalMin;
}

WithdrawType Coin::withdrawType() const
{
    return d->info.withdrawType;
}

quint64 Coin::balance() const
{
    return d->balance.units(d->info.precision).value_or(0);
}

qint64 Coin::unconfirmedBalance() const
{
    const Amount size = d->unconfirmedBalance.isNegative() ? Amount() - d->unconfirmedBalance : d->unconfirmedBalance;
    const quint64 units = size.units(d->info.precision).value_or(0);
    if (units > quint64(std::numeric_limits<qint64>::max()))
        return 0;
    return d->unconfirmedBalance.isNegative() ? -qint64(units) : qint64(units);
}

Amount Coin::balanceAmount() const
{
    return d->balance;
}

Amount Coin::unconfirmedAmount() const
{
    return d->unconfirmedBalance;
}

QPair<double, double> Coin::cpuHashrate() const
{
    return qMakePair(double(d->cpuHashrate), double(d->cpuHashrateAverage));
}

QPair<double, double> Coin::gpuHashrate() const
{
    return qMakePair(double(d->gpuHashrate), double(d->gpuHashrateAverage));
}

quint64 Coin::gpuDeviceHashrate(quint16 device) const
{
    return device < d->gpuDeviceHashrates.size() ? d->gpuDeviceHashrates[device] : 0;
}

quint64 Coin::goodShares() const
{
    return d->goodShares;
}

quint64 Coin::badShares() const
{
    return d->badShares;
}

double Coin::goodSharesEq() const
{
    return d->goodSharesEq;
}

double Coin::badSharesEq() const
{
    return d->badSharesEq;
}

qint64 Coin::secondsSinceLastShare() const
{
    return d->secondsSinceLastShare;
}

QString Coin::difficulty() const
{
    return d->difficultyText;
}

Error Coin::lastErrorCode() const
{
    return d->lastErrorCode;
}

QString Coin::lastError() const
{
    return d->lastErrorText;
}

QString Coin::rewardMethod() const
{
    return d->rewardMethod;
}

int Coin::workersCount() const
{
    return d->workersCount;
}

PreparingProgress Coin::preparingProgress(bool cpu) const
{
    return cpu ? d->cpuPreparing : d->gpuPreparing;
}

bool Coin::isCpuStarting() const
{
    return d->cpuStarting;
}

bool Coin::isGpuStarting() const
{
    return d->gpuStarting;
}

PoolClient* Coin::cpuClientShown() const
{
    return d->cpuStopTask.valid() ? nullptr : d->cpuClient.get();
}

PoolClient* Coin::gpuClientShown() const
{
    return d->gpuStopRan && !d->gpuStopRan->load() ? nullptr : d->gpuClient.get();
}

bool Coin::isCpuRunning() const
{
    PoolClient* client = cpuClientShown();
    if (!client)
        return false;
    const std::string text = client->minerStatus().second;
    if (text == "running" || text == "waiting for a job" || containsText(text, "warming up"))
        return true;
    return d->cpuStarting;
}

bool Coin::isGpuRunning() const
{
    PoolClient* client = gpuClientShown();
    if (!client)
        return d->gpuStarting;
    const auto statuses = client->workerStatuses();
    for (const std::string& text : statuses.second) {
        if (isActiveWorkerText(text))
            return true;
    }
    return d->gpuStarting;
}

MinerState Coin::cpuState() const
{
    if (!d->cpuWorkerFailure.isEmpty() || !d->cpuLoginRefusal.isEmpty()
        || !connectionFailure(cpuClientShown()).isEmpty())
        return MinerState::Error;
    if (isCpuRunning())
        return MinerState::Running;
    return d->cpuStartFailure.isEmpty() ? MinerState::Idle : MinerState::Error;
}

QString Coin::cpuStartFailure() const
{
    return d->cpuStartFailure;
}

QString Coin::gpuStartFailure() const
{
    return d->gpuStartFailure;
}

QString Coin::cpuFailure() const
{
    for (const QString& failure : {d->cpuStartFailure, d->cpuWorkerFailure, d->cpuLoginRefusal}) {
        if (!failure.isEmpty())
            return failure;
    }
    return connectionFailure(cpuClientShown());
}

QString Coin::gpuFailure() const
{
    for (const QString& failure : {d->gpuStartFailure, d->gpuWorkerFailure, d->gpuLoginRefusal}) {
        if (!failure.isEmpty())
            return failure;
    }
    return connectionFailure(gpuClientShown());
}

bool Coin::isCpuSwitchedOn() const
{
    return cpuRecordedRunning();
}

bool Coin::isGpuSwitchedOn() const
{
    return !storedGpuSelection().empty();
}

// A client the coin stopped, or whose miner refused the start, is "stopped" and never started
// again by the polling; every other state of a side that is on leads to a restart.
bool Coin::isCpuRetrying() const
{
    PoolClient* client = cpuClientShown();
    return client && (d->cpuStarting || cpuState() == MinerState::Error) && isCpuSwitchedOn()
        && client->state() != "stopped";
}

bool Coin::isGpuRetrying() const
{
    PoolClient* client = gpuClientShown();
    return client && (d->gpuStarting || gpuState() == MinerState::Error) && isGpuSwitchedOn()
        && client->state() != "stopped";
}

MinerState Coin::gpuState() const
{
    const MinerState idle = d->gpuStartFailure.isEmpty() ? MinerState::Idle : MinerState::Error;
    if (!d->gpuWorkerFailure.isEmpty() || !d->gpuLoginRefusal.isEmpty()
        || !connectionFailure(gpuClientShown()).isEmpty())
        return MinerState::Error;
    PoolClient* client = gpuClientShown();
    if (!client)
        return idle;
    const auto statuses = client->workerStatuses();
    for (const std::string& text : statuses.second) {
        if (containsText(text, "ERROR"))
            return MinerState::Error;
    }
    return isGpuRunning() ? MinerState::Running : idle;
}

bool Coin::isGpuDeviceRunning(quint16 device) const
{
    // A stop asked but held behind a start shows as done, as the coin's side does.
    return workerActive(gpuClientShown(), device);
}

bool Coin::isGpuDeviceHeld(quint16 device) const
{
    return workerActive(d->gpuClient.get(), device);
}

MinerState Coin::gpuDeviceState(quint16 device) const
{
    const auto text = workerText(gpuClientShown(), device);
    if (text && containsText(*text, "ERROR"))
        return MinerState::Error;
    return isGpuDeviceRunning(device) ? MinerState::Running : MinerState::Idle;
}

bool Coin::isGpuBusy(quint16 device)
{
    // A worker that failed, or a start that was refused, leaves nothing running on the device.
    for (const QSharedPointer<Coin>& coin : CoinManager::instance()->coins()) {
        if (coin && coin->isGpuDeviceHeld(device))
            return true;
    }
    return false;
}

QVector<quint64> Coin::supportedGpus() const
{
    QVector<quint64> result;
    const char* algorithm = algorithmOf(d->info.family);
    if (!algorithm)
        return result;
    for (size_t i = 0; i < d->gpuDevices->size(); ++i) {
        const auto& algorithms = (*d->gpuDevices)[i].algorithms;
        if (std::find(algorithms.begin(), algorithms.end(), algorithm) != algorithms.end())
            result << quint64(i);
    }
    return result;
}

bool Coin::allGpusBusy() const
{
    for (quint64 device : supportedGpus()) {
        if (!isGpuBusy(quint16(device)))
            return false;
    }
    return true;
}

quint16 Coin::runningGpuCount() const
{
    if (!gpuClientShown())
        return 0;
    quint16 count = 0;
    for (quint64 device : supportedGpus()) {
        if (isGpuDeviceRunning(quint16(device)))
            ++count;
    }
    return count;
}

QPair<double, QString> Coin::formatHashrate(double rate)
{
    static const char* const units[] = {"H/s", "kH/s", "MH/s", "GH/s"};
    const size_t last = sizeof(units) / sizeof(units[0]) - 1;
    size_t unit = 0;
    // Beyond the last unit the value just grows; there is no unit past "GH/s".
    while (rate > 1000 && unit < last) {
        rate /= 1000;
        ++unit;
    }
    return qMakePair(rate, QString::fromLatin1(units[unit]));
}

void Coin::setBalance(quint64 balance, qint64 unconfirmed)
{
    setBalanceAmounts(Amount::fromUnits(balance, d->info.precision), Amount::fromUnits(unconfirmed, d->info.precision));
}

void Coin::setBalanceAmounts(const Amount& balance, const Amount& unconfirmed)
{
    if (balance == d->balance && unconfirmed == d->unconfirmedBalance)
        return;
    d->balance = balance;
    d->unconfirmedBalance = unconfirmed;
    emit balanceChangedSignal();
}

void Coin::setShares(quint64 good, quint64 bad, double goodEq, double badEq)
{
    // Plain equality on purpose: a NaN amount always counts as a change.
    if (good == d->goodShares && bad == d->badShares && goodEq == d->goodSharesEq && badEq == d->badSharesEq)
        return;
    d->goodShares = good;
    d->badShares = bad;
    d->goodSharesEq = goodEq;
    d->badSharesEq = badEq;
    emit sharesChangedSignal();
}

void Coin::setGoodShares(quint64 good)
{
    if (good == d->goodShares)
        return;
    d->goodShares = good;
    emit sharesChangedSignal();
}

void Coin::setBadShares(quint64 bad)
{
    if (bad == d->badShares)
        return;
    d->badShares = bad;
    emit sharesChangedSignal();
}

void Coin::setCpuCores(quint16 n)
{
    if (n == d->cpuCores)
        return;
    Settings::instance().setMinerValue(d->info.id, SettingsKey::Speed, d->info.isCustom, int(n));
    d->cpuCores = n;
    emit cpuCoresChangedSignal();
}

void Coin::setLastErrorCode(Error code)
{
    d->lastErrorCode = code;
}

void Coin::setRewardMethod(const QString& method)
{
    d->rewardMethod = method;
    emit rewardMethodChangedSignal();
}

void Coin::setWorkersCount(int count)
{
    if (count == d->workersCount)
        return;
    d->workersCount = count;
    emit workersCountChangedSignal();
}

void Coin::setLogin(const QString& login)
{
    if (!d->info.isCustom || login == this->login())
        return;
    Settings::instance().setMinerValue(d->info.id, SettingsKey::Login, true, login);
    d->customLogin = login;
}

void Coin::setVisible(bool visible)
{
    if (visible == d->visible)
        return;
    // The coin heading the profit ranking can be neither hidden nor shown.
    const QStringList ranking = ServerApi::instance()->profitData();
    if (!ranking.isEmpty() && ranking.first() == d->info.id)
        return;
    d->visible = visible;
    Settings& settings = Settings::instance();
    const QVariant stored = settings.minerValue(d->info.id, SettingsKey::Visible, d->info.isCustom, QVariant());
    if (stored.toBool() != visible)
        settings.setMinerValue(d->info.id, SettingsKey::Visible, d->info.isCustom, visible);
}

void Coin::setMergedActive(bool active)
{
    d->mergedActive = active;
    if (!active) {
        d->secondsSinceLastShare = -1;
        d->difficultyText.clear();
    }
    emit stateChangedSignal();
}

void Coin::setSecondsSinceLastShare(qint64 seconds)
{
    d->secondsSinceLastShare = seconds;
    emit sharesChangedSignal();
}

void Coin::setLastError(const QString& text)
{
    d->lastErrorText = text;
    d->lastErrorCode = text.contains(QLatin1String("disk space")) ? Error::MinerDiskSpace : Error::MinerError;
    emit lastErrorChangedSignal();
    emit preparingErrorChangedSignal();
}

void Coin::addPool(const QString& host, quint16 port, const QString& name)
{
    PoolEntry entry;
    entry.name = name;
    entry.host = host;
    entry.port = port;
    d->pools << entry;
}

void Coin::clearPools()
{
    d->pools.clear();
}

quint8 Coin::poolIndexOf(const QString& name) const
{
    for (int i = 0; i < d->pools.size(); ++i) {
        if (d->pools.at(i).name == name)
            return quint8(i);
    }
    return 0;
}

QSharedPointer<Coin> Coin::creditedCoin() const
{
    if (d->poolIndex == 0 || d->poolIndex >= d->pools.size())
        return QSharedPointer<Coin>();
    return CoinManager::instance()->coinById(d->pools.at(d->poolIndex).name);
}

void Coin::notifyMergedCoin(bool active)
{
    if (const QSharedPointer<Coin> credited = creditedCoin())
        credited->setMergedActive(active);
}

void Coin::forwardLastShare(qint64 seconds)
{
    if (const QSharedPointer<Coin> credited = creditedCoin())
        credited->setSecondsSinceLastShare(seconds);
}

} // namespace Orvanta
