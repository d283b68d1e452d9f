#include "gui/models/TransferTransaction.h"

#include "gui/models/TransactionJson.h"

#include "core/Logger.h"

#include <optional>

namespace Orvanta {

// The row key stays a text of its own: the model's index of keys shares it.
struct TransferTransaction::Data : TransactionData
{
    QString id;
    TransferStatus status = TransferStatus::Pending;
};

TransferTransaction::TransferTransaction(const QString& cc, const QDateTime& created, const QString& id,
                                         const QString& destination, const QString& amount, TransferStatus status,
                                         bool internal)
    : Transaction(std::make_unique<Data>())
{
    Data* own = data();
    own->kind = internal ? TransactionType::InternalTransfer : TransactionType::TillboxTransfer;
    own->cc = sharedText(cc);
    own->created = created;
    own->id = id;
    own->texts = PackedText{destination, amount, QString()};
    own->status = status;
}

TransferTransaction::Data* TransferTransaction::data() const
{
    return static_cast<Data*>(d.get());
}

namespace {

std::optional<TransferStatus> statusOf(const QJsonObject& object, const QString& text)
{
    if (text == QLatin1String("finished"))
        return TransferStatus::Finished;
    if (text == QLatin1String("failed")) {
        return TransactionJson::text(object, "error") == QLatin1String("failed_email") ? TransferStatus::FailedEmail
                                                                                       : TransferStatus::Failed;
    }
    if (text == QLatin1String("pending"))
        return TransferStatus::Pending;
    if (text == QLatin1String("pending_email"))
        return TransferStatus::Emailed;
    return std::nullopt;
}

} // namespace

std::unique_ptr<TransferTransaction> TransferTransaction::fromJson(const QJsonObject& object)
{
    const QString type = TransactionJson::text(object, "type");
    bool internal = false;
    if (type == QLatin1String("transfer"))
        internal = true;
    else if (type != QLatin1String("tillbox"))
        return nullptr;

    const QString statusText = TransactionJson::text(object, "status");
    const std::optional<TransferStatus> status = statusOf(object, statusText);
    if (!status) {
        Logger::warning(QString(), QStringLiteral("unrecognized status string: ") + statusText);
        return nullptr;
    }
    return std::make_unique<TransferTransaction>(
        TransactionJson::text(object, "cc"), TransactionJson::millisecondsTime(object, "created"),
        TransactionJson::text(object, "id"), TransactionJson::text(object, "toUserId"),
        TransactionJson::text(object, "amount"), *status, internal);
}

QString TransferTransaction::id() const
{
    return data()->id;
}

TransferStatus TransferTransaction::status() const
{
    return data()->status;
}

void TransferTransaction::setStatus(TransferStatus status)
{
    data()->status = status;
}

} // namespace Orvanta
