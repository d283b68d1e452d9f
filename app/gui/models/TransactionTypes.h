#pragma once

#include <QMetaType>

namespace Orvanta {

// Kind of a wallet record: 0 payout, 1 invoice, 2 transfer to the partner wallet service,
// 3 internal transfer to another user.
enum class TransactionType : quint8 { Payout = 0, Invoice = 1, TillboxTransfer = 2, InternalTransfer = 3 };

enum class PayoutStatus : quint8 { Completed = 0, Failed = 1, Pending = 2, Emailed = 3 };

// 2 and 3 are both pending: 3 once the service is paying.
enum class InvoiceStatus : quint8 {
    Created = 1,
    Pending = 2,
    Paying = 3,
    Failed = 4,
    Rejected = 5,
    Expired = 6,
    Completed = 7
};

enum class TransferStatus : quint8 { Pending = 0, Finished = 1, Failed = 2, FailedEmail = 3, Emailed = 4 };

// Registers the four types under their qualified names so item data can carry them.
void registerTransactionMetaTypes();

} // namespace Orvanta

Q_DECLARE_METATYPE(Orvanta::TransactionType)
Q_DECLARE_METATYPE(Orvanta::PayoutStatus)
Q_DECLARE_METATYPE(Orvanta::InvoiceStatus)
Q_DECLARE_METATYPE(Orvanta::TransferStatus)
