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

const QList<QSharedPointer<Coin>>& CoinManager::coins() const
{
    return d->coins;
}

QSharedPointer<Coin> CoinManager::coinById(const QString& id) const
{
    return d->coinsById.value(id);
}

void CoinManager::removeMinerAt(int row)
{
    if (row < 0 || row >= d->coins.size())
        return;
    d->coinsById.remove(d->coins.at(row)->info().id);
    d->coins.removeAt(row);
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

QUrl CoinManager::devFeePool() const
{
    return d->devFeePool;
}

void CoinManager::addCoin(const QSharedPointer<Coin>& coin, const QString& key)
{
    d->coins.append(coin);
    d->coinsById.insert(key, coin);
}

void CoinManager::sortCoins()
{
    std::stable_sort(d->coins.begin(), d->coins.end(), minerLessThan);
}

void CoinManager::checkCpuThreads()
{
    int threads = 0;
    for (const QSharedPointer<Coin>& coin : d->coins) {
        if (coin->isCpuRunning())
            threads += coin->cpuCores();
    }
    emit commonErrorSignal(QThread::idealThreadCount() < threads ? Error::TooManyCpuThreads : Error::Success);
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
