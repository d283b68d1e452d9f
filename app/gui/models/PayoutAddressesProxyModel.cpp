#include "gui/models/PayoutAddressesProxyModel.h"

#include "gui/models/TransactionModel.h"

namespace Orvanta {

PayoutAddressesProxyModel::PayoutAddressesProxyModel(QObject* parent)
    : DistinctPayoutValueProxyModel(TransactionModel::AddressRole, parent)
{
}

QString PayoutAddressesProxyModel::valueOf(const QModelIndex& sourceIndex) const
{
    return sourceIndex.data(TransactionModel::AddressRole).toString();
}

} // namespace Orvanta
