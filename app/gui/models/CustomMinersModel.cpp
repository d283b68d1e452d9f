#include "gui/models/CustomMinersModel.h"

#include "gui/models/CoinModel.h"
#include "gui/models/ColumnIds.h"
#include "gui/models/GpuFilteredMinerModel.h"

namespace Orvanta {

namespace {

const PageHeaderStyle HeaderStyle = {{"#ffffff", "#E6E7E8"}, {"#FBFBFB", "#E6E7E8"}, {"#ffffff", "#FBFBFB"}, "#808284", "#808284",
     {203, 0, 0, 0, 0, 277, 205, 0, 0, 0, 45, 45}};

} // namespace

CustomMinersModel* CustomMinersModel::instance()
{
    static CustomMinersModel model;
    return &model;
}

CustomMinersModel::CustomMinersModel()
{
    setSourceModel(GpuFilteredMinerModel::instance());
}

bool CustomMinersModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    return sourceModel()->index(sourceRow, 0, sourceParent).data(CoinModel::CustomMinerRole).toBool();
}

bool CustomMinersModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const
{
    const int id = columnIdOf(sourceModel(), sourceColumn);
    return id <= CoinModel::DifficultyColumn || id == CoinModel::DeleteColumn || id == CoinModel::VisibilityColumn;
}

QVariant CustomMinersModel::headerData(int section, Qt::Orientation orientation, int role) const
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
