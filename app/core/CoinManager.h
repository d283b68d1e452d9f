#pragma once

#include <QJsonDocument>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <memory>

#include "core/Coin.h"

namespace Orvanta {

// Registers Error as the meta-type "Orvanta::Error" on the first call; returns its id.
int registerErrorMetaType();

// Display order: service coins before custom miners, then by order number, then by id.
bool minerLessThan(const QSharedPointer<Coin>& a, const QSharedPointer<Coin>& b);

class CoinManagerPrivate;

class CoinManager : public QObject
{
    Q_OBJECT

public:
    static CoinManager* instance();
    ~CoinManager() override;

    // While one lives, a change of many coins at once (a status tick, a service event naming
    // every coin) is under way: views may hold what they hear and take it in merged when the
    // outermost one ends (changeBatchEndedSignal).
    class ChangeBatch
    {
    public:
        ChangeBatch();
        ~ChangeBatch();
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;
    };
    bool inChangeBatch() const;

    const QList<QSharedPointer<Coin>>& coins() const;
    QSharedPointer<Coin> coinById(const QString& id) const;
    // The coin's ticker in upper case, as every line names it; for a coin no longer configured
    // the one it had, and the id only for a coin never listed in this run.
    QString tickerOf(const QString& id) const;
    // The coin's index in coins(), -1 when it is not listed.
    int rowOf(const Coin* coin) const;
    void removeMinerAt(int row);
    bool isAnyGpuRunning() const;
    QUrl devFeePool() const;
    bool checkSingleInstance();
    // At the quit: no knock is taken from now on, so that a start meanwhile waits for this
    // process to end (waitForEndingHolder) instead of ending; the folder stays locked.
    void stopTakingKnocks();

    // Filing and ordering, shared by the pool-configuration and custom-miner code.
    void addCoin(const QSharedPointer<Coin>& coin, const QString& key);
    void sortCoins();

    void checkCpuThreads();

    // The service's pool configuration: applied (fromServer false for the cache), loaded from
    // and saved to the cache "pools.config" (PoolConfig.cpp). One of more coins than a batch
    // is applied across turns of the event loop, and one that arrives meanwhile after it;
    // poolConfigAppliedSignal follows each.
    void applyPoolConfig(const QVariantMap& config, bool fromServer);
    void loadPoolConfig();
    void savePoolConfig(const QJsonDocument& document);

    // Miners of other pools (CustomMiners.cpp).
    QSharedPointer<Coin> addCustomMiner(const QVariantMap& record);
    void removeCustomMiner(const QString& id);

signals:
    void minerAddedSignal(int _row);
    // The rows first..last were added (after their minerAddedSignal each).
    void minersAddedSignal(int first, int last);
    void minerChangedSignal(int _row);
    void minerRemovedSignal(int _row);
    void minerStartedSignal(QString _coin_key);
    void minerStoppedSignal(QString _coin_key);
    void minerStateChangedSignal(QString _coin_key);
    void serverErrorSignal(Orvanta::Error _err);
    void minerErrorSignal(Orvanta::Error _err);
    void commonErrorSignal(Orvanta::Error _err);
    void otherApplicationStartedSignal();
    void mergedMiningStateChangedSignal(QString _merge_mining_coin, bool _on);
    void devFeePoolChangedSignal(QUrl _fee_pool);
    void initialized();
    void poolListUpdatedSignal(int);
    void poolConfigAppliedSignal();
    void changeBatchEndedSignal();

public slots:
    void exit();

private slots:
    void loggedIn();
    void connected();
    void info(QString _msg);
    void error(QString _msg);
    void debug(QString _msg);

private:
    CoinManager();

    void loadCustomMiners(QSet<const Coin*>& newCoins);
    // Applies up to count coins of the pending configuration; true while some remain.
    bool applyPoolConfigCoins(int count);
    void applyPoolConfigCoin(const QString& id, const QVariantMap& object);
    // Takes a coin out whose application threw, when it is new and so not announced yet.
    void dropFailedCoin(const QString& id);
    void applyPoolConfigSlice();
    void finishPoolConfig();
    void announcePoolConfig();
    // checkCpuThreads for a signal of the coin (null: all coins are asked).
    void checkCpuThreadsOf(const Coin* changed);

    std::unique_ptr<CoinManagerPrivate> d;
};

} // namespace Orvanta
