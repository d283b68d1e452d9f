#pragma once

#include <QSortFilterProxyModel>

namespace Orvanta {

// The service's own coins without the delete column: the mining page.
class NativeMinersModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    static NativeMinersModel* instance();
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    NativeMinersModel();
};

} // namespace Orvanta
