#include "gui/models/PaymentIdsProxyModel.h"

#include "gui/models/TransactionModel.h"

namespace Orvanta {

PaymentIdsProxyModel::PaymentIdsProxyModel(QObject* parent)
    : DistinctPayoutValueProxyModel(TransactionModel::PaymentIdRole, parent)
{
}

void PaymentIdsProxyModel::setAddress(const QString& address)
{
    m_address = address;
    refilter();
}

QString PaymentIdsProxyModel::valueOf(const QModelIndex& sourceIndex) const
{
    if (m_address.isEmpty() || sourceIndex.data(TransactionModel::AddressRole).toString() != m_address)
        return QString();
    return sourceIndex.data(TransactionModel::PaymentIdRole).toString().simplified();
}

} // namespace Orvanta
