#include "gui/models/NativeMinersModel.h"

#include "gui/models/CoinModel.h"

namespace Orvanta {

namespace {

const PageHeaderStyle HeaderStyle = {{"#464f64", "#293c46"},
                                     {"#3a4955", "#31444d"},
                                     {"#4c5669", "#3a4955"},
                                     "#ffffff",
                                     "#808284",
                                     {202, 0, 0, 0, 0, 127, 85, 180, 66, 70, 45, 45}};

} // namespace

NativeMinersModel* NativeMinersModel::instance()
{
    static NativeMinersModel model;
    return &model;
}

NativeMinersModel::NativeMinersModel()
    : PageMinersModel(false, HeaderStyle)
{
}

bool NativeMinersModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const
{
    const int id = columnIdOf(sourceModel(), sourceColumn);
    return id != CoinModel::DeleteColumn;
}

} // namespace Orvanta
