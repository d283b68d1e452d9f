#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

#include "api/DownloadManager.h"
#include "api/HttpStatus.h"
#include "api/ServiceReply.h"
#include "core/Logger.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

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

// No answer in time (408) with nothing of the service's in the body that states an outcome.
bool timedOut(uint status, const QByteArray& body)
{
    return status == HttpStatus::RequestTimeout && !ServiceReply::statesOutcome(status, body);
}

// The seconds Retry-After gives, or -1: none, a date, or more than a day ("later" says enough).
int retryAfter(const QObject* request)
{
    const auto* manager = qobject_cast<const DownloadManager*>(request);
    if (!manager)
        return -1;
    const QByteArray header = manager->lastReplyHeader(QByteArrayLiteral("Retry-After"));
    bool ok = false;
    const qint64 secs = header.trimmed().toLongLong(&ok);
    return ok && secs > 24 * 3600 ? -1 : ServiceReply::retryAfterSecs(header);
}

QString unknownOutcomeLine(const char* request, uint status, const QByteArray& body, const QObject* sender)
{
    return QStringLiteral("%1: outcome unknown (HTTP status %2), asking for the list again: %3")
        .arg(QLatin1String(request))
        .arg(status)
        .arg(replyForLog(status, body, sender));
}

// What rides with a money request to its answer: the coin or invoice, the record of sends' id,
// the account that sent it and the sign-in it was sent in.
struct MoneyRequest
{
    QString key;
    qint64 sendId = 0;
    QString account;
    quint64 signIn = 0;
};

QVariant tag(const QString& key, qint64 sendId, quint64 signIn)
{
    return QVariantMap{
        {QStringLiteral("key"), key},
        {QStringLiteral("send"), sendId},
        {QStringLiteral("account"), Settings::instance().value(SettingsKey::Email).toString().trimmed().toLower()},
        {QStringLiteral("signIn"), signIn}};
}

