#include "gui/models/Transaction.h"

namespace Orvanta {

Transaction::Transaction(std::unique_ptr<TransactionData> data)
    : d(std::move(data))
{
}

Transaction::~Transaction() = default;

void registerTransactionMetaTypes()
{
    static const bool registered = [] {
        qRegisterMetaType<TransactionType>("Orvanta::TransactionType");
        qRegisterMetaType<PayoutStatus>("Orvanta::PayoutStatus");
        qRegisterMetaType<InvoiceStatus>("Orvanta::InvoiceStatus");
        qRegisterMetaType<TransferStatus>("Orvanta::TransferStatus");
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace Orvanta
