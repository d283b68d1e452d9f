#pragma once

#include "gui/models/TransactionTypes.h"

#include <QDateTime>
#include <QString>

#include <memory>

namespace Orvanta {

// Fields every wallet record has; the kinds extend it with their own.
struct TransactionData
{
    virtual ~TransactionData() = default;

    TransactionType kind = TransactionType::Payout;
    QString cc;
    QDateTime created;
    QString address;
    QString amount;
    QString fee;
};

// One money movement of the wallet: a payout, an invoice or a transfer. Built once from the
// service's JSON object; afterwards only the status (and an invoice's finish time) changes.
// Records are not copied: the transaction model keeps each behind a shared pointer.
class Transaction
{
public:
    virtual ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    TransactionType kind() const { return d->kind; }
    QString cc() const { return d->cc; }
    QDateTime created() const { return d->created; }
    QString address() const { return d->address; }
    QString amount() const { return d->amount; }
    QString fee() const { return d->fee; }

protected:
    explicit Transaction(std::unique_ptr<TransactionData> data);

    std::unique_ptr<TransactionData> d;
};

} // namespace Orvanta
