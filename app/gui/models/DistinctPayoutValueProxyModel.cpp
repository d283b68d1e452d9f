#include "gui/models/DistinctPayoutValueProxyModel.h"

#include "gui/models/PayoutCCProxyModel.h"
#include "gui/models/TransactionModel.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <vector>

namespace Orvanta {

DistinctPayoutValueProxyModel::DistinctPayoutValueProxyModel(int valueRole, QObject* parent)
    : QSortFilterProxyModel(parent)
    , m_valueRole(valueRole)
    , m_coin(new PayoutCCProxyModel(this))
{
    // Connected before the base class connects itself, so the accepted rows are stale by the time
    // it filters again after a change.
    connect(m_coin, &QAbstractItemModel::rowsInserted, this, &DistinctPayoutValueProxyModel::markStale);
    connect(m_coin, &QAbstractItemModel::rowsRemoved, this, &DistinctPayoutValueProxyModel::markStale);
    connect(m_coin, &QAbstractItemModel::rowsMoved, this, &DistinctPayoutValueProxyModel::markStale);
    connect(m_coin, &QAbstractItemModel::modelReset, this, &DistinctPayoutValueProxyModel::markStale);
    connect(m_coin, &QAbstractItemModel::layoutChanged, this, &DistinctPayoutValueProxyModel::markStale);
    connect(m_coin, &QAbstractItemModel::dataChanged, this, &DistinctPayoutValueProxyModel::markStale);
    setSourceModel(m_coin);
    // And after it: a newer value can push the oldest of ten out, which the base class, filtering
    // only the changed rows, would leave in place.
    connect(m_coin, &QAbstractItemModel::rowsInserted, this, &DistinctPayoutValueProxyModel::settle);
    connect(m_coin, &QAbstractItemModel::rowsRemoved, this, &DistinctPayoutValueProxyModel::settle);
    connect(m_coin, &QAbstractItemModel::dataChanged, this, &DistinctPayoutValueProxyModel::settle);
    setSortRole(TransactionModel::CreatedRole);
    sort(0, Qt::DescendingOrder);
}

void DistinctPayoutValueProxyModel::setCurrency(const QString& code)
{
    m_coin->setCurrency(code);
}

QVariant DistinctPayoutValueProxyModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: return QSortFilterProxyModel::data(index, m_valueRole);
    case Qt::FontRole:
    case Qt::ForegroundRole: return QVariant();
    default: return QSortFilterProxyModel::data(index, role);
    }
}

void DistinctPayoutValueProxyModel::refilter()
{
    markStale();
    invalidateFilter();
}

void DistinctPayoutValueProxyModel::markStale()
{
    m_stale = true;
}

void DistinctPayoutValueProxyModel::settle()
{
    if (m_stale)
        collect();
    QSet<int> shown;
    for (int row = 0; row < rowCount(); ++row)
        shown.insert(mapToSource(index(row, 0)).row());
    if (shown != m_accepted)
        invalidateFilter();
}

void DistinctPayoutValueProxyModel::collect() const
{
    struct Candidate
    {
        int row;
        QDateTime created;
    };
    std::vector<Candidate> firsts;
    QSet<QString> seen;
    const int rows = m_coin->rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = m_coin->index(row, 0);
        // A kind that does not read as a transaction type counts as a payout.
        const QVariant kind = index.data(TransactionModel::KindRole);
        if (kind.canConvert<TransactionType>() && kind.value<TransactionType>() != TransactionType::Payout)
            continue;
        const QString value = valueOf(index);
        if ((value.isEmpty() && !offersEmptyValue()) || seen.contains(value))
            continue;
        seen.insert(value);
        firsts.push_back({row, index.data(TransactionModel::CreatedRole).toDateTime()});
    }
    // The newest ten; of equal times the later arrival counts as newer.
    std::stable_sort(firsts.begin(), firsts.end(), [](const Candidate& a, const Candidate& b) {
        return a.created != b.created ? a.created > b.created : a.row > b.row;
    });
    m_accepted.clear();
    for (size_t i = 0; i < firsts.size() && i < size_t(MaxRows); ++i)
        m_accepted.insert(firsts[i].row);
    m_stale = false;
}

bool DistinctPayoutValueProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (sourceParent.isValid())
        return false;
    if (m_stale)
        collect();
    return m_accepted.contains(sourceRow);
}

bool DistinctPayoutValueProxyModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const
{
    return sourceColumn == TransactionModel::AddressColumn;
}

} // namespace Orvanta
