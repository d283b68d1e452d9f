#pragma once

#include "core/Coin.h"
#include "core/PrivateFiles.h"

#include <QDir>
#include <QHash>
#include <QList>
#include <QLocalServer>
#include <QLockFile>
#include <QMap>
#include <QSet>
#include <QSharedPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QVariantMap>
#include <QVector>

#include <memory>

namespace Orvanta {

// A pool configuration on its way in: a large one is applied a slice of coins per turn.
struct PendingPoolConfig
{
    QVariantMap config;
    bool fromServer = false;
    QVariantMap::const_iterator next;
    QSet<QString> previousIds;
    // New coins are known by object, not by ticker: a new coin may share a ticker with an old one.
    QSet<const Coin*> newCoins;
};

// The coin manager's data, shared by the files that implement its members.
class CoinManagerPrivate
{
public:
    CoinManagerPrivate()
        : lockFile(lockFilePath())
    {
    }

    static QString lockFilePath() { return QDir(dataFolderPath()).absoluteFilePath(QStringLiteral(".lock")); }

    // Whatever changes `coins` calls listChanged(): the two caches below are rebuilt from it.
    void listChanged()
    {
        rowsValid = false;
        cpuThreadsValid = false;
    }

    QList<QSharedPointer<Coin>> coins;
    QMap<QString, QSharedPointer<Coin>> coinsById;
    // The ticker of every coin listed in this run, kept after it leaves: lines about its sends
    // still name it as the user knew it.
    QHash<QString, QString> tickers;
    // The row of each coin in `coins`, so that a coin's signal finds its row at once.
    QHash<const Coin*, int> rows;
    bool rowsValid = false;
    // The processor threads each coin ran at its last check, and their sum: a coin's signal
    // updates its own share instead of asking every coin again.
    QHash<const Coin*, int> cpuThreadsByCoin;
    int cpuThreads = 0;
    QVector<const Coin*> customCoins;
    bool cpuThreadsValid = false;
    // While a pool configuration is applied every coin signals: one check follows at the end.
    bool applyingConfig = false;
    std::unique_ptr<PendingPoolConfig> pendingConfig;
    std::unique_ptr<PendingPoolConfig> nextConfig; // arrived while pendingConfig was applied
    QLockFile lockFile;
    QLocalServer localServer;
    QUrl devFeePool;
    quint8 customMinerCounter = 0;
    int changeBatches = 0; // nested ChangeBatch objects alive
};

} // namespace Orvanta
