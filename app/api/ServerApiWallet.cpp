#include "api/ServerApi.h"
#include "api/ServerApi_p.h"

#include "api/ApiErrors.h"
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

// The name of a refusal as the user may read it: one line, cut where the service sent a long one.
QString shownErrorName(const QString& name)
{
    constexpr int Shown = 64;
    const QString line = name.simplified();
    return line.size() <= Shown ? line : line.left(Shown - 1) + QChar(0x2026);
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
    sendMoney(MoneyKind::Withdrawal, WithdrawPath, json.toUtf8(), coinId, sendId);
}

void ServerApi::payoutToTillbox(const QString& json, const QString& coinId, qint64 sendId)
{
    Logger::debug(QString(), bodyForLog(json.toUtf8()));
    sendMoney(MoneyKind::Transfer, TillboxPath, json.toUtf8(), coinId, sendId);
}

void ServerApi::approveInvoice(const QString& invoiceToken, const QString& code, qint64 sendId)
{
    QJsonObject body{{QStringLiteral("token"), invoiceToken}};
    if (!code.isEmpty())
        body.insert(QStringLiteral("totp"), code);
    sendMoney(MoneyKind::InvoicePayment, ApproveInvoicePath, QJsonDocument(body).toJson(), invoiceToken, sendId);
}

void ServerApi::sendMoney(MoneyKind kind, const QString& path, const QByteArray& body, const QString& key,
                          qint64 sendId)
{
    const QVariant sent = tag(key, sendId, d->signOuts);
    DownloadManager* request = postWalletRequest(path, body, sent);
    if (!request) {
        // Refused before any connection was made: the service saw nothing of it.
        emit sendAnswered(untag(sent).account, sendId, MoneyAnswer::NotSent);
        tellMoneyAnswer(kind, key, sendId, MoneyAnswer::NotSent, Error::NetworkError,
                        QStringLiteral("the connection would not be encrypted"), QString(), QByteArray(), nullptr);
        return;
    }
    const ReplySlot slot = kind == MoneyKind::Withdrawal ? &ServerApi::payoutResp
        : kind == MoneyKind::Transfer                    ? &ServerApi::payoutToTillboxResp
                                                         : &ServerApi::approveInvoiceResp;
    connect(request, &DownloadManager::finishedSignal, this, slot);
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
    moneyReply(MoneyKind::Withdrawal, status, body, userData);
}

void ServerApi::payoutToTillboxResp(uint status, const QByteArray& body, const QVariant& userData)
{
    moneyReply(MoneyKind::Transfer, status, body, userData);
}

void ServerApi::approveInvoiceResp(uint status, const QByteArray& body, const QVariant& userData)
{
    moneyReply(MoneyKind::InvoicePayment, status, body, userData);
}

