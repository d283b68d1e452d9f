#pragma once

#include <QHeaderView>

namespace Orvanta {

// Horizontal header of the coin table: every section drawn from the shown model's header data,
// the caption indented by column identifier, a faint line along the bottom.
class MinerHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    explicit MinerHeaderView(QWidget* parent = nullptr);
    ~MinerHeaderView() override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    // A cell's width comes from its column, not from its data: a change of data measures no
    // section (measuring fits every row, and statistics change every row each second). Rows
    // that come or go, a new model and a change that names the size hint still measure.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QVector<int>& roles = QVector<int>()) override;
};

} // namespace Orvanta
