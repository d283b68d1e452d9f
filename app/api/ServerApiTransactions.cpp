#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

#include "api/DownloadManager.h"
#include "api/SocketIOClient.h"
#include "api/TransactionParser.h"
#include "core/CoinManager.h"
#include "core/Logger.h"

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
    forEachWalletPoller(&DownloadManager::pause);
}

void ServerApi::resumeTransactionPolling()
{
    // The stored token was rejected: nothing may send it again before the next sign-in.
    if (d->session.state() == UserSession::Rejected)
        return;
    forEachWalletPoller(&DownloadManager::resume);
}

void ServerApi::refreshInvoices()
{
    if (d->invoicesPoller)
        d->invoicesPoller->get();
}

void ServerApi::refreshPayouts(const QString& coinId)
{
    if (const QSharedPointer<DownloadManager> poller = d->payoutPollers.value(coinId))
        poller->get();
}

void ServerApi::refreshTransfers()
{
    if (d->transfersPoller)
        d->transfersPoller->get();
}

bool ServerApi::listReplyFailed(uint status, const QByteArray& body, const QString& category, const QString& listName)
{
    const Error code = decodeApiError(status, body, category);
    if (code == Error::Success)
        return false;
    Logger::error(QString(), QStringLiteral("%1 response data: %2").arg(listName, replyForLog(status, body, sender())));
    emit errorSignal(code);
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
    parser->start();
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
    if (listReplyFailed(status, body, QStringLiteral("payouts:") + userData.toString(), QStringLiteral("PAYOUTS")))
        return;
    const QString coinId = userData.toString();
    parseTransactions(body, &ServerApi::newPayoutSignal, [this, coinId] { emit payoutsArrivedSignal(coinId); });
}

void ServerApi::invoicesResp(uint status, const QByteArray& body, const QVariant&)
{
    if (listReplyFailed(status, body, QString(), QStringLiteral("INVOICES")))
        return;
    parseTransactions(body, &ServerApi::newInvoiceSignal, [this] { emit invoicesArrivedSignal(); });
}

void ServerApi::transfersResp(uint status, const QByteArray& body, const QVariant&)
{
    if (listReplyFailed(status, body, QString(), QStringLiteral("TRANSFERS")))
        return;
    const int interval = body.contains(PendingMarker) ? ListIntervalMs : QuietTransfersIntervalMs;
    setPollerInterval(d->transfersPoller.data(), interval);
    Logger::debug(QString(), QStringLiteral("TRANSFERS response: %1").arg(bodyForLog(body)));
    parseTransactions(body, &ServerApi::newTransferSignal, [this] { emit transfersArrivedSignal(); });
}

} // namespace Orvanta
