#include "gui/models/CustomMinersModel.h"

#include "gui/models/CoinModel.h"

namespace Orvanta {

namespace {

const PageHeaderStyle HeaderStyle = {{"#ffffff", "#E6E7E8"},
                                     {"#FBFBFB", "#E6E7E8"},
                                     {"#ffffff", "#FBFBFB"},
                                     "#808284",
                                     "#808284",
                                     {203, 0, 0, 0, 0, 277, 205, 0, 0, 0, 45, 45}};

} // namespace

CustomMinersModel* CustomMinersModel::instance()
{
    static CustomMinersModel model;
    return &model;
}

CustomMinersModel::CustomMinersModel()
    : PageMinersModel(true, HeaderStyle)
{
}

bool CustomMinersModel::filterAcceptsColumn(int sourceColumn, const QModelIndex&) const
{
    const int id = columnIdOf(sourceModel(), sourceColumn);
    return id <= CoinModel::DifficultyColumn || id == CoinModel::DeleteColumn || id == CoinModel::VisibilityColumn;
}

} // namespace Orvanta
