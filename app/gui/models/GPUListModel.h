#pragma once

#include <QAbstractTableModel>
#include <QSharedPointer>

namespace Orvanta {

class Coin;

// The graphics devices of one coin: name, on/off switch, rate. Keeps no copy: every call asks
// the coin again.
class GPUListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // These numbers belong to this model alone.
    enum Role { GpuNameRole = 257, GpuRunningRole = 258, GpuHashrateRole = 259, GpuBusyRole = 260 };
    enum Column { NameColumn = 0, SwitchColumn = 1, RateColumn = 2, ColumnCount = 3 };

    explicit GPUListModel(const QSharedPointer<Coin>& coin);
    ~GPUListModel() override;

    static QString rateText(quint64 rate);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QSharedPointer<Coin> m_coin;
};

} // namespace Orvanta
