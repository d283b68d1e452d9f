#pragma once

#include "gui/models/Transaction.h"

#include <QJsonObject>

namespace Orvanta {

// A withdrawal from the account to an address; its row key is transactionIdHash once it has one,
// its content (contentKey) before.
class PayoutTransaction : public Transaction
{
public:
    PayoutTransaction(const QString& cc, const QDateTime& created, const QString& address, const QString& amount,
                      const QString& fee, PayoutStatus status, const QString& transactionIdHash,
                      const QString& transactionHash, const QString& paymentId);

    // The record of one element of a coin's withdrawal list; null (and a debug line) without "cc".
    static std::unique_ptr<PayoutTransaction> fromJson(const QJsonObject& object);
    static PayoutStatus statusFromText(const QString& text);

    QString transactionIdHash() const;
    QString transactionHash() const;
    QString paymentId() const;
    PayoutStatus status() const;
    void setStatus(PayoutStatus status);
    // A pending withdrawal's hashes arrive after its row: the row stays and takes them.
    void setHashes(const QString& transactionIdHash, const QString& transactionHash);
    // What names the withdrawal before and after it has its hashes: coin, time, address, amount, fee.
    static QString contentKey(const QString& cc, qint64 created, const QString& address, const QString& amount,
                              const QString& fee);
    QString contentKey() const;

private:
    struct Data;
    Data* data() const;
};

} // namespace Orvanta
