#pragma once

#include <QSortFilterProxyModel>

namespace Orvanta {

// The coins the user keeps visible, plus the coin smart mining currently mines.
class VisibleRowsFilterModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    static VisibleRowsFilterModel* instance();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    VisibleRowsFilterModel();
};

} // namespace Orvanta
