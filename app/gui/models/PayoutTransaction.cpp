#include "gui/models/PayoutTransaction.h"

#include "gui/models/TransactionJson.h"

#include "core/Logger.h"

#include <QCoreApplication>
#include <QJsonDocument>

namespace Orvanta {

// The row key stays a text of its own: the model's index of keys shares it.
struct PayoutTransaction::Data : TransactionData
{
    enum Text { TransactionHashText = KindText, PaymentIdText };

    QString transactionIdHash;
    PayoutStatus status = PayoutStatus::Pending;
};

PayoutTransaction::PayoutTransaction(const QString& cc, const QDateTime& created, const QString& address,
                                     const QString& amount, const QString& fee, PayoutStatus status,
                                     const QString& transactionIdHash, const QString& transactionHash,
                                     const QString& paymentId)
    : Transaction(std::make_unique<Data>())
{
    Data* own = data();
    own->kind = TransactionType::Payout;
    own->cc = sharedText(cc);
    own->created = created;
    own->texts = PackedText{address, amount, fee, transactionHash, paymentId};
    own->transactionIdHash = transactionIdHash;
    own->status = status;
}

PayoutTransaction::Data* PayoutTransaction::data() const
{
    return static_cast<Data*>(d.get());
}

PayoutStatus PayoutTransaction::statusFromText(const QString& text)
{
    if (text == QLatin1String("finished"))
        return PayoutStatus::Completed;
    if (text == QLatin1String("failed"))
        return PayoutStatus::Failed;
    if (text == QLatin1String("unconfirmed"))
        return PayoutStatus::Emailed;
    return PayoutStatus::Pending;
}

std::unique_ptr<PayoutTransaction> PayoutTransaction::fromJson(const QJsonObject& object)
{
    const QString cc = TransactionJson::text(object, "cc");
    if (cc.isEmpty()) {
        Logger::debug(QString(),
                      QCoreApplication::translate("PayoutTransaction", "Invalid server reply:")
                          + QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return nullptr;
    }
    // Seconds or milliseconds, as a number or text, or ISO 8601 text.
    const QDateTime created =
        QDateTime::fromSecsSinceEpoch(TransactionJson::instantOf(object.value(QLatin1String("created"))));
    return std::make_unique<PayoutTransaction>(
        cc, created, TransactionJson::text(object, "address"), TransactionJson::text(object, "amount"),
        TransactionJson::text(object, "fee"), statusFromText(TransactionJson::text(object, "status")),
        TransactionJson::text(object, "transactionIdHash"), TransactionJson::text(object, "transactionHash"),
        TransactionJson::text(object, "paymentId"));
}

QString PayoutTransaction::transactionIdHash() const
{
    return data()->transactionIdHash;
}

QString PayoutTransaction::transactionHash() const
{
    return data()->texts.at(Data::TransactionHashText);
}

QString PayoutTransaction::paymentId() const
{
    return data()->texts.at(Data::PaymentIdText);
}

PayoutStatus PayoutTransaction::status() const
{
    return data()->status;
}

void PayoutTransaction::setStatus(PayoutStatus status)
{
    data()->status = status;
}

void PayoutTransaction::setHashes(const QString& transactionIdHash, const QString& transactionHash)
{
    Data* own = data();
    own->transactionIdHash = transactionIdHash;
    own->texts = PackedText{address(), amount(), fee(), transactionHash, paymentId()};
}

QString PayoutTransaction::contentKey(const QString& cc, qint64 created, const QString& address, const QString& amount,
                                      const QString& fee)
{
    // By value: the reply's row and the list's row of one withdrawal may be written differently.
    const auto value = [](const QString& text) {
        const QString plain = TransactionJson::decimal(text);
        return plain.isEmpty() ? text : plain;
    };
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(cc)
        .arg(created)
        .arg(TransactionJson::addressKey(address), value(amount), value(fee));
}

QString PayoutTransaction::contentKey() const
{
    return contentKey(cc(), created().toSecsSinceEpoch(), address(), amount(), fee());
}

} // namespace Orvanta
