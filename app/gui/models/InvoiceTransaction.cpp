#include "gui/models/InvoiceTransaction.h"

#include "gui/models/TransactionJson.h"

#include "core/Logger.h"

#include <cmath>

namespace Orvanta {

// The row key stays a text of its own: the model's index of keys shares it.
struct InvoiceTransaction::Data : TransactionData
{
    enum Text { CommentText = KindText };

    QString token;
    QDateTime expiredDate;
    QDateTime finished;
    InvoiceStatus status = InvoiceStatus::Created;
};

InvoiceTransaction::InvoiceTransaction(const QString& cc, const QDateTime& created, const QString& address,
                                       const QString& amount, const QString& fee, InvoiceStatus status,
                                       const QString& token, const QDateTime& expiredDate, const QString& comment,
                                       const QDateTime& finished)
    : Transaction(std::make_unique<Data>())
{
    Data* own = data();
    own->kind = TransactionType::Invoice;
    own->cc = sharedText(cc);
    own->created = created;
    own->texts = PackedText{address, amount, fee, comment};
    own->token = token;
    own->expiredDate = expiredDate;
    own->status = status;
    own->finished = finished;
}

InvoiceTransaction::Data* InvoiceTransaction::data() const
{
    return static_cast<Data*>(d.get());
}

QDateTime InvoiceTransaction::finishedFromJson(const QJsonObject& object)
{
    return object.contains(QLatin1String("finished")) ? TransactionJson::millisecondsTime(object, "finished")
                                                      : QDateTime();
}

std::unique_ptr<InvoiceTransaction> InvoiceTransaction::fromJson(const QJsonObject& object)
{
    // A number; a missing value or a string reads as 0.
    const double number = object.value(QLatin1String("status")).toDouble();
    const int status = std::isfinite(number) && std::fabs(number) < 1e6 ? int(number) : 0;
    if (status < int(InvoiceStatus::Created) || status > int(InvoiceStatus::Completed)) {
        Logger::error(QString(), QStringLiteral("Invalid invoice status received"));
        return nullptr;
    }
    return std::make_unique<InvoiceTransaction>(
        TransactionJson::text(object, "cc"), TransactionJson::millisecondsTime(object, "created"),
        TransactionJson::text(object, "address"), TransactionJson::text(object, "amount"),
        TransactionJson::text(object, "fee"), InvoiceStatus(status), TransactionJson::text(object, "token"),
        TransactionJson::millisecondsTime(object, "expiredDate"), TransactionJson::text(object, "comment"),
        finishedFromJson(object));
}

QString InvoiceTransaction::token() const
{
    return data()->token;
}

QDateTime InvoiceTransaction::expiredDate() const
{
    return data()->expiredDate;
}

QString InvoiceTransaction::comment() const
{
    return data()->texts.at(Data::CommentText);
}

QDateTime InvoiceTransaction::finished() const
{
    return data()->finished;
}

void InvoiceTransaction::setFinished(const QDateTime& finished)
{
    data()->finished = finished;
}

InvoiceStatus InvoiceTransaction::status() const
{
    return data()->status;
}

void InvoiceTransaction::setStatus(InvoiceStatus status)
{
    data()->status = status;
}

} // namespace Orvanta
