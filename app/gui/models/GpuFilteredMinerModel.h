#pragma once

#include <QSortFilterProxyModel>

namespace Orvanta {

// Hides the two graphics columns while the setting "showGpu" is off.
class GpuFilteredMinerModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    static GpuFilteredMinerModel* instance();
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Stores the setting and filters the columns again, also when the value is unchanged.
    void setShowGpu(bool on);

protected:
    bool filterAcceptsColumn(int sourceColumn, const QModelIndex& sourceParent) const override;

private:
    GpuFilteredMinerModel();
};

} // namespace Orvanta
