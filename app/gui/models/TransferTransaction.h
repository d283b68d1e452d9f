#pragma once

#include "gui/models/Transaction.h"

#include <QJsonObject>

namespace Orvanta {

// A transfer to the partner wallet service (kind 2) or to another user of the service (kind 3);
// the receiving user is kept as the address, the row key is the id. Transfers carry no fee.
class TransferTransaction : public Transaction
{
public:
    TransferTransaction(const QString& cc, const QDateTime& created, const QString& id, const QString& destination,
                        const QString& amount, TransferStatus status, bool internal);

    // Null for an unknown "type" (silently) or status text (with a warning line).
    static std::unique_ptr<TransferTransaction> fromJson(const QJsonObject& object);

    QString id() const;
    TransferStatus status() const;
    void setStatus(TransferStatus status);

private:
    struct Data;
    Data* data() const;
};

} // namespace Orvanta
