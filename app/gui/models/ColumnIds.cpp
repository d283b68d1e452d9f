#include "gui/models/ColumnIds.h"

#include "gui/models/CoinModel.h"

#include <QColor>
#include <QFont>
#include <QSize>

namespace Orvanta {

int columnIdOf(const QAbstractItemModel* model, int section)
{
    if (!model)
        return -1;
    const QVariant id = model->headerData(section, Qt::Horizontal, CoinModel::ColumnIdRole);
    return id.isValid() ? id.toInt() : -1;
}

QVariant pageHeaderData(const PageHeaderStyle& style, int id, int role, bool* handled)
{
    *handled = true;
    auto gradient = [](const char* const pair[2]) {
        return CoinModel::horizontalGradient(QColor(QLatin1String(pair[0])), QColor(QLatin1String(pair[1])), false);
    };
    switch (role) {
    case Qt::FontRole: {
        QFont font;
        font.setPixelSize(10);
        font.setWeight(QFont::Normal);
        return font;
    }
    case Qt::BackgroundRole:
        if (id == CoinModel::CurrencyColumn)
            return gradient(style.currency);
        if (id == CoinModel::CpuCoresColumn || id == CoinModel::FarmSettingsColumn)
            return gradient(style.narrow);
        if (id == CoinModel::CpuMiningColumn || id == CoinModel::GpuMiningColumn)
            return gradient(style.wide);
        return QBrush(Qt::white);
    case Qt::ForegroundRole:
        if (id == CoinModel::CurrencyColumn || id == CoinModel::CpuMiningColumn || id == CoinModel::GpuMiningColumn)
            return QColor(QLatin1String(style.foregroundLight));
        return QColor(QLatin1String(style.foreground));
    case Qt::SizeHintRole:
        if (id >= CoinModel::CpuMiningColumn && id <= CoinModel::FarmSettingsColumn)
            break;
        return QSize(id >= 0 && id < 12 ? style.widths[id] : 0, 50);
    default: break;
    }
    *handled = false;
    return {};
}

} // namespace Orvanta
