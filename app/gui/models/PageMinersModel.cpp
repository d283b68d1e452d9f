#include "gui/models/PageMinersModel.h"

#include "gui/models/CoinModel.h"
#include "gui/models/GpuFilteredMinerModel.h"

namespace Orvanta {

PageMinersModel::PageMinersModel(bool customMiners, const PageHeaderStyle& style)
    : m_custom(customMiners)
    , m_style(style)
{
    setSourceModel(GpuFilteredMinerModel::instance());
}

bool PageMinersModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return sourceModel()->index(sourceRow, 0, sourceParent).data(CoinModel::CustomMinerRole).toBool() == m_custom;
}

QVariant PageMinersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        bool handled = false;
        const int id = QSortFilterProxyModel::headerData(section, orientation, CoinModel::ColumnIdRole).toInt();
        const QVariant value = pageHeaderData(m_style, id, role, &handled);
        if (handled)
            return value;
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

} // namespace Orvanta
