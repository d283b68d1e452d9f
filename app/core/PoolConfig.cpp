#include "core/PoolConfig.h"

#include "api/ServerApi.h"
#include "core/CoinManager.h"
#include "core/CoinManagerPrivate.h"
#include "core/Diagnostics.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

namespace Orvanta {

namespace {

QMap<QString, HashFamily>& hashFamilies()
{
    static QMap<QString, HashFamily> families;
    return families;
}

QString poolConfigPath()
{
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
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
    double withdrawalFee = 0.0;
    double withdrawalMin = 0.0;
    bool tbOnly = true;
    double minBalanceTransfer = 0.0;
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
        withdrawalFee = coin.value(QStringLiteral("withdrawalFee")).toDouble();
        withdrawalMin = coin.value(QStringLiteral("withdrawalMin")).toDouble();
        tbOnly = coin.value(QStringLiteral("tb_only"), true).toBool();
        if (ticker == QLatin1String("ETC") || ticker == QLatin1String("AEON"))
            tbOnly = false;
        minBalanceTransfer = coin.value(QStringLiteral("minBalanceTransfer")).toDouble();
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
    // A set: removing each configured id from a list walked the list once per coin.
    QSet<QString> previousIds;
    previousIds.reserve(d->coinsById.size());
    for (auto it = d->coinsById.cbegin(); it != d->coinsById.cend(); ++it)
        previousIds.insert(it.key());
    // New coins are known by object, not by ticker: a new coin may share a ticker with an old one.
    QSet<const Coin*> newCoins;

    for (auto it = config.cbegin(); it != config.cend(); ++it) {
        const QString& id = it.key();
        if (isSkippedKey(id))
            continue;
        if (!isSafeCoinId(id)) {
            Logger::warning(QString(), QStringLiteral("Refused coin id: %1").arg(id));
            continue;
        }
        const CoinEntry entry(it.value().toMap());
        const HashFamily family = hashFamilyFromText(entry.familyText);
        if (family == HashFamily::None) {
            Logger::warning(QString(), QStringLiteral("Unknown hash family: %1").arg(entry.familyText));
            continue;
        }
        setHashFamily(id, family);
        previousIds.remove(id);

        Settings& settings = Settings::instance();
        const bool visible = settings.minerValue(id, SettingsKey::Visible, false, entry.showByDefault).toBool();
        const quint8 poolIndex = quint8(toUInt16(settings.minerValue(id, SettingsKey::PoolIndex, false, 0)));
        const quint16 speed = quint16(settings.minerValue(id, SettingsKey::Speed, false, 1).toUInt());

        QSharedPointer<Coin> coin = d->coinsById.value(id);
        const bool isNew = !coin;
        if (!isNew) {
            coin->clearPools();
            coin->setMergedActive(false);
            CoinInfo& info = coin->mutableInfo();
            entry.copyTo(info);
            if (info.family != family) {
                info.family = family;
                Logger::warning(QString(), QStringLiteral("Reinit miner with new family: %1").arg(entry.familyText));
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

        if (isNew) {
            const Coin* changed = coin.data();
            connect(changed, &Coin::stateChangedSignal, this, [this, changed] { checkCpuThreadsOf(changed); });
            connect(changed, &Coin::cpuCoresChangedSignal, this, [this, changed] { checkCpuThreadsOf(changed); });
            newCoins.insert(coin.data());
        }
    }

    d->applyingConfig = false;
    checkCpuThreads();

    // Vanished coins: the receiver stops each and removes it with removeMinerAt, so every
    // row is looked up in the list as it stands.
    QStringList vanished = previousIds.values();
    std::sort(vanished.begin(), vanished.end());
    for (const QString& id : qAsConst(vanished)) {
        const QSharedPointer<Coin> coin = d->coinsById.value(id);
        if (coin && !coin->info().isCustom)
            emit minerRemovedSignal(rowOf(coin.data()));
    }

    emit initialized();

    if (!fromServer)
        loadCustomMiners(newCoins);

    sortCoins();
    for (int row = 0; row < d->coins.size(); ++row) {
        if (newCoins.contains(d->coins.at(row).data())) {
            emit minerAddedSignal(row);
        } else {
            emit minerChangedSignal(row);
            emit poolListUpdatedSignal(row);
        }
    }

    // A coin the service lists again takes up the user's stored choice.
    if (fromServer && ServerApi::instance()->isSignedIn()) {
        const QList<QSharedPointer<Coin>> coins = d->coins;
        for (const QSharedPointer<Coin>& coin : coins) {
            if (newCoins.contains(coin.data()))
                coin->restoreState();
        }
    }

    Logger::info(QString(), QStringLiteral("Miners loaded successfully"));
    ServerApi::instance()->sendWorkerConf(hardwareJson());
}

void CoinManager::loadPoolConfig()
{
    QFile file(poolConfigPath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (document.isEmpty())
        return;
    applyPoolConfig(document.object().toVariantMap(), false);
}

void CoinManager::savePoolConfig(const QJsonDocument& document)
{
    const QString path = poolConfigPath();
    QString error;
    // A failed write keeps the previous cache; the configuration in hand is used regardless.
    if (!makePrivateFolder(QFileInfo(path).absolutePath(), true)
        || !replaceFile(path, document.toJson(QJsonDocument::Indented), &error))
        Logger::error(QString(),
                      QStringLiteral("Pool configuration not cached: %1").arg(error.isEmpty() ? path : error));
}

} // namespace Orvanta
