#pragma once

#include "FakeRestService.h"
#include "FakeSocketIoServer.h"
#include "FakeWebSocketServer.h"
#include "LocalPools.h"
#include "LocalWallet.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <memory>

class QWebSocket;

namespace OrvantaLocal {

using OrvantaTest::FakeRestService;
using OrvantaTest::FakeSocketIoServer;
using OrvantaTest::FakeWebSocketServer;

// A stand-in of the mining-pool service on 127.0.0.1, made of the test fakes: the REST service
// (sign-in with its task and proof of work, pool configuration, update check, wallet lists and
// requests), the Socket.IO event channel (balances, shares, workers), the plain web socket of
// the profit ranking and of push messages, and one pool per coin it configures.
class LocalService : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        quint16 restPort = 0; // the REST service's; 0: one of its own choosing
        int eventIntervalMs = 5000; // balance, share and worker events
        int jobIntervalMs = 600000; // a new job on every pool
        int heartbeatMs = 20000; // Socket.IO heartbeats
        quint32 taskDifficulty = 5000;
        // The update check's offer: "none", "available" or "required".
        QString update = QStringLiteral("none");

        // Ordinary faults of a service, or of what stands between, each on its own switch.
        int withdrawDelayMs = 0; // every withdrawal answered this long after it came
        // Coin id -> "refused" (not enough money) or "408" (a proxy's time-out page; nothing made).
        QHash<QString, QString> withdrawAnswers;
        // Every invoice payment answered so, the invoice left as it was: "wrong-code", "code"
        // (a code asked for), "disabled", "money" (not enough), "busy" (429), "lost" (no answer),
        // "unsaid" (a refusal with neither name nor message), "unnamed:<name>" (a name the client
        // does not know, no message) or "refused:<message>" (such a name with the service's
        // words). Empty: paid as the wallet allows.
        QString invoiceAnswer;
        qint64 dateOffsetSecs = 0; // the replies' Date header, this far from the computer's clock
        int dateOffsetAfterSecs = 0; // ... from this long after the start (a clock that jumps)
        int firstListDelayMs = 0; // each coin's first withdrawal list answered this late
        bool addressSpace = false; // made withdrawals listed with a space after their address
        QList<LocalWallet::Payout> earlierPayouts; // finished withdrawals listed from the start
        QHash<QString, Orvanta::Amount> balances; // coin id -> its balance at the start
        int configDelayMs = 0; // every pool configuration answered this late
        QStringList configWithout; // coins the answered configuration leaves out (the cached one keeps them)
        // Coin id -> the decimals the answered configuration states (the cached one keeps the coin's
        // own): the service changed them. The wallet and the events count in the answered ones.
        QHash<QString, int> configDecimals;
        // Push messages' texts instead of the welcome, in order; each after the first comes this
        // long after the one before, while that one may still be shown.
        QStringList pushMessages;
        int pushIntervalMs = 5000;
    };

    static const QString DemoEmail;
    static const QString DemoPassword;
    static const QString DemoToken;

    explicit LocalService(const Options& options, QObject* parent = nullptr);
    ~LocalService() override;

    bool listen();

    // What the client's endpoint settings hold: "rest-server", "ws-server", "ws-server-new".
    QUrl restUrl() const;
    QUrl socketIoUrl() const;
    QUrl channelUrl() const;

    // The whole configuration; answered: less the coins the service has dropped.
    QJsonObject poolConfig(bool answered = false) const;
    // The coin ids of the profit ranking, most profitable first, as the service sends them.
    QStringList profitRanking() const;

    // A data folder for the client: "miners.ini" with the endpoints, a stored demo session (one
    // coin set to mine on the processor) and analytics switched off, and the pool configuration cached as
    // "pools.config", so the coins exist before the first reply. Empty on success.
    QString writeDataFolder(const QString& folder, int cpuThreads) const;

    LocalPools& pools() { return m_pools; }
    FakeRestService& rest() { return m_rest; }
    FakeSocketIoServer& socketIo() { return m_socketIo; }
    int signIns() const { return m_signIns; }
    bool eventChannelSignedIn() const { return m_eventChannelSignedIn; }

signals:
    void signedInSignal(const QString& email);
    // A money request as it came (coin, amount and receiver as sent) and what it was answered.
    void moneyRequestSignal(const QString& line);

private:
    // The coin's decimals as the service states them now.
    int decimalsOf(const LocalPools::Coin& coin) const;
    FakeRestService::Reply handle(const FakeRestService::Request& request);
    FakeRestService::Reply task(const QJsonObject& body);
    FakeRestService::Reply signIn(const QJsonObject& body, bool registration);
    FakeRestService::Reply walletRequest(const QString& path, const QJsonObject& body, const QString& passwordHash);
    FakeRestService::Reply updateOffer() const;
    // Empty when the request carries a session token of the stand-in.
    QString sessionOf(const FakeRestService::Request& request) const;
    QString newTask();
    bool solved(const QJsonObject& body);

    void eventReceived(const QString& packet);
    void sendAccountEvents();
    void channelClientConnected(QWebSocket* socket);
    // The push list as it stands once `count` of the messages have come, to one socket.
    void sendPushMessages(const QPointer<QWebSocket>& socket, int count);

    Options m_options;
    LocalPools m_pools;
    std::unique_ptr<LocalWallet> m_wallet;
    FakeRestService m_rest;
    FakeSocketIoServer m_socketIo;
    FakeWebSocketServer m_channels;
    QTimer m_eventTimer;
    QTimer m_jobTimer;

    QHash<QString, QString> m_accounts; // e-mail -> password hash
    QHash<QString, QString> m_sessions; // token -> e-mail
    QHash<QString, quint32> m_tasks; // open task -> difficulty
    QStringList m_taskOrder;
    QSet<QString> m_listedCoins; // coins whose withdrawal list was asked for
    QElapsedTimer m_running;
    bool m_eventChannelSignedIn = false;
    int m_signIns = 0;
};

} // namespace OrvantaLocal
