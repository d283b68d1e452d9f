#pragma once

#include <QPixmap>
#include <QString>

namespace Orvanta {

// The coin's disc (":/images/<id>", or "<id>_big" for the wallet page) with the ticker written
// on it. The ticker comes from the pool configuration, so a coin whose id differs from its
// ticker still shows the ticker. Null when the coin has no disc.
QPixmap coinMark(const QString& coinId, const QString& ticker, bool big = false);

} // namespace Orvanta