MoneyRequest untag(const QVariant& userData)
{
    const QVariantMap map = userData.toMap();
    return {map.value(QStringLiteral("key")).toString(), map.value(QStringLiteral("send")).toLongLong(),
            map.value(QStringLiteral("account")).toString(), map.value(QStringLiteral("signIn")).toULongLong()};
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

void ServerApi::withdraw(const QString& json, const QString& coinId, qint64 sendId)
{
    const QVariant sent = tag(coinId, sendId, d->signOuts);
    DownloadManager* request = postWalletRequest(WithdrawPath, json.toUtf8(), sent);
    if (!request) {
        emit sendAnswered(untag(sent).account, sendId, MoneyAnswer::Refused);
        return emit payoutError(Error::NetworkError, coinId, sendId);
    }
    connect(request, &DownloadManager::finishedSignal, this, &ServerApi::payoutResp);
}

void ServerApi::payoutToTillbox(const QString& json, const QString& coinId, qint64 sendId)
{
    Logger::debug(QString(), bodyForLog(json.toUtf8()));
    const QVariant sent = tag(coinId, sendId, d->signOuts);
    DownloadManager* request = postWalletRequest(TillboxPath, json.toUtf8(), sent);
    if (!request) {
        emit sendAnswered(untag(sent).account, sendId, MoneyAnswer::Refused);
        return emit payoutError(Error::NetworkError, coinId, sendId);
    }
    connect(request, &DownloadManager::finishedSignal, this, &ServerApi::payoutToTillboxResp);
}

void ServerApi::approveInvoice(const QString& invoiceToken, const QString& code, qint64 sendId)
{
    QJsonObject body{{QStringLiteral("token"), invoiceToken}};
    if (!code.isEmpty())
        body.insert(QStringLiteral("totp"), code);
    const QVariant sent = tag(invoiceToken, sendId, d->signOuts);
    DownloadManager* request = postWalletRequest(ApproveInvoicePath, QJsonDocument(body).toJson(), sent);
    if (!request) {
        emit invoicePaymentAnswered(invoiceToken, false);
        emit sendAnswered(untag(sent).account, sendId, MoneyAnswer::Refused);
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
    moneyReply(QStringLiteral("Payout"), status, body, userData);
}

void ServerApi::payoutToTillboxResp(uint status, const QByteArray& body, const QVariant& userData)
{
    moneyReply(QStringLiteral("Tillbox payout"), status, body, userData);
}

void ServerApi::moneyReply(const QString& what, uint status, const QByteArray& body, const QVariant& userData)
{
    if (QObject* request = sender())
        request->deleteLater();
    const bool transfer = what != QLatin1String("Payout");
    const MoneyRequest sent = untag(userData);
    // An answer to an earlier sign-in is its account's record's alone: no form or list of now
    // shows it.
    const bool current = sent.signIn == d->signOuts;
    // A 408 is a proxy's as often as the service's: nobody can tell whether the money moved.
    const bool noAnswerInTime = timedOut(status, body);
    if (!noAnswerInTime && ServiceReply::notTaken(status, body)) {
        Logger::error(
            QString(),
            QStringLiteral("%1 not taken, the service is busy: %2").arg(what, replyForLog(status, body, sender())));
        emit sendAnswered(sent.account, sent.sendId, MoneyAnswer::NotTaken);
        if (current)
            emit payoutBusySignal(retryAfter(sender()), sent.key, sent.sendId);
        return;
    }
    if (outcomeUnknown(status, body)) {
        Logger::error(QString(), unknownOutcomeLine(qPrintable(what), status, body, sender()));
        emit sendAnswered(sent.account, sent.sendId,
                          noAnswerInTime ? MoneyAnswer::NoAnswerInTime : MoneyAnswer::Unknown);
        if (current) {
            if (transfer)
                refreshTransfers();
            else
                refreshPayouts(sent.key);
            emit payoutOutcomeUnknownSignal();
        }
        return;
    }
    const Error code = decodeApiError(status, body, transfer ? QStringLiteral("tillbox") : QStringLiteral("withdraw"));
    if (code == Error::Success)
        noteServiceTime(sender());
    if (code != Error::Success)
        Logger::error(QString(), QStringLiteral("%1 response data: %2").arg(what, bodyForLog(body)));
    else if (transfer)
        Logger::debug(QString(), QStringLiteral("Tillbox payout response: %1").arg(bodyForLog(body)));
    emit sendAnswered(sent.account, sent.sendId, code == Error::Success ? MoneyAnswer::Made : MoneyAnswer::Refused);
    if (current)
        emit payoutError(code, sent.key, sent.sendId);
    if (current && code == Error::Success && !transfer) {
        d->replyRowOut = true;
        emit newPayoutSignal(QJsonDocument::fromJson(body).object());
        d->replyRowOut = false;
    }
}

void ServerApi::approveInvoiceResp(uint status, const QByteArray& body, const QVariant& userData)
{
    if (QObject* request = sender())
        request->deleteLater();
    const MoneyRequest sent = untag(userData);
    const QString invoiceToken = sent.key;
    const bool current = sent.signIn == d->signOuts;
    if (timedOut(status, body)) {
        Logger::error(QString(), unknownOutcomeLine("APPROVE INVOICE", status, body, sender()));
        emit sendAnswered(sent.account, sent.sendId, MoneyAnswer::NoAnswerInTime);
        if (!current)
            return;
        refreshInvoices();
        emit invoiceOutcomeUnknownSignal(invoiceToken);
        return;
    }
    if (ServiceReply::notTaken(status, body)) {
        Logger::error(QString(),
                      QStringLiteral("APPROVE INVOICE not taken, the service is busy: %1")
                          .arg(replyForLog(status, body, sender())));
        emit sendAnswered(sent.account, sent.sendId, MoneyAnswer::NotTaken);
        if (!current)
            return;
        emit invoicePaymentAnswered(invoiceToken, false);
        emit invoiceOperationFinished();
        return emit errorSignal(Error::NetworkError);
    }
    if (outcomeUnknown(status, body)) {
        // The invoice stays locked until its list tells whether it was paid.
        Logger::error(QString(), unknownOutcomeLine("APPROVE INVOICE", status, body, sender()));
        emit sendAnswered(sent.account, sent.sendId, MoneyAnswer::Unknown);
        if (!current)
            return;
        refreshInvoices();
        emit invoiceOutcomeUnknownSignal(invoiceToken);
        return;
    }
    const Error code = decodeApiError(status, body, QString());
    if (code == Error::Success)
        noteServiceTime(sender());
    emit sendAnswered(sent.account, sent.sendId, code == Error::Success ? MoneyAnswer::Made : MoneyAnswer::Refused);
    if (code != Error::Success && code != Error::TotpRequired && code != Error::NotEnoughMoney)
        Logger::error(QString(), QStringLiteral("APPROVE INVOICE response data: %1").arg(bodyForLog(body)));
    if (!current)
        return;
    emit invoicePaymentAnswered(invoiceToken, code == Error::Success);
    emit invoiceOperationFinished();
    if (code == Error::TotpRequired) {
        if (!invoiceToken.isEmpty())
            emit invoiceTotpRequired(invoiceToken);
    } else if (code == Error::NotEnoughMoney) {
        if (!invoiceToken.isEmpty())
            emit invoiceNotEnoughMoney(invoiceToken);
    } else if (code != Error::Success) {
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
