#pragma once

#include <QSortFilterProxyModel>

namespace Orvanta {

// Miners of other pools that the user entered: the other-pools page.
class CustomMinersModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    static CustomMinersModel* instance();
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    CustomMinersModel();
};

} // namespace Orvanta
