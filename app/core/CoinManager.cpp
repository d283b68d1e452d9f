#include "core/CoinManager.h"
#include "core/CoinManagerPrivate.h"

#include "api/ServerApi.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocalServer>
#include <QLockFile>
#include <QMap>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace Orvanta {

int registerErrorMetaType()
{
    static const int id = qRegisterMetaType<Error>("Orvanta::Error");
    return id;
}

bool minerLessThan(const QSharedPointer<Coin>& a, const QSharedPointer<Coin>& b)
{
    const CoinInfo& x = a->info();
    const CoinInfo& y = b->info();
    if (x.isCustom != y.isCustom)
        return y.isCustom;
    if (x.orderNumber != y.orderNumber)
        return x.orderNumber < y.orderNumber;
    return x.id < y.id;
}

CoinManager* CoinManager::instance()
{
    static CoinManager manager;
    return &manager;
}

CoinManager::CoinManager()
{
    registerErrorMetaType();
    auto data = std::make_unique<CoinManagerPrivate>();
    data->lockFile.setStaleLockTime(500);
    d = std::move(data);

    ServerApi* api = ServerApi::instance();
    connect(api, &ServerApi::loggedInSignal, this, &CoinManager::loggedIn, Qt::DirectConnection);
    connect(api, &ServerApi::errorSignal, this, &CoinManager::serverErrorSignal, Qt::DirectConnection);
    connect(&d->localServer, &QLocalServer::newConnection, this, &CoinManager::connected, Qt::DirectConnection);
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &CoinManager::exit, Qt::DirectConnection);
}

CoinManager::~CoinManager()
{
    d->lockFile.unlock();
    d->localServer.close();
    d->coins.clear();
    d->coinsById.clear();
}

CoinManager::ChangeBatch::ChangeBatch()
{
    ++CoinManager::instance()->d->changeBatches;
}

CoinManager::ChangeBatch::~ChangeBatch()
{
    CoinManager* manager = CoinManager::instance();
    if (--manager->d->changeBatches == 0)
        emit manager->changeBatchEndedSignal();
}

bool CoinManager::inChangeBatch() const
{
    return d->changeBatches > 0;
}

const QList<QSharedPointer<Coin>>& CoinManager::coins() const
{
    return d->coins;
}

QSharedPointer<Coin> CoinManager::coinById(const QString& id) const
{
    return d->coinsById.value(id);
}

QString CoinManager::tickerOf(const QString& id) const
{
    if (const QSharedPointer<Coin> coin = d->coinsById.value(id); coin && !coin->info().ticker.isEmpty())
        return coin->info().ticker.toUpper();
    return d->tickers.value(id, id).toUpper();
}

int CoinManager::rowOf(const Coin* coin) const
{
    if (!d->rowsValid) {
        d->rows.clear();
        d->rows.reserve(d->coins.size());
        for (int row = 0; row < d->coins.size(); ++row)
            d->rows.insert(d->coins.at(row).data(), row);
        d->rowsValid = true;
    }
    return d->rows.value(coin, -1);
}

void CoinManager::removeMinerAt(int row)
{
    if (row < 0 || row >= d->coins.size())
        return;
    d->coinsById.remove(d->coins.at(row)->info().id);
    d->coins.removeAt(row);
    d->listChanged();
}

bool CoinManager::isAnyGpuRunning() const
{
    return std::any_of(d->coins.begin(), d->coins.end(),
                       [](const QSharedPointer<Coin>& coin) { return coin->runningGpuCount() != 0; });
}

bool CoinManager::checkSingleInstance()
{
    return Orvanta::checkSingleInstance(d->lockFile, d->localServer);
}

void CoinManager::stopTakingKnocks()
{
    d->localServer.close();
}

QUrl CoinManager::devFeePool() const
{
    return d->devFeePool;
}

