#include "gui/models/WalletCurrencyModel.h"

#include "gui/models/CoinModel.h"
#include "gui/models/ColumnIds.h"
#include "gui/models/NativeMinersModel.h"

namespace Orvanta {

WalletCurrencyModel* WalletCurrencyModel::instance()
{
    static WalletCurrencyModel model;
    return &model;
}

WalletCurrencyModel::WalletCurrencyModel()
{
    setSourceModel(NativeMinersModel::instance());
}

bool WalletCurrencyModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const
{
    return columnIdOf(sourceModel(), sourceColumn) == CoinModel::CurrencyColumn;
}

} // namespace Orvanta
