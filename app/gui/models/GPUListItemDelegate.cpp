#include "GPUListItemDelegate.h"

#include <QPainter>

namespace Orvanta {

GPUListItemDelegate::GPUListItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

GPUListItemDelegate::~GPUListItemDelegate() = default;

void GPUListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.row() < index.model()->rowCount() - 1) {
        painter->save();
        painter->setPen(QColor(224, 224, 224));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
    QStyledItemDelegate::paint(painter, option, index);
}

QSize GPUListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    switch (index.column()) {
    case 0: size.setWidth(290); break;
    case 1: size.setWidth(100); break;
    case 2: size.setWidth(65); break;
    default: break;
    }
    return size;
}

} // namespace Orvanta
