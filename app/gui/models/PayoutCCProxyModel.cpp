#include "gui/models/PayoutCCProxyModel.h"

#include "gui/models/TransactionModel.h"

namespace Orvanta {

PayoutCCProxyModel::PayoutCCProxyModel(QObject* parent)
    : QSortFilterProxyModel(parent)
{
    setSourceModel(TransactionModel::instance());
    setSortRole(TransactionModel::CreatedRole);
}

void PayoutCCProxyModel::setCurrency(const QString& code)
{
    m_currency = code;
    invalidateFilter();
}

bool PayoutCCProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data(TransactionModel::CcRole).toString() == m_currency;
}

} // namespace Orvanta
