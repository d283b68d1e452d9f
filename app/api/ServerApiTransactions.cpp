#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

#include "api/DownloadManager.h"
#include "api/SocketIOClient.h"
#include "api/TransactionParser.h"
#include "core/CoinManager.h"
#include "core/Logger.h"
#include "core/ThreadStart.h"

#include <QLocale>

namespace Orvanta {

namespace {

const QString PayoutsPath = QStringLiteral("/api/2.3/user/withdrawals");
const QString InvoicesPath = QStringLiteral("/api/2.4/invoices");
const QString TransfersPath = QStringLiteral("/api/2.4/user/transactions");

constexpr int ListIntervalMs = 60000;
constexpr int QuietTransfersIntervalMs = 300000;

// Transfers are polled often only while one of them is still pending.
const QByteArray PendingMarker = QByteArrayLiteral("\"status\":\"pending");

} // namespace

QSharedPointer<DownloadManager> ServerApi::makeListPoller(const QString& path, const QVariant& userData, ReplySlot slot)
{
    const std::optional<QNetworkRequest> request = authorizedRequest(path);
    if (!request)
        return {};
    QSharedPointer<DownloadManager> poller(new DownloadManager(*request, userData, ListIntervalMs, {}));
    poller->setMaxBodySize(ServiceLimits::MaxListBody);
    connect(poller.data(), &DownloadManager::finishedSignal, this, slot);
    return poller;
}

void ServerApi::startTransactionPolling()
{
    // One refusal is enough: every list lives on the same endpoint.
    if (!canCarryCredentials(restUrl(InvoicesPath))) {
        refuseCleartext(restUrl(InvoicesPath));
        return;
    }

    for (const QSharedPointer<Coin>& coin : CoinManager::instance()->coins()) {
        if (coin->info().isCustom)
            continue;
        const QString id = coin->info().id;
        const QString path = QStringLiteral("%1/%2").arg(PayoutsPath, id);
        d->payoutPollers.insert(id, makeListPoller(path, id, &ServerApi::payoutsResp));
        Logger::debug(QString(), QStringLiteral("Payout request URL: %1").arg(logText(restUrl(path).toString())));
    }

    d->invoicesPoller = makeListPoller(InvoicesPath, QVariant(), &ServerApi::invoicesResp);
    d->invoicesPoller->get();

    d->transfersPoller = makeListPoller(TransfersPath, QVariant(), &ServerApi::transfersResp);
    d->listsPaused = true;
    applyPolling();

    d->socketIo->open();
}

// Payouts coin by coin, then invoices, then transfers.
void ServerApi::forEachWalletPoller(void (DownloadManager::*operation)())
{
    for (const auto& poller : qAsConst(d->payoutPollers))
        (poller.data()->*operation)();
    if (d->invoicesPoller)
        (d->invoicesPoller.data()->*operation)();
    if (d->transfersPoller)
        (d->transfersPoller.data()->*operation)();
}

void ServerApi::pauseTransactionPolling()
{
    d->listsPaused = true;
    forEachWalletPoller(&DownloadManager::pause);
    // A list that will show a send's outcome nobody knows keeps its period.
    applyPolling();
}

void ServerApi::resumeTransactionPolling()
{
    // The stored token was rejected: nothing may send it again before the next sign-in.
    if (d->session.state() == UserSession::Rejected)
        return;
    d->listsPaused = false;
    forEachWalletPoller(&DownloadManager::resume);
}

void ServerApi::watchOutcomes(const QSet<QString>& coins, bool transfers, bool invoices)
{
    if (coins == d->watchedCoins && transfers == d->watchTransfers && invoices == d->watchInvoices)
        return;
    d->watchedCoins = coins;
    d->watchTransfers = transfers;
    d->watchInvoices = invoices;
    applyPolling();
}

void ServerApi::applyPolling()
{
    if (d->session.state() == UserSession::Rejected)
        return;
    // Started at the period, not at once: the list was asked for with the answer.
    const auto want = [](DownloadManager* poller, bool repeating) {
        if (!poller)
            return;
        if (repeating && !poller->isRepeating())
            poller->restartRepeatTimer(ListIntervalMs);
        else if (!repeating && poller->isRepeating())
            poller->pause();
    };
    for (auto it = d->payoutPollers.constBegin(); it != d->payoutPollers.constEnd(); ++it)
        want(it.value().data(), !d->listsPaused || d->watchedCoins.contains(it.key()));
    if (d->transfersPoller) {
        if (d->watchTransfers && d->transfersPoller->repeatInterval() != ListIntervalMs)
            setPollerInterval(d->transfersPoller.data(), ListIntervalMs);
        want(d->transfersPoller.data(), !d->listsPaused || d->watchTransfers);
    }
    // The invoice list runs whatever the page; only one paused with the rest waits for a watch.
    if (d->invoicesPoller && d->watchInvoices)
        want(d->invoicesPoller.data(), true);
}

void ServerApi::refreshInvoices()
{
    if (d->invoicesPoller)
        d->invoicesPoller->getOnce();
}

void ServerApi::refreshPayouts(const QString& coinId)
{
    if (const QSharedPointer<DownloadManager> poller = d->payoutPollers.value(coinId))
        poller->getOnce();
}

void ServerApi::refreshTransfers()
{
    if (d->transfersPoller)
        d->transfersPoller->getOnce();
}

void ServerApi::noteServiceTime(const QObject* request)
{
    const auto* manager = qobject_cast<const DownloadManager*>(request);
    if (!manager)
        return;
    const QByteArray date = manager->lastReplyHeader(QByteArrayLiteral("Date"));
    if (date.isEmpty())
        return;
    // "Wed, 16 Dec 2026 04:23:25 GMT", the form every HTTP server sends.
    QDateTime time = QLocale::c().toDateTime(QString::fromLatin1(date).simplified(),
                                             QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    time.setTimeSpec(Qt::UTC);
    if (time.isValid())
        emit serverTimeSignal(time);
}

bool ServerApi::listReplyFailed(uint status, const QByteArray& body, const QString& category, const QString& listName)
{
    const Error code = decodeApiError(status, body, category);
    if (code == Error::Success)
        return false;
    Logger::error(QString(), QStringLiteral("%1 response data: %2").arg(listName, replyForLog(status, body, sender())));
    emit errorSignal(code);
    const auto* poller = qobject_cast<const DownloadManager*>(sender());
    // A newer request of the list is on its way.
    if (poller && poller->reportsReplaced())
        return true;
    QString why;
    if (status == 0)
        why = poller && !poller->lastFailure().isEmpty() ? poller->lastFailure() : QStringLiteral("no answer");
    else
        why = QStringLiteral("the service answered HTTP %1").arg(status);
    // The withdrawal lists' category names their coin ("payouts:<coin>").
    const QString coinId = category.startsWith(QLatin1String("payouts:")) ? category.mid(8) : QString();
    const int retrySecs = poller && poller->isRepeating() ? poller->repeatInterval() / 1000 : -1;
    emit listFailedSignal(coinId, why, retrySecs);
    return true;
}

void ServerApi::startParser(TransactionParser* parser, TransactionSignal signal)
{
    // One queued call per batch; the rows go on one by one to direct receivers, which queue
    // them for the list model (see TransactionModel).
    connect(
        parser, &TransactionParser::newTransactionsSignal, this,
        [this, signal](const QVector<QJsonObject>& transactions) {
            for (const QJsonObject& transaction : transactions)
                emit(this->*signal)(transaction);
        },
        Qt::QueuedConnection);
    connect(parser, &QThread::finished, parser, &QObject::deleteLater);
    // The list is asked for again at its next period; until a thread is made its rows are not
    // shown, and the window says why.
    if (!startThread(*parser, QStringLiteral("wallet lists"), tr("Withdrawals, invoices and transfers are not shown")))
        delete parser;
}

void ServerApi::parseTransactions(const QByteArray& body, TransactionSignal signal, std::function<void()> done)
{
    auto* parser = new TransactionParser;
    parser->setJson(body);
    // Queued after the parser's last batch: every row has been handed out when it runs.
    if (done)
        connect(parser, &QThread::finished, this, std::move(done), Qt::QueuedConnection);
    startParser(parser, signal);
}

void ServerApi::payoutsResp(uint status, const QByteArray& body, const QVariant& userData)
{
    noteServiceTime(sender());
    if (listReplyFailed(status, body, QStringLiteral("payouts:") + userData.toString(), QStringLiteral("PAYOUTS")))
        return;
    const QString coinId = userData.toString();
    parseTransactions(body, &ServerApi::newPayoutSignal, [this, coinId] { emit payoutsArrivedSignal(coinId); });
}

void ServerApi::invoicesResp(uint status, const QByteArray& body, const QVariant&)
{
    noteServiceTime(sender());
    if (listReplyFailed(status, body, QString(), QStringLiteral("INVOICES")))
        return;
    parseTransactions(body, &ServerApi::newInvoiceSignal, [this] { emit invoicesArrivedSignal(); });
}

void ServerApi::transfersResp(uint status, const QByteArray& body, const QVariant&)
{
    noteServiceTime(sender());
    if (listReplyFailed(status, body, QString(), QStringLiteral("TRANSFERS")))
        return;
    // While a transfer's outcome is unknown its list keeps the withdrawal list's period.
    const int interval = body.contains(PendingMarker) || d->watchTransfers ? ListIntervalMs : QuietTransfersIntervalMs;
    setPollerInterval(d->transfersPoller.data(), interval);
    Logger::debug(QString(), QStringLiteral("TRANSFERS response: %1").arg(bodyForLog(body)));
    parseTransactions(body, &ServerApi::newTransferSignal, [this] { emit transfersArrivedSignal(); });
}

} // namespace Orvanta
