#pragma once

#include "api/UserSession.h"
#include "core/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class TestServerApi;
class ServerApiTestAccess;

namespace Orvanta {

class ServerApiPrivate;
class DownloadManager;
class TransactionParser;
class SignInState;

// What the service said to a money request: made, refused, not taken (busy: nothing happened),
// or nothing that tells whether the money moved.
// NoAnswerInTime: a 408, which a proxy gives too; the money may have moved.
// NotSent: the request never reached the service (no connection, no name): nothing happened.
enum class MoneyAnswer { Made, Refused, NotTaken, Unknown, NoAnswerInTime, NotSent };

// The one client of the mining-pool service: REST requests, the Socket.IO channel, the
// profit socket and the account session. GUI thread only.
class ServerApi : public QObject
{
    Q_OBJECT

public:
    static ServerApi* instance();

    // Runs on the Socket.IO parsing thread: keeps the name and the first argument of the events
    // handled here and nothing of any other, so a large event is walked and freed off the GUI
    // thread.
    static QJsonObject reduceEvent(const QJsonObject& json);
    ~ServerApi() override;

    bool start();
    static bool hasStoredSession();

    UserSession* userSession();
    bool isSignedIn() const;
    void setSignedIn(bool signedIn);
    bool isSocketIoConnected() const;

    void logout();
    // True while a withdrawal's reply hands its own row out: it is not a row of the list.
    bool handingOutReplyRow() const;

    // Sign-in and registration with the anti-bruteforce task.
    void login(const QVariantMap& map);
    void registerAccount(const QVariantMap& map);
    static QByteArray hashPassword(const QByteArray& password, const QByteArray& setting);
    // Solves the task off the GUI thread, whatever its difficulty, then sends the request.
    void solveAntiBruteforce(const QString& task, quint32 diff, const QVariantMap& map, bool signIn);
    // Ends the running search at once and drops the attempt: the dialog closed or the program quits.
    void cancelSignIn();
    void sendAuthRequest(const QVariantMap& map, bool signIn);
    // What the sign-in dialog shows: the attempt under way or its outcome, and the service's reach.
    SignInState* signInState();

    // Turns a reply into an error code; a rejected token ends the session on this side.
    Error decodeApiError(uint status, const QByteArray& body, const QString& category);

    // Pool configuration and update checks: the hardware summary after an applied
    // configuration; abortRequests stops both pollers for good.
    void sendWorkerConf(const QJsonObject& hardware);
    void abortRequests();

    // Wallet lists; starting also opens the Socket.IO channel.
    void startTransactionPolling();
    void pauseTransactionPolling();
    void resumeTransactionPolling();
    void refreshInvoices();
    // The withdrawals of one coin and the transfers, asked for again at once.
    void refreshPayouts(const QString& coinId);
    void refreshTransfers();
    // Lists that show the outcome of a send nobody knows: asked at the withdrawal list's period
    // whichever page is shown, until the set no longer names them.
    void watchOutcomes(const QSet<QString>& coins, bool transfers, bool invoices);

    // The Socket.IO channel while the window is minimised.
    void pauseWsa();
    void resumeWsa();

    // Wallet requests. `sendId` is the record of sends' id of the send: its answer names it, with
    // the account that sent it (sendAnswered).
    void withdraw(const QString& json, const QString& coinId, qint64 sendId = 0);
    void payoutToTillbox(const QString& json, const QString& coinId, qint64 sendId = 0);
    void approveInvoice(const QString& invoiceToken, const QString& code, qint64 sendId = 0);
    void rejectInvoice(const QString& invoiceToken);

    // Profit ranking.
    void openWsa();
    void parseProfitData(const QJsonValue& payload);
    QStringList profitData() const;

