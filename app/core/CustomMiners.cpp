#include "api/Tracker.h"
#include "core/CoinManager.h"
#include "core/CoinManagerPrivate.h"
#include "core/PoolConfig.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <algorithm>

namespace Orvanta {

namespace {

const HashFamily CustomMinerFamily = HashFamily::CryptoNightXmr; // "cryptonightXMR"

CoinInfo customMinerInfo(const QString& ticker, const QString& name, quint8 orderNumber)
{
    CoinInfo info;
    info.family = CustomMinerFamily;
    info.isCustom = true;
    info.id = ticker;
    info.ticker = ticker;
    info.name = name;
    info.withdrawalFee = Amount();
    info.withdrawalMin = Amount();
    info.withdrawType = WithdrawType::Simple;
    info.tbOnly = false;
    info.precision = 8;
    info.orderNumber = orderNumber;
    info.minBalanceTransfer = Amount();
    return info;
}

// A custom miner with its one pool selected (which makes its clients with its own login),
// filed under its ticker in lower case.
QSharedPointer<Coin> fileCustomMiner(CoinManager* manager, const QString& ticker, const QVariantMap& record,
                                     quint8 orderNumber)
{
    QSharedPointer<Coin> coin(
        new Coin(customMinerInfo(ticker, record.value(SettingsKey::Name).toString(), orderNumber)));
    coin->setLogin(record.value(SettingsKey::Login).toString());
    coin->addPool(record.value(SettingsKey::PoolAddress).toString(), toUInt16(record.value(SettingsKey::PoolPort)),
                  QString());
    coin->setPoolIndex(0);
    manager->addCoin(coin, ticker.toLower());
    setHashFamily(ticker, CustomMinerFamily);
    return coin;
}

} // namespace

QSharedPointer<Coin> CoinManager::addCustomMiner(const QVariantMap& record)
{
    Settings::instance().saveCustomMiner(record);
    const QSharedPointer<Coin> coin =
        fileCustomMiner(this, record.value(SettingsKey::Ticker).toString(), record, d->customMinerCounter++);
    emit minerAddedSignal(d->coins.size() - 1);
    emit minersAddedSignal(d->coins.size() - 1, d->coins.size() - 1);

    const QUrl pool = coin->currentPoolUrl();
    Tracker::instance().sendEvent(QStringLiteral("custom miner"), QStringLiteral("added"),
                                  QStringLiteral("%1:%2").arg(pool.host()).arg(pool.port()), 0);
    return coin;
}

void CoinManager::removeCustomMiner(const QString& id)
{
    // Filed under the ticker in lower case; a stored ticker with capitals is still found.
    QString key = id;
    if (!d->coinsById.contains(key))
        key = id.toLower();
    const QSharedPointer<Coin> coin = d->coinsById.value(key);
    if (coin) {
        coin->stopAll();
        d->coins.removeOne(coin);
        d->coinsById.remove(key);
        d->listChanged();
    }
    Settings::instance().removeCustomMiner(id);
}

void CoinManager::loadCustomMiners(QSet<const Coin*>& newCoins)
{
    Settings& settings = Settings::instance();
    const QVariantMap records = settings.customMiners();
    d->customMinerCounter = 0;
    for (const QVariant& value : records) {
        const QVariantMap record = value.toMap();
        QString ticker = record.value(SettingsKey::Ticker).toString();
        if (ticker.isEmpty())
            ticker = record.value(SettingsKey::Engine).toString();
        if (ticker.isEmpty())
            continue;
        // One coin per miner, also when the stored miners are loaded a second time.
        const bool listed = std::any_of(d->coins.cbegin(), d->coins.cend(), [&](const QSharedPointer<Coin>& coin) {
            return coin->info().isCustom && coin->info().id == ticker;
        });
        if (listed)
            continue;

        const quint16 speed = toUInt16(settings.minerValue(ticker, SettingsKey::Speed, true, 1));
        const QSharedPointer<Coin> coin = fileCustomMiner(this, ticker, record, d->customMinerCounter++);
        coin->setCpuCores(speed);
        newCoins.insert(coin.data());
    }
}

} // namespace Orvanta
