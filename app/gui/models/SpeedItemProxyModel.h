#pragma once

#include <QSortFilterProxyModel>

namespace Orvanta {

class SpeedItemModel;

// The processor part (cpu) or the graphics part of the speed choices.
class SpeedItemProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    // Without a source the process-wide SpeedItemModel is used.
    explicit SpeedItemProxyModel(bool cpu, SpeedItemModel* source = nullptr);
    ~SpeedItemProxyModel() override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    SpeedItemModel* m_speeds;
    bool m_cpu;
};

} // namespace Orvanta
