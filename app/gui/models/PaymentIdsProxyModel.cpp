#include "models/PaymentIdsProxyModel.h"

#include "models/TransactionModel.h"

namespace Orvanta {

PaymentIdsProxyModel::PaymentIdsProxyModel(QObject* parent) : DistinctPayoutValueProxyModel(parent)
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

QVariant PaymentIdsProxyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QSortFilterProxyModel::data(index, TransactionModel::PaymentIdRole);
    case Qt::FontRole:
    case Qt::ForegroundRole:
        return QVariant();
    default:
        return QSortFilterProxyModel::data(index, role);
    }
}

} // namespace Orvanta
