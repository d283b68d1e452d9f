#pragma once

#include <QAbstractItemModel>
#include <QThread>

namespace Orvanta {

// Processor thread counts 1..N (as int) followed by the graphics levels 1..4 (as uint).
class SpeedItemModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    // The process-wide model, built from the machine's ideal thread count.
    static SpeedItemModel* shared();

    explicit SpeedItemModel(int threads = QThread::idealThreadCount());
    ~SpeedItemModel() override;

    int threadCount() const { return m_threads; }

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    int m_threads;
};

} // namespace Orvanta
