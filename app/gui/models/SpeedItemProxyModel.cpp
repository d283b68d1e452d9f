#include "gui/models/SpeedItemProxyModel.h"

#include "gui/models/SpeedItemModel.h"

namespace Orvanta {

SpeedItemProxyModel::SpeedItemProxyModel(bool cpu, SpeedItemModel* source)
    : m_speeds(source ? source : SpeedItemModel::shared())
    , m_cpu(cpu)
{
    setSourceModel(m_speeds);
}

SpeedItemProxyModel::~SpeedItemProxyModel() = default;

bool SpeedItemProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex&) const
{
    const bool processorRow = uint(sourceRow) < uint(m_speeds->threadCount());
    return m_cpu == processorRow;
}

} // namespace Orvanta
