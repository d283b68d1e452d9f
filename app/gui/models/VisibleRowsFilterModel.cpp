#include "gui/models/VisibleRowsFilterModel.h"

#include "gui/models/CoinModel.h"
#include "gui/models/SmartMiningModel.h"

namespace Orvanta {

VisibleRowsFilterModel* VisibleRowsFilterModel::instance()
{
    static VisibleRowsFilterModel model;
    return &model;
}

VisibleRowsFilterModel::VisibleRowsFilterModel()
{
    setSourceModel(CoinModel::instance());
}

bool VisibleRowsFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (index.data(CoinModel::VisibleRole).toBool())
        return true;
    // Asked without constructing the smart-mining model: it is built on top of this proxy.
    return SmartMiningModel::isSmartMiningEnabled()
        && index.data(CoinModel::CoinIdRole).toString() == SmartMiningModel::chosenCoin();
}

} // namespace Orvanta
