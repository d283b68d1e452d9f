#pragma once

// Coin table models over the fixture coins. The models are process-wide, so every test loads the
// fixture through them and removes the coins through the model again, the way the client does.

#include "CoinBench.h"
#include "ServiceDriver.h"

#include "gui/models/CoinModel.h"

#include <QAbstractItemModel>
#include <QBrush>
#include <QLinearGradient>
#include <QStringList>

namespace OrvantaTest {

// Empties the coin table through the model's own removal path.
inline void removeCoinsThroughModel()
{
    auto* model = Orvanta::CoinModel::instance();
    for (int row = model->rowCount() - 1; row >= 0; --row)
        model->coinRemoved(row);
}

// Row of a coin id in any model of the chain, -1 when absent.
inline int rowOf(const QAbstractItemModel* model, const QString& id)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data(Orvanta::CoinModel::CoinIdRole).toString() == id)
            return row;
    }
    return -1;
}

inline QStringList idsOf(const QAbstractItemModel* model)
{
    QStringList ids;
    for (int row = 0; row < model->rowCount(); ++row)
        ids << model->index(row, 0).data(Orvanta::CoinModel::CoinIdRole).toString();
    return ids;
}

// Column identifiers of a model's header, in order.
inline QList<int> columnIdsOf(const QAbstractItemModel* model)
{
    QList<int> ids;
    for (int column = 0; column < model->columnCount(); ++column)
        ids << model->headerData(column, Qt::Horizontal, Orvanta::CoinModel::ColumnIdRole).toInt();
    return ids;
}

// "solid #rrggbb" or "#aaaaaa>#bbbbbb@pos" for a two-stop linear gradient.
inline QString describeBrush(const QBrush& brush)
{
    if (const QGradient* gradient = brush.gradient()) {
        const QGradientStops stops = gradient->stops();
        if (stops.size() != 2)
            return QStringLiteral("gradient with %1 stops").arg(stops.size());
        return QStringLiteral("%1>%2@%3").arg(stops[0].second.name(), stops[1].second.name()).arg(stops[1].first);
    }
    return QStringLiteral("solid %1").arg(brush.color().name(QColor::HexArgb));
}

} // namespace OrvantaTest
