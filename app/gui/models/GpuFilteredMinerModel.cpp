#include "gui/models/GpuFilteredMinerModel.h"

#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "gui/models/CoinModel.h"
#include "gui/models/ColumnIds.h"
#include "gui/models/VisibleRowsFilterModel.h"

#include <QSize>

namespace Orvanta {

namespace {

bool showGpu()
{
    return Settings::instance().value(SettingsKey::ShowGpu, SettingsDefault::ShowGpu).toBool();
}

} // namespace

GpuFilteredMinerModel* GpuFilteredMinerModel::instance()
{
    static GpuFilteredMinerModel model;
    return &model;
}

GpuFilteredMinerModel::GpuFilteredMinerModel()
{
    setSourceModel(VisibleRowsFilterModel::instance());
}

void GpuFilteredMinerModel::setShowGpu(bool on)
{
    Settings::instance().setValue(SettingsKey::ShowGpu, on);
    invalidateFilter();
}

bool GpuFilteredMinerModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const
{
    const int id = columnIdOf(sourceModel(), sourceColumn);
    if (id == CoinModel::GpuMiningColumn || id == CoinModel::FarmSettingsColumn)
        return showGpu();
    return true;
}

QVariant GpuFilteredMinerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::SizeHintRole) {
        const int id = columnIdOf(this, section);
        const bool gpu = showGpu();
        if (id == CoinModel::CpuMiningColumn)
            return QSize(gpu ? 132 : 333, 50);
        if (id == CoinModel::CpuCoresColumn || (gpu && id == CoinModel::FarmSettingsColumn))
            return QSize(69, 50);
        if (gpu && id == CoinModel::GpuMiningColumn)
            return QSize(132, 50);
    }
    return QSortFilterProxyModel::headerData(section, orientation, role);
}

} // namespace Orvanta
