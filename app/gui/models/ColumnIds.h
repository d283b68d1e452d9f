#pragma once

#include <QAbstractItemModel>
#include <QBrush>

namespace Orvanta {

// The coin table's column identifier of a model's horizontal header section; proxies remove
// columns, so everything past CoinModel asks for the identifier instead of a position.
int columnIdOf(const QAbstractItemModel* model, int section);

// Header look shared by the two page models.
struct PageHeaderStyle
{
    const char* currency[2];
    const char* narrow[2];
    const char* wide[2];
    const char* foregroundLight; // identifiers 0, 1 and 3
    const char* foreground;
    int widths[12]; // by identifier; 0 for identifiers 1 to 4, which come from the source
};

// Sets *handled when the role is one the page models answer themselves.
QVariant pageHeaderData(const PageHeaderStyle& style, int columnId, int role, bool* handled);

} // namespace Orvanta
