#include "GPUListModel.h"

#include "core/Coin.h"
#include "core/Settings.h"

#include <QFont>

#include <vector>

namespace Orvanta {

GPUListModel::GPUListModel(const QSharedPointer<Coin>& coin)
    : QAbstractTableModel(nullptr)
    , m_coin(coin)
{
}

GPUListModel::~GPUListModel() = default;

QString GPUListModel::rateText(quint64 rate)
{
    const auto scaled = Coin::formatHashrate(double(rate));
    return QStringLiteral("%1 %2").arg(QString::number(scaled.first, 'f', 2), scaled.second);
}

QModelIndex GPUListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || column < 0 || column >= ColumnCount)
        return {};
    const QVector<quint64> devices = m_coin->supportedGpus();
    if (row >= devices.size())
        return {};
    return createIndex(row, column, quintptr(devices.at(row)));
}

int GPUListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_coin->supportedGpus().size();
}

int GPUListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant GPUListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const quint16 device = quint16(index.internalId());
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == NameColumn)
            return data(index, GpuNameRole);
        if (index.column() == RateColumn)
            return rateText(data(index, GpuHashrateRole).toULongLong());
        return {};
    case Qt::FontRole: {
        QFont font;
        font.setWeight(75);
        return font;
    }
    case Qt::TextAlignmentRole:
        return int(index.column() == NameColumn ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
    case GpuNameRole: return m_coin->gpuName(device);
    case GpuRunningRole: return m_coin->isGpuDeviceRunning(device);
    case GpuHashrateRole: return QVariant::fromValue<quint64>(m_coin->gpuDeviceHashrate(device));
    case GpuBusyRole: return Coin::isGpuBusy(device);
    default: return {};
    }
}

bool GPUListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.column() != SwitchColumn || role != GpuRunningRole)
        return QAbstractTableModel::setData(index, value, role);
    const quint16 device = quint16(index.internalId());

    // The graphics side is one miner over a set of devices: every change restarts it.
    std::vector<quint64> others;
    for (quint64 gpu : m_coin->supportedGpus()) {
        if (gpu != device && m_coin->isGpuDeviceRunning(quint16(gpu)))
            others.push_back(gpu);
    }
    if (value.toBool()) {
        // Recorded under the coin id, the key start, stop and restore use.
        Settings::instance().setGpuState(m_coin->info().id, device, true);
        others.push_back(device);
        if (m_coin->isGpuRunning())
            m_coin->stopGpu(true);
        m_coin->startGpu(others);
    } else {
        m_coin->stopGpu(false);
        if (!others.empty())
            m_coin->startGpu(others);
    }
    emit dataChanged(index, index, {GpuRunningRole});
    return true;
}

Qt::ItemFlags GPUListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return index.column() == SwitchColumn ? Qt::ItemIsEditable : Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (index.column() == SwitchColumn)
        result |= Qt::ItemIsEditable;
    return result;
}

} // namespace Orvanta