    // The session token and the password hash travel only over TLS or to this machine.
    static bool canCarryCredentials(const QUrl& url);

signals:
    void loggedInSignal();
    void loggedOutSignal();
    void pleaseLogin();
    void errorSignal(Orvanta::Error error);
    // True when the sign-in search starts, false when it ends or is cancelled.
    void proofOfWorkSignal(bool working);
    void connectOk();
    void updatesAvailableSignal(const QUrl& url);
    void criticalUpdatesAvailableSignal(const QUrl& url);
    void stateChangedSignal();
    void newPayoutSignal(const QJsonObject& payout);
    void newInvoiceSignal(const QJsonObject& invoice);
    void newTransferSignal(const QJsonObject& transfer);
    // The service's answer to a withdrawal or transfer of the coin, sent under the record `sendId`.
    // An empty coin: the form's last send. `serviceText`: the service's own words of a refusal
    // the client has no code for; `errorName`: the name the service gave its refusal.
    void payoutError(Orvanta::Error error, const QString& coinId = QString(), qint64 sendId = 0,
                     const QString& serviceText = QString(), const QString& errorName = QString());
    // A withdrawal or transfer never reached the service (instead of payoutError): nothing was
    // made and nothing is held. `why`: the system's words ("Connection refused").
    void payoutNotSent(const QString& coinId, qint64 sendId, const QString& why);
    void profitDataUpdatedSignal(const QStringList& tickers);
    void serverTimeSignal(const QDateTime& time);
    void invoiceOperationFinished();
    void invoiceTotpRequired(const QString& invoiceId);
    void invoiceNotEnoughMoney(const QString& invoiceId);
    // A request that moves money went out and nobody can tell whether it was made (no answer in
    // time, the connection lost, an answer that is not the service's): instead of payoutError or
    // invoiceOperationFinished. Its list has been asked for again.
    void payoutOutcomeUnknownSignal();
    void invoiceOutcomeUnknownSignal(const QString& invoiceId);
    // The service answered a payment of the invoice: made, or not (refused, busy).
    void invoicePaymentAnswered(const QString& invoiceId, bool made);
    // A payment of the invoice refused (other than for a code or money, which have their own
    // signals), not sent or not taken, for its row: a refusal's code, the service's own words and
    // its error's name, or why it was not sent (`why`); within the sign-in that paid.
    void invoiceAnswerSignal(const QString& invoiceId, Orvanta::MoneyAnswer answer, Orvanta::Error code,
                             const QString& serviceText, const QString& errorName, const QString& why);
    // A withdrawal or transfer was not taken (408, 429): instead of payoutError. The seconds
    // Retry-After gives, or -1.
    void payoutBusySignal(int retryAfterSecs, const QString& coinId = QString(), qint64 sendId = 0);
    // The answer to a money request, for the record of the account that sent it (whoever is
    // signed in now). The other answer signals come only within the sign-in that sent it.
    void sendAnswered(const QString& account, qint64 sendId, Orvanta::MoneyAnswer answer);
    // A polled wallet list could not be loaded; it is asked again in `retrySecs`. An empty coin
    // id: the invoice or transfer list.
    void listFailedSignal(const QString& coinId, const QString& why, int retrySecs);
    // A polled wallet list came back and its rows have been handed out.
    void payoutsArrivedSignal(const QString& coinId);
    void invoicesArrivedSignal();
    void transfersArrivedSignal();

public slots:
    void poolResp(uint status, const QByteArray& body, const QVariant& userData);
    void taskResp(uint status, const QByteArray& body, const QVariant& userData);
    void authResp(uint status, const QByteArray& body, const QVariant& userData);
    void updatesResp(uint status, const QByteArray& body, const QVariant& userData);
    void payoutResp(uint status, const QByteArray& body, const QVariant& userData);
    void payoutToTillboxResp(uint status, const QByteArray& body, const QVariant& userData);
    void approveInvoiceResp(uint status, const QByteArray& body, const QVariant& userData);
    void rejectInvoiceResp(uint status, const QByteArray& body, const QVariant& userData);
    void payoutsResp(uint status, const QByteArray& body, const QVariant& userData);
    void invoicesResp(uint status, const QByteArray& body, const QVariant& userData);
    void transfersResp(uint status, const QByteArray& body, const QVariant& userData);
    void wsConnected();
    void wsDisconnected();
    void wsJson(const QJsonObject& json);
    void wsMessage(const QString& message);

private slots:
    void onWsaConnected();
    void onWsaDisconnected();
    void onWsaTextMessage(const QString& text);

private:
    friend class ::TestServerApi;
    friend class ::ServerApiTestAccess;

    ServerApi();

    QUrl restUrl(const QString& path) const;
    QNetworkRequest serviceRequest(const QString& path) const;
    // A request with the session token, or nothing (error 7 and a log line) when the
    // endpoint would carry the token in the clear.
    std::optional<QNetworkRequest> authorizedRequest(const QString& path);
    // Logs the refusal; reportError also emits errorSignal(NetworkError).
    void refuseCleartext(const QUrl& url, bool reportError = true);
    void rejectInput(Error code, const QString& text);
    void sendTaskRequest(const QVariantMap& map, bool signIn);
    void beginSignInAttempt();
    // The attempt's end in the sign-in state, and its code, unless Success, as errorSignal.
    void endSignInAttempt(Error code);
    // A sign-in got no answer: the service is asked again soon, so the dialog hears when it is back.
    void recheckService();
    // True (and logged) for the reply of a task or sign-in request of an attempt since ended.
    bool staleSignInReply() const;
    void cancelSolver();
    void setSolving(bool solving);
    void rejectSession(const QString& error);

    enum class MoneyKind { Withdrawal, Transfer, InvoicePayment };
    DownloadManager* postWalletRequest(const QString& path, const QByteArray& body, const QVariant& userData);
    // Sends a request that moves money; its answer, or its failure to leave, goes to moneyReply.
    void sendMoney(MoneyKind kind, const QString& path, const QByteArray& body, const QString& key, qint64 sendId);
    // The one reading of every money answer: what became of the send, for its record, then told
    // to whatever shows that kind of send.
    void moneyReply(MoneyKind kind, uint status, const QByteArray& body, const QVariant& userData);
    void tellMoneyAnswer(MoneyKind kind, const QString& key, qint64 sendId, MoneyAnswer answer, Error code,
                         const QString& detail, const QString& errorName, const QByteArray& body,
                         const QObject* request);

    using ReplySlot = void (ServerApi::*)(uint, const QByteArray&, const QVariant&);
    using TransactionSignal = void (ServerApi::*)(const QJsonObject&);
    QSharedPointer<DownloadManager> makeListPoller(const QString& path, const QVariant& userData, ReplySlot slot);
    void forEachWalletPoller(void (DownloadManager::*operation)());
    bool listReplyFailed(uint status, const QByteArray& body, const QString& category, const QString& listName);
    void startParser(TransactionParser* parser, TransactionSignal signal);
    // The rows of a list reply; done runs once they have all been handed out.
    // The service's clock from a reply's Date header, for the record of sends.
    void noteServiceTime(const QObject* request);
    // Each wallet poller paused or repeating as the page and the watched outcomes want it.
    void applyPolling();
    void parseTransactions(const QByteArray& body, TransactionSignal signal, std::function<void()> done = {});

    void subscribe(const QString& channel);
    void applyWorkerStatuses(const QVariantMap& statuses);
    void applyMiningStats(const QVariantMap& statsByCoin);
    void applyProfile(const QVariantMap& profile);
    void applyAuthAnswer(const QVariantMap& answer);
    void applyBalances(const QVariantMap& balances);

    std::unique_ptr<ServerApiPrivate> d;
};

} // namespace Orvanta

Q_DECLARE_METATYPE(Orvanta::MoneyAnswer)
