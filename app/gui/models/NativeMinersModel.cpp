#include "gui/models/NativeMinersModel.h"

#include "gui/models/CoinModel.h"
#include "gui/models/ColumnIds.h"
#include "gui/models/GpuFilteredMinerModel.h"

namespace Orvanta {

namespace {

const PageHeaderStyle HeaderStyle = {{"#464f64", "#293c46"}, {"#3a4955", "#31444d"}, {"#4c5669", "#3a4955"}, "#ffffff", "#808284",
     {202, 0, 0, 0, 0, 127, 85, 180, 66, 70, 45, 45}};

} // namespace

NativeMinersModel* NativeMinersModel::instance()
{
    static NativeMinersModel model;
    return &model;
}

NativeMinersModel::NativeMinersModel()
{
    setSourceModel(GpuFilteredMinerModel::instance());
}

bool NativeMinersModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return !sourceModel()->index(sourceRow, 0, sourceParent).data(CoinModel::CustomMinerRole).toBool();
}

bool NativeMinersModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const
{
    const int id = columnIdOf(sourceModel(), sourceColumn);
    return id != CoinModel::DeleteColumn;
}

QVariant NativeMinersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        bool handled = false;
        const int id = QSortFilterProxyModel::headerData(section, orientation, CoinModel::ColumnIdRole).toInt();
        const QVariant value = pageHeaderData(HeaderStyle, id, role, &handled);
        if (handled)
            return value;
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

} // namespace Orvanta
