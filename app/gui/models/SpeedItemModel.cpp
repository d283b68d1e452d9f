#include "gui/models/SpeedItemModel.h"

namespace Orvanta {

SpeedItemModel* SpeedItemModel::shared()
{
    static SpeedItemModel model;
    return &model;
}

SpeedItemModel::SpeedItemModel(int threads)
    : m_threads(threads)
{
}

SpeedItemModel::~SpeedItemModel() = default;

QModelIndex SpeedItemModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid())
        return {};
    return createIndex(row, column, quintptr(row));
}

QModelIndex SpeedItemModel::parent(const QModelIndex&) const
{
    return {};
}

int SpeedItemModel::rowCount(const QModelIndex& parent) const
{
    // Flat list: a valid parent has no rows, or generic views would walk an endless tree.
    return parent.isValid() ? 0 : m_threads + 4;
}

int SpeedItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

QVariant SpeedItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::UserRole))
        return {};
    const uint row = uint(index.row());
    // Compared as unsigned: with N = -1 every row counts as a processor row.
    if (row < uint(m_threads))
        return int(row) + 1;
    return uint(row - uint(m_threads) + 1);
}

QVariant SpeedItemModel::headerData(int, Qt::Orientation, int) const
{
    return {};
}

Qt::ItemFlags SpeedItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

} // namespace Orvanta
