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
};

} // namespace Orvanta