void ServerApi::moneyReply(MoneyKind kind, uint status, const QByteArray& body, const QVariant& userData)
{
    QObject* request = sender();
    if (request)
        request->deleteLater();
    const auto* manager = qobject_cast<const DownloadManager*>(request);
    const MoneyRequest sent = untag(userData);
    const QString what = kind == MoneyKind::Withdrawal ? QStringLiteral("Payout")
        : kind == MoneyKind::Transfer                  ? QStringLiteral("Tillbox payout")
                                                       : QStringLiteral("APPROVE INVOICE");
    MoneyAnswer answer = MoneyAnswer::Unknown;
    Error code = Error::NetworkError;
    QString detail;
    QString errorName;
    if (status == 0 && manager && manager->lastNeverSent()) {
        // No connection carried any of it (no name, refused, never opened): nothing can have moved.
        answer = MoneyAnswer::NotSent;
        detail = manager->lastFailure();
        Logger::error(QString(), QStringLiteral("%1 not sent, the service was not reached: %2").arg(what, detail));
    } else if (timedOut(status, body)) {
        // A 408 is a proxy's as often as the service's: nobody can tell whether the money moved.
        answer = MoneyAnswer::NoAnswerInTime;
        Logger::error(QString(), unknownOutcomeLine(qPrintable(what), status, body, request));
    } else if (ServiceReply::notTaken(status, body)) {
        answer = MoneyAnswer::NotTaken;
        Logger::error(
            QString(),
            QStringLiteral("%1 not taken, the service is busy: %2").arg(what, replyForLog(status, body, request)));
    } else if (outcomeUnknown(status, body)) {
        Logger::error(QString(), unknownOutcomeLine(qPrintable(what), status, body, request));
    } else {
        const QString category = kind == MoneyKind::Withdrawal ? QStringLiteral("withdraw")
            : kind == MoneyKind::Transfer                      ? QStringLiteral("tillbox")
                                                               : QString();
        code = decodeApiError(status, body, category);
        answer = code == Error::Success ? MoneyAnswer::Made : MoneyAnswer::Refused;
        if (code == Error::Success) {
            noteServiceTime(request);
        } else {
            // A refusal is the service's, named as it named it, never a network failure.
            const QJsonObject reply = QJsonDocument::fromJson(body).object();
            errorName = shownErrorName(reply.value(QStringLiteral("error")).toString());
            if (code == Error::NetworkError)
                detail = ApiErrors::unknownErrorMessage(reply);
        }
        // An invoice's code or balance is asked of the user, not logged.
        const bool asksUser =
            kind == MoneyKind::InvoicePayment && (code == Error::TotpRequired || code == Error::NotEnoughMoney);
        if (code != Error::Success && !asksUser)
            Logger::error(QString(), QStringLiteral("%1 response data: %2").arg(what, bodyForLog(body)));
        else if (code == Error::Success && kind == MoneyKind::Transfer)
            Logger::debug(QString(), QStringLiteral("Tillbox payout response: %1").arg(bodyForLog(body)));
    }
    emit sendAnswered(sent.account, sent.sendId, answer);
    // An answer to an earlier sign-in is its account's record's alone: no form or list of now
    // shows it.
    if (sent.signIn == d->signOuts)
        tellMoneyAnswer(kind, sent.key, sent.sendId, answer, code, detail, errorName, body, request);
}

void ServerApi::tellMoneyAnswer(MoneyKind kind, const QString& key, qint64 sendId, MoneyAnswer answer, Error code,
                                const QString& detail, const QString& errorName, const QByteArray& body,
                                const QObject* request)
{
    const bool invoice = kind == MoneyKind::InvoicePayment;
    switch (answer) {
    case MoneyAnswer::NotSent:
    case MoneyAnswer::NotTaken:
        // Nothing happened: the user may send again.
        if (invoice) {
            emit invoicePaymentAnswered(key, false);
            emit invoiceOperationFinished();
            // Said on the invoice's row, not in the sign-in dialog.
            if (!key.isEmpty())
                emit invoiceAnswerSignal(key, answer, Error::NetworkError, QString(), QString(),
                                         answer == MoneyAnswer::NotSent ? detail : QString());
            return;
        }
        if (answer == MoneyAnswer::NotSent)
            return emit payoutNotSent(key, sendId, detail);
        return emit payoutBusySignal(retryAfter(request), key, sendId);
    case MoneyAnswer::Unknown:
    case MoneyAnswer::NoAnswerInTime:
        // Held until its list tells whether it was made.
        if (invoice) {
            refreshInvoices();
            return emit invoiceOutcomeUnknownSignal(key);
        }
        if (kind == MoneyKind::Transfer)
            refreshTransfers();
        else
            refreshPayouts(key);
        return emit payoutOutcomeUnknownSignal();
    case MoneyAnswer::Made:
    case MoneyAnswer::Refused: break;
    }
    if (!invoice) {
        emit payoutError(code, key, sendId, detail, errorName);
        if (code == Error::Success && kind == MoneyKind::Withdrawal) {
            d->replyRowOut = true;
            emit newPayoutSignal(QJsonDocument::fromJson(body).object());
            d->replyRowOut = false;
        }
        return;
    }
    emit invoicePaymentAnswered(key, code == Error::Success);
    emit invoiceOperationFinished();
    if (code == Error::TotpRequired) {
        if (!key.isEmpty())
            emit invoiceTotpRequired(key);
    } else if (code == Error::NotEnoughMoney) {
        if (!key.isEmpty())
            emit invoiceNotEnoughMoney(key);
    } else if (code != Error::Success && !key.isEmpty()) {
        emit invoiceAnswerSignal(key, answer, code, detail, errorName, QString());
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
