#include "models/PayoutAddressesProxyModel.h"

#include "models/TransactionModel.h"

namespace Orvanta {

PayoutAddressesProxyModel::PayoutAddressesProxyModel(QObject* parent) : DistinctPayoutValueProxyModel(parent)
{
}

QString PayoutAddressesProxyModel::valueOf(const QModelIndex& sourceIndex) const
{
    return sourceIndex.data(TransactionModel::AddressRole).toString();
}

QVariant PayoutAddressesProxyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        // The full address, not the table's shortened one.
        return QSortFilterProxyModel::data(index, TransactionModel::AddressRole);
    case Qt::FontRole:
    case Qt::ForegroundRole:
        return QVariant();
    default:
        return QSortFilterProxyModel::data(index, role);
    }
}

} // namespace Orvanta
