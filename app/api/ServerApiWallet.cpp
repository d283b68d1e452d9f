#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

#include "api/DownloadManager.h"
#include "api/ServiceReply.h"
#include "core/Logger.h"

#include <QJsonDocument>

namespace Orvanta {

namespace {

const QString WithdrawPath = QStringLiteral("/api/2.2/user/withdraw");
const QString TillboxPath = QStringLiteral("/api/2.4/user/tillbox/transfer");
const QString ApproveInvoicePath = QStringLiteral("/api/2.3/invoice/approve");
const QString RejectInvoicePath = QStringLiteral("/api/2.3/invoice/reject");

// Whether money moved is left open unless the service stated the outcome itself.
bool outcomeUnknown(uint status, const QByteArray& body)
{
    return !ServiceReply::statesOutcome(status, body);
}

int retryAfter(const QObject* request)
{
    const auto* manager = qobject_cast<const DownloadManager*>(request);
    return manager ? ServiceReply::retryAfterSecs(manager->lastReplyHeader(QByteArrayLiteral("Retry-After"))) : -1;
}

QString unknownOutcomeLine(const char* request, uint status, const QByteArray& body, const QObject* sender)
{
    return QStringLiteral("%1: outcome unknown (HTTP status %2), asking for the list again: %3")
        .arg(QLatin1String(request))
        .arg(status)
        .arg(replyForLog(status, body, sender));
}

} // namespace

DownloadManager* ServerApi::postWalletRequest(const QString& path, const QByteArray& body, const QVariant& userData)
{
    // Checked before authorizedRequest, which would answer with errorSignal: each wallet
    // operation reports a refusal through the signal its form waits for.
    if (!canCarryCredentials(restUrl(path))) {
        refuseCleartext(restUrl(path), false);
        return nullptr;
    }
    auto* request = new DownloadManager(*authorizedRequest(path), userData, 0, body);
    // Gone with this object when the process ends before the answer.
    request->setParent(this);
    request->post();
    return request;
}

void ServerApi::withdraw(const QString& json, const QString& coinId)
{
    DownloadManager* request = postWalletRequest(WithdrawPath, json.toUtf8(), coinId);
    if (!request)
        return emit payoutError(Error::NetworkError);
    connect(request, &DownloadManager::finishedSignal, this, &ServerApi::payoutResp);
}

void ServerApi::payoutToTillbox(const QString& json, const QString& coinId)
{
    Logger::debug(QString(), bodyForLog(json.toUtf8()));
    DownloadManager* request = postWalletRequest(TillboxPath, json.toUtf8(), coinId);
    if (!request)
        return emit payoutError(Error::NetworkError);
    connect(request, &DownloadManager::finishedSignal, this, &ServerApi::payoutToTillboxResp);
}

void ServerApi::approveInvoice(const QString& invoiceToken, const QString& code)
{
    QJsonObject body{{QStringLiteral("token"), invoiceToken}};
    if (!code.isEmpty())
        body.insert(QStringLiteral("totp"), code);
    DownloadManager* request = postWalletRequest(ApproveInvoicePath, QJsonDocument(body).toJson(), invoiceToken);
    if (!request) {
        emit invoicePaymentAnswered(invoiceToken, false);
        emit invoiceOperationFinished();
        return emit errorSignal(Error::NetworkError);
    }
    connect(request, &DownloadManager::finishedSignal, this, &ServerApi::approveInvoiceResp);
}

void ServerApi::rejectInvoice(const QString& invoiceToken)
{
    const QJsonObject body{{QStringLiteral("token"), invoiceToken}};
    DownloadManager* request = postWalletRequest(RejectInvoicePath, QJsonDocument(body).toJson(), QVariant());
    if (!request) {
        emit invoiceOperationFinished();
        return emit errorSignal(Error::NetworkError);
    }
    connect(request, &DownloadManager::finishedSignal, this, &ServerApi::rejectInvoiceResp);
}

void ServerApi::payoutResp(uint status, const QByteArray& body, const QVariant& userData)
{
    if (QObject* request = sender())
        request->deleteLater();
    noteServiceTime(sender());
    if (ServiceReply::notTaken(status, body)) {
        Logger::error(
            QString(),
            QStringLiteral("Payout not taken, the service is busy: %1").arg(replyForLog(status, body, sender())));
        return emit payoutBusySignal(retryAfter(sender()));
    }
    if (outcomeUnknown(status, body)) {
        Logger::error(QString(), unknownOutcomeLine("Payout", status, body, sender()));
        refreshPayouts(userData.toString());
        emit payoutOutcomeUnknownSignal();
        return;
    }
    const Error code = decodeApiError(status, body, QStringLiteral("withdraw"));
    emit payoutError(code);
    if (code != Error::Success) {
        Logger::error(QString(), QStringLiteral("Payout response data: %1").arg(bodyForLog(body)));
        return;
    }
    emit newPayoutSignal(QJsonDocument::fromJson(body).object());
}

void ServerApi::payoutToTillboxResp(uint status, const QByteArray& body, const QVariant&)
{
    if (QObject* request = sender())
        request->deleteLater();
    noteServiceTime(sender());
    if (ServiceReply::notTaken(status, body)) {
        Logger::error(QString(),
                      QStringLiteral("Tillbox payout not taken, the service is busy: %1")
                          .arg(replyForLog(status, body, sender())));
        return emit payoutBusySignal(retryAfter(sender()));
    }
    if (outcomeUnknown(status, body)) {
        Logger::error(QString(), unknownOutcomeLine("Tillbox payout", status, body, sender()));
        refreshTransfers();
        emit payoutOutcomeUnknownSignal();
        return;
    }
    const Error code = decodeApiError(status, body, QStringLiteral("tillbox"));
    emit payoutError(code);
    if (code != Error::Success)
        Logger::error(QString(), QStringLiteral("Tillbox payout response data: %1").arg(bodyForLog(body)));
    else
        Logger::debug(QString(), QStringLiteral("Tillbox payout response: %1").arg(bodyForLog(body)));
}

void ServerApi::approveInvoiceResp(uint status, const QByteArray& body, const QVariant& userData)
{
    if (QObject* request = sender())
        request->deleteLater();
    const QString invoiceToken = userData.toString();
    noteServiceTime(sender());
    if (ServiceReply::notTaken(status, body)) {
        Logger::error(QString(),
                      QStringLiteral("APPROVE INVOICE not taken, the service is busy: %1")
                          .arg(replyForLog(status, body, sender())));
        emit invoicePaymentAnswered(invoiceToken, false);
        emit invoiceOperationFinished();
        return emit errorSignal(Error::NetworkError);
    }
    if (outcomeUnknown(status, body)) {
        // The invoice stays locked until its list tells whether it was paid.
        Logger::error(QString(), unknownOutcomeLine("APPROVE INVOICE", status, body, sender()));
        refreshInvoices();
        emit invoiceOutcomeUnknownSignal(invoiceToken);
        return;
    }
    const Error code = decodeApiError(status, body, QString());
    emit invoicePaymentAnswered(invoiceToken, code == Error::Success);
    emit invoiceOperationFinished();
    if (code == Error::TotpRequired) {
        if (!invoiceToken.isEmpty())
            emit invoiceTotpRequired(invoiceToken);
    } else if (code == Error::NotEnoughMoney) {
        if (!invoiceToken.isEmpty())
            emit invoiceNotEnoughMoney(invoiceToken);
    } else if (code != Error::Success) {
        Logger::error(QString(), QStringLiteral("APPROVE INVOICE response data: %1").arg(bodyForLog(body)));
        emit errorSignal(code);
    }
}

void ServerApi::rejectInvoiceResp(uint status, const QByteArray& body, const QVariant&)
{
    if (QObject* request = sender())
        request->deleteLater();
    const Error code = decodeApiError(status, body, QString());
    if (code != Error::Success)
        Logger::error(QString(), QStringLiteral("REJECT INVOICE response data: %1").arg(bodyForLog(body)));
    emit invoiceOperationFinished();
    if (code != Error::Success)
        emit errorSignal(code);
}

} // namespace Orvanta
