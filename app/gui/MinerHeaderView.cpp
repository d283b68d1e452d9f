#include "MinerHeaderView.h"

#include "gui/models/CoinModel.h"

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QTextOption>
#include <QTreeView>

namespace Orvanta {

namespace {

// Caption indent by column identifier; 0 leaves the section to the style.
int captionIndent(uint columnId)
{
    switch (columnId) {
    case CoinModel::CurrencyColumn:
    case CoinModel::CpuMiningColumn:
    case CoinModel::GpuMiningColumn:
    case CoinModel::SharesColumn: return 20;
    case CoinModel::CpuCoresColumn:
    case CoinModel::DifficultyColumn:
    case CoinModel::UnconfirmedBalanceColumn:
    case CoinModel::RewardMethodColumn:
    case CoinModel::MergedMiningColumn: return 10;
    default: return 0;
    }
}

} // namespace

MinerHeaderView::MinerHeaderView(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
}

MinerHeaderView::~MinerHeaderView() = default;

void MinerHeaderView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles)
{
    if (roles.contains(Qt::SizeHintRole))
        QHeaderView::dataChanged(topLeft, bottomRight, roles);
}

void MinerHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    auto* tree = qobject_cast<QTreeView*>(parentWidget());
    QAbstractItemModel* source = tree ? tree->model() : model();
    if (!source)
        return;

    const uint columnId = source->headerData(logicalIndex, Qt::Horizontal, CoinModel::ColumnIdRole).toUInt();
    const QVariant brushValue = source->headerData(logicalIndex, Qt::Horizontal, Qt::BackgroundRole);
    const QVariant colourValue = source->headerData(logicalIndex, Qt::Horizontal, Qt::ForegroundRole);
    const QVariant fontValue = source->headerData(logicalIndex, Qt::Horizontal, Qt::FontRole);
    const QBrush brush = brushValue.canConvert<QBrush>() ? brushValue.value<QBrush>() : QBrush();
    const QColor colour = colourValue.canConvert<QColor>() ? colourValue.value<QColor>() : QColor();
    const QFont font = fontValue.canConvert<QFont>() ? fontValue.value<QFont>() : QFont();
    const QString caption = source->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(colour);
    painter->setBrush(brush);
    painter->setFont(font);
    painter->fillRect(rect, brush);
    const QRect measured = painter->boundingRect(rect, Qt::AlignVCenter | Qt::TextWordWrap, caption);
    const int indent = captionIndent(columnId);
    if (indent > 0)
        painter->drawText(QRectF(measured.translated(indent, 0)), caption, QTextOption());
    else
        QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();

    painter->save();
    painter->setPen(QColor(QStringLiteral("#1ad1d3d4")));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->restore();
}

} // namespace Orvanta