void CoinManager::addCoin(const QSharedPointer<Coin>& coin, const QString& key)
{
    d->coins.append(coin);
    d->coinsById.insert(key, coin);
    if (!coin->info().ticker.isEmpty())
        d->tickers.insert(key, coin->info().ticker);
    d->listChanged();
    // Starting, stopping or resizing any coin, custom miners included, changes what another
    // coin's check must count.
    for (auto signal : {&Coin::cpuRunningSignal, &Coin::cpuStoppedSignal, &Coin::cpuCoresChangedSignal})
        connect(coin.data(), signal, this, [this] { d->cpuThreadsValid = false; });
}

void CoinManager::sortCoins()
{
    std::stable_sort(d->coins.begin(), d->coins.end(), minerLessThan);
    d->listChanged();
}

namespace {

int cpuThreadsOf(const Coin& coin)
{
    return coin.isCpuRunning() ? coin.cpuCores() : 0;
}

} // namespace

// Every coin signals each poll: walking all coins for each signal made a poll tick quadratic in
// the coins. A coin's poll updates that coin's share; custom miners, which are few and not wired
// to this, are asked every time; after a start, a stop or a new thread count, and on a direct
// call, all coins are asked.
void CoinManager::checkCpuThreads()
{
    checkCpuThreadsOf(qobject_cast<const Coin*>(sender()));
}

// The pool configuration wires each coin with its own pointer: sender() looks through every
// connection of the manager, one per coin.
void CoinManager::checkCpuThreadsOf(const Coin* changed)
{
    if (d->applyingConfig) {
        d->cpuThreadsValid = false;
        return;
    }
    if (changed && d->cpuThreadsValid && d->cpuThreadsByCoin.contains(changed)) {
        auto update = [this](const Coin* coin) {
            int& known = d->cpuThreadsByCoin[coin];
            const int now = cpuThreadsOf(*coin);
            d->cpuThreads += now - known;
            known = now;
        };
        update(changed);
        for (const Coin* custom : qAsConst(d->customCoins))
            update(custom);
    } else {
        d->cpuThreadsByCoin.clear();
        d->customCoins.clear();
        d->cpuThreads = 0;
        for (const QSharedPointer<Coin>& coin : qAsConst(d->coins)) {
            const int threads = cpuThreadsOf(*coin);
            d->cpuThreadsByCoin.insert(coin.data(), threads);
            d->cpuThreads += threads;
            if (coin->info().isCustom)
                d->customCoins.append(coin.data());
        }
        d->cpuThreadsValid = true;
    }
    // Read once: each reading asks the system, and every coin's poll checks.
    static const int idealThreads = QThread::idealThreadCount();
    emit commonErrorSignal(idealThreads < d->cpuThreads ? Error::TooManyCpuThreads : Error::Success);
}

void CoinManager::exit()
{
    Settings::instance().setExiting(true);
}

void CoinManager::loggedIn()
{
    for (const QSharedPointer<Coin>& coin : d->coins) {
        bool ok = false;
        const uint stored =
            Settings::instance().minerValue(coin->info().id, SettingsKey::PoolIndex, false, 0).toUInt(&ok);
        coin->setPoolIndex(ok ? quint8(stored) : quint8(0));
    }
    // A copy: restoring may reach code that changes the list.
    const QList<QSharedPointer<Coin>> coins = d->coins;
    for (const QSharedPointer<Coin>& coin : coins)
        coin->restoreState();
}

void CoinManager::connected()
{
    emit otherApplicationStartedSignal();
}

void CoinManager::info(QString _msg)
{
    Logger::info(QString(), QStringLiteral("GPU: %1").arg(_msg));
}

void CoinManager::error(QString _msg)
{
    Logger::error(QString(), QStringLiteral("GPU: %1").arg(_msg));
}

void CoinManager::debug(QString _msg)
{
    Logger::debug(QString(), QStringLiteral("GPU: %1").arg(_msg));
}

} // namespace Orvanta
