#include "core/PoolConfig.h"

#include "api/ServerApi.h"
#include "api/ServiceLimits.h"
#include "core/CoinManager.h"
#include "core/CoinManagerPrivate.h"
#include "core/Diagnostics.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/SystemMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace Orvanta {

namespace {

QMap<QString, HashFamily>& hashFamilies()
{
    static QMap<QString, HashFamily> families;
    return families;
}

// The cache is the configuration the service sent, written indented.
constexpr qint64 MaxPoolConfigSize = 4 * ServiceLimits::MaxPoolConfigBody;

QString poolConfigPath()
{
    const QDir data(dataFolderPath());
    return data.filePath(QStringLiteral("pools.config"));
}

bool isSkippedKey(const QString& key)
{
    if (key.isEmpty() || key == QLatin1String("devFeeCC"))
        return true;
    for (const char* currency : {"btc", "ltc", "usd"}) {
        if (key.compare(QLatin1String(currency), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The coin entries of a configuration: every key but the skipped ones.
template <typename Map> int coinCount(const Map& config)
{
    int count = 0;
    for (auto it = config.constBegin(); it != config.constEnd(); ++it) {
        if (!isSkippedKey(it.key()))
            ++count;
    }
    return count;
}

// A fee or minimum as the service wrote it; what reads as no amount is none (0).
Amount amountOf(const QVariant& value)
{
    return Amount::fromVariant(value).value_or(Amount());
}

// The fields of one coin object of the document, with the conversions and defaults the
// service relies on.
struct CoinEntry
{
    QString ticker;
    QString name;
    quint16 precision = 0;
    WithdrawType withdrawType = WithdrawType::Simple;
    QString familyText;
    bool showByDefault = false;
    Amount withdrawalFee;
    Amount withdrawalMin;
    bool tbOnly = true;
    Amount minBalanceTransfer;
    quint16 orderNumber = 0;
    QString host;
    quint16 port = 0;
    QVariantMap merged;

    explicit CoinEntry(const QVariantMap& coin)
    {
        ticker = coin.value(QStringLiteral("ticker")).toString();
        name = coin.value(QStringLiteral("name")).toString();
        precision = qMin<quint16>(toUInt16(coin.value(QStringLiteral("precision"))), 12);
        withdrawType = WithdrawType(quint8(coin.value(QStringLiteral("withdrawType")).toInt()));
        familyText = coin.value(QStringLiteral("family")).toString();
        showByDefault = coin.value(QStringLiteral("showByDefault")).toBool();
        withdrawalFee = amountOf(coin.value(QStringLiteral("withdrawalFee")));
        withdrawalMin = amountOf(coin.value(QStringLiteral("withdrawalMin")));
        tbOnly = coin.value(QStringLiteral("tb_only"), true).toBool();
        if (ticker == QLatin1String("ETC") || ticker == QLatin1String("AEON"))
            tbOnly = false;
        minBalanceTransfer = amountOf(coin.value(QStringLiteral("minBalanceTransfer")));
        orderNumber = toUInt16(coin.value(QStringLiteral("orderNumber")));
        const QVariantMap server = coin.value(QStringLiteral("server")).toMap();
        host = server.value(QStringLiteral("ip")).toString();
        port = toUInt16(server.value(QStringLiteral("stratumPort")));
        merged = server.value(QStringLiteral("merged")).toMap();
    }

    void copyTo(CoinInfo& info) const
    {
        info.withdrawalFee = withdrawalFee;
        info.withdrawalMin = withdrawalMin;
        info.orderNumber = orderNumber;
        info.precision = precision;
        info.name = name;
        info.minBalanceTransfer = minBalanceTransfer;
        info.withdrawType = withdrawType;
        info.tbOnly = tbOnly;
    }
};

} // namespace

void clearHashFamilies()
{
    hashFamilies().clear();
}

void setHashFamily(const QString& id, HashFamily family)
{
    hashFamilies().insert(id, family);
}

HashFamily hashFamilyOf(const QString& id)
{
    return hashFamilies().value(id, HashFamily::None);
}

HashFamily hashFamilyFromText(const QString& text)
{
    static const QMap<QString, int> codes = {
        {QStringLiteral("cryptonight"), 1},  {QStringLiteral("cryptonightXMR"), 2},
        {QStringLiteral("CryptonightR"), 3}, {QStringLiteral("cryptonight-lite"), 4},
        {QStringLiteral("equihash"), 5},     {QStringLiteral("ethereum"), 6},
        {QStringLiteral("randomx"), 7},
    };
    return HashFamily(quint8(codes.value(text, 0)));
}

quint16 toUInt16(const QVariant& value)
{
    bool ok = false;
    const uint number = value.toUInt(&ok);
    return ok ? quint16(number) : quint16(0);
}

bool isSafeCoinId(const QString& id)
{
    return !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) && !id.startsWith(QLatin1Char('.'));
}

QJsonObject hardwareJson()
{
    QJsonObject json;
    json.insert(QStringLiteral("cpuName"), cpuBrandString());
    json.insert(QStringLiteral("gpuNames"), QJsonArray());
    json.insert(QStringLiteral("osVersion"), QSysInfo::prettyProductName());
    json.insert(QStringLiteral("kernel"), QSysInfo::kernelVersion());
    return json;
}

void CoinManager::applyPoolConfig(const QVariantMap& config, bool fromServer)
{
    // A large configuration is still being applied: the newest one follows it.
    if (d->pendingConfig) {
        d->nextConfig = std::make_unique<PendingPoolConfig>();
        d->nextConfig->config = config;
        d->nextConfig->fromServer = fromServer;
        return;
    }

    // Taken whole or not at all: a refused configuration changes nothing.
    const int coins = coinCount(config);
    if (coins > MaxPoolConfigCoins) {
        Logger::error(
            QString(),
            QStringLiteral("Pool configuration refused: %1 coins, more than %2").arg(coins).arg(MaxPoolConfigCoins));
        return;
    }

    Logger::info(QString(), QStringLiteral("Loading miners..."));

    const QVariantMap devFee = config.value(QStringLiteral("devFeeCC")).toMap();
    if (!devFee.isEmpty()) {
        const QUrl pool = QUrl::fromUserInput(QStringLiteral("stratum+tcp://%1:%2")
                                                  .arg(devFee.value(QStringLiteral("ip")).toString())
                                                  .arg(toUInt16(devFee.value(QStringLiteral("stratumPort")))));
        if (pool != d->devFeePool) {
            d->devFeePool = pool;
            emit devFeePoolChangedSignal(pool);
        }
    }

    clearHashFamilies();
    d->applyingConfig = true;
    auto pending = std::make_unique<PendingPoolConfig>();
    pending->config = config;
    pending->fromServer = fromServer;
    pending->next = pending->config.cbegin();
    // A set: removing each configured id from a list walked the list once per coin.
    pending->previousIds.reserve(d->coinsById.size());
    for (auto it = d->coinsById.cbegin(); it != d->coinsById.cend(); ++it)
        pending->previousIds.insert(it.key());
    d->pendingConfig = std::move(pending);

    // A configuration of a real account is applied at once; a larger one a slice of coins per turn
    // of the event loop, so that the window keeps answering.
    if (config.size() <= ServiceLimits::PoolCoinsPerBatch) {
        applyPoolConfigCoins(config.size());
        finishPoolConfig();
        return;
    }
    QTimer::singleShot(0, this, &CoinManager::applyPoolConfigSlice);
}

void CoinManager::applyPoolConfigSlice()
{
    if (!d->pendingConfig)
        return;
    // The ordering and the signals that end it take a turn of their own.
    if (!applyPoolConfigCoins(ServiceLimits::PoolCoinsPerBatch)) {
        QTimer::singleShot(0, this, &CoinManager::finishPoolConfig);
        return;
    }
    QTimer::singleShot(0, this, &CoinManager::applyPoolConfigSlice);
}

bool CoinManager::applyPoolConfigCoins(int count)
{
    PendingPoolConfig& pending = *d->pendingConfig;
    for (; count > 0 && pending.next != pending.config.cend(); ++pending.next, --count) {
        const QString& id = pending.next.key();
        if (isSkippedKey(id))
            continue;
        if (!isSafeCoinId(id)) {
            Logger::warning(QString(), QStringLiteral("Refused coin id: %1").arg(id));
            continue;
        }
        // A coin that cannot be made (its pool clients threw) is left out; the rest of the
        // configuration still ends as every application does, so that the next one is taken.
        try {
            applyPoolConfigCoin(id, pending.next.value().toMap());
        } catch (const std::exception& e) {
            dropFailedCoin(id);
            Logger::error(QString(), QStringLiteral("Coin %1 not applied: %2").arg(id, QString::fromUtf8(e.what())));
        } catch (...) {
            dropFailedCoin(id);
            Logger::error(QString(), QStringLiteral("Coin %1 not applied: unknown error").arg(id));
        }
    }
    return pending.next != pending.config.cend();
}

void CoinManager::dropFailedCoin(const QString& id)
{
    PendingPoolConfig& pending = *d->pendingConfig;
    const QSharedPointer<Coin> coin = d->coinsById.value(id);
    // A new coin is not announced yet: it goes without a trace. A listed one stays.
    if (coin && pending.newCoins.remove(coin.data()))
        removeMinerAt(rowOf(coin.data()));
}

void CoinManager::applyPoolConfigCoin(const QString& id, const QVariantMap& object)
{
    PendingPoolConfig& pending = *d->pendingConfig;
    const CoinEntry entry(object);
    const HashFamily family = hashFamilyFromText(entry.familyText);
    if (family == HashFamily::None) {
        Logger::warning(QString(), QStringLiteral("Unknown hash family: %1").arg(entry.familyText));
        return;
    }
    setHashFamily(id, family);
    pending.previousIds.remove(id);

    Settings& settings = Settings::instance();
    const bool visible = settings.minerValue(id, SettingsKey::Visible, false, entry.showByDefault).toBool();
    const quint8 poolIndex = quint8(toUInt16(settings.minerValue(id, SettingsKey::PoolIndex, false, 0)));
    const quint16 speed = quint16(settings.minerValue(id, SettingsKey::Speed, false, 1).toUInt());

    QSharedPointer<Coin> coin = d->coinsById.value(id);
    const bool isNew = !coin;
    // A coin rebuilt for a new family mines on with it where it mined, or where the user's stored
    // choice would start it: the settings still record it as running.
    bool resume = false;
    if (!isNew) {
        coin->clearPools();
        coin->setMergedActive(false);
        CoinInfo& info = coin->mutableInfo();
        const quint16 decimals = info.precision;
        entry.copyTo(info);
        // The balances are held as amounts: with other decimals they are written anew.
        if (info.precision != decimals)
            emit coin->balanceChangedSignal();
        if (info.family != family) {
            info.family = family;
            Logger::warning(QString(), QStringLiteral("Reinit miner with new family: %1").arg(entry.familyText));
            resume = coin->isCpuRunning() || coin->isGpuRunning() || ServerApi::instance()->isSignedIn();
            coin->deleteClients();
        }
    } else {
        CoinInfo info;
        info.family = family;
        info.isCustom = false;
        info.id = id;
        info.ticker = entry.ticker;
        entry.copyTo(info);
        const QString lower = id.toLower();
        if (lower == QLatin1String("eth") || lower == QLatin1String("etc"))
            settings.dagDir(); // stores the default folder on first use
        coin = QSharedPointer<Coin>(new Coin(info));
        addCoin(coin, id);
        pending.newCoins.insert(coin.data());
    }

    coin->setVisible(visible);
    coin->setCpuCores(speed);
    coin->addPool(entry.host, entry.port, QString());
    for (auto pool = entry.merged.cbegin(); pool != entry.merged.cend(); ++pool) {
        const QVariantMap merged = pool.value().toMap();
        coin->addPool(merged.value(QStringLiteral("ip")).toString(),
                      toUInt16(merged.value(QStringLiteral("stratumPort"))), pool.key());
    }
    coin->setPoolIndex(poolIndex);
    if (resume)
        coin->restoreState();

    if (isNew) {
        const Coin* changed = coin.data();
        connect(changed, &Coin::stateChangedSignal, this, [this, changed] { checkCpuThreadsOf(changed); });
        connect(changed, &Coin::cpuCoresChangedSignal, this, [this, changed] { checkCpuThreadsOf(changed); });
    }
}

void CoinManager::finishPoolConfig()
{
    if (!d->pendingConfig)
        return;
    PendingPoolConfig* pending = d->pendingConfig.get();
    d->applyingConfig = false;
    checkCpuThreads();

    // Vanished coins: the receiver stops each and removes it with removeMinerAt, so every
    // row is looked up in the list as it stands.
    QStringList vanished = pending->previousIds.values();
    std::sort(vanished.begin(), vanished.end());
    for (const QString& id : qAsConst(vanished)) {
        const QSharedPointer<Coin> coin = d->coinsById.value(id);
        if (coin && !coin->info().isCustom)
            emit minerRemovedSignal(rowOf(coin.data()));
    }

    emit initialized();

    if (!pending->fromServer)
        loadCustomMiners(pending->newCoins);

    sortCoins();
    // A large list is announced on the next turn: sorting and announcing take about as long.
    if (pending->config.size() > ServiceLimits::PoolCoinsPerBatch)
        QTimer::singleShot(0, this, &CoinManager::announcePoolConfig);
    else
        announcePoolConfig();
}

void CoinManager::announcePoolConfig()
{
    if (!d->pendingConfig)
        return;
    const std::unique_ptr<PendingPoolConfig> pending = std::move(d->pendingConfig);
    // New rows in runs: a view inserts each run at once instead of one row at a time.
    int runStart = -1;
    for (int row = 0; row < d->coins.size(); ++row) {
        if (pending->newCoins.contains(d->coins.at(row).data())) {
            if (runStart < 0)
                runStart = row;
            emit minerAddedSignal(row);
            continue;
        }
        if (runStart >= 0)
            emit minersAddedSignal(runStart, row - 1);
        runStart = -1;
        emit minerChangedSignal(row);
        emit poolListUpdatedSignal(row);
    }
    if (runStart >= 0)
        emit minersAddedSignal(runStart, d->coins.size() - 1);

    // A coin the service lists again takes up the user's stored choice.
    if (pending->fromServer && ServerApi::instance()->isSignedIn()) {
        const QList<QSharedPointer<Coin>> coins = d->coins;
        for (const QSharedPointer<Coin>& coin : coins) {
            if (pending->newCoins.contains(coin.data()))
                coin->restoreState();
        }
    }

    Logger::info(QString(), QStringLiteral("Miners loaded successfully"));
    ServerApi::instance()->sendWorkerConf(hardwareJson());
    emit poolConfigAppliedSignal();

    // A large configuration is freed off the GUI thread, and what it held handed back.
    if (pending->config.size() > ServiceLimits::PoolCoinsPerBatch) {
        QThreadPool::globalInstance()->start([config = std::move(pending->config)]() mutable {
            config.clear();
            releaseFreedMemory();
        });
    }

    if (d->nextConfig) {
        const std::unique_ptr<PendingPoolConfig> next = std::move(d->nextConfig);
        applyPoolConfig(next->config, next->fromServer);
    }
}

void CoinManager::loadPoolConfig()
{
    // Whatever lies in the cache, the client starts: what it cannot take is left aside with a
    // line in the log, and the service sends the configuration again. The cache is not read
    // through a link, nor from a pipe or a device, which could block the start or never end.
    QByteArray content;
    QString error;
    if (readPrivateFile(poolConfigPath(), MaxPoolConfigSize, &content, &error) != ReadResult::Read) {
        if (!error.isEmpty())
            Logger::error(QString(), QStringLiteral("Cached pool configuration refused: %1").arg(error));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (document.isEmpty()) {
        if (parseError.error != QJsonParseError::NoError)
            Logger::warning(QString(),
                            QStringLiteral("Cached pool configuration unreadable: %1").arg(parseError.errorString()));
        return;
    }
    applyPoolConfig(document.object().toVariantMap(), false);
}

void CoinManager::savePoolConfig(const QJsonDocument& document)
{
    // A configuration that is refused when applied is not kept for the next start either.
    const int coins = coinCount(document.object());
    if (coins > MaxPoolConfigCoins) {
        Logger::error(QString(), QStringLiteral("Pool configuration not cached: %1 coins").arg(coins));
        return;
    }
    const QString path = poolConfigPath();
    QString error;
    // A failed write keeps the previous cache; the configuration in hand is used regardless.
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), true)
        || !replaceFile(path, document.toJson(QJsonDocument::Indented), &error))
        Logger::error(QString(),
                      QStringLiteral("Pool configuration not cached: %1").arg(error.isEmpty() ? path : error));
}

} // namespace Orvanta
