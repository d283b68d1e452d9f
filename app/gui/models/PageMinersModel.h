#pragma once

#include "gui/models/ColumnIds.h"

#include <QSortFilterProxyModel>

namespace Orvanta {

// A page of the coin table over the graphics-column filter: the service's coins or the miners of
// other pools, with the page's own header look.
class PageMinersModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    PageMinersModel(bool customMiners, const PageHeaderStyle& style);
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    bool m_custom;
    const PageHeaderStyle& m_style;
};

} // namespace Orvanta
