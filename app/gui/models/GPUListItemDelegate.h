#pragma once

#include <QStyledItemDelegate>

namespace Orvanta {

// Rows of the GPU list: a light separator under every row but the last, fixed column widths.
class GPUListItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit GPUListItemDelegate(QObject* parent = nullptr);
    ~GPUListItemDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace Orvanta
