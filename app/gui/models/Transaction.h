#pragma once

#include "gui/models/TransactionTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <initializer_list>
#include <memory>

namespace Orvanta {

// The texts of a record in one block: one allocation a record instead of one a field, one byte a
// character for Latin-1 text (addresses, amounts, hashes) and two only where a text needs them.
// Texts come back exactly as they went in, an empty one as a null text.
class PackedText
{
public:
    PackedText() = default;
    PackedText(std::initializer_list<QString> texts);

    QString at(int field) const;

private:
    QByteArray m_block;
};

// One copy of a text that many records repeat (a coin code), shared by all of them.
QString sharedText(const QString& text);

// Fields every wallet record has; the kinds extend it with their own. The texts of a kind follow
// AddressText, AmountText and FeeText in its PackedText.
struct TransactionData
{
    enum Text { AddressText = 0, AmountText = 1, FeeText = 2, KindText = 3 };

    virtual ~TransactionData() = default;

    TransactionType kind = TransactionType::Payout;
    QString cc;
    QDateTime created;
    PackedText texts;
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
    QString address() const { return d->texts.at(TransactionData::AddressText); }
    QString amount() const { return d->texts.at(TransactionData::AmountText); }
    QString fee() const { return d->texts.at(TransactionData::FeeText); }

protected:
    explicit Transaction(std::unique_ptr<TransactionData> data);

    std::unique_ptr<TransactionData> d;
};

} // namespace Orvanta
