#include "gui/models/TransactionJson.h"

#include <QJsonValue>

#include <cmath>

namespace Orvanta {
namespace TransactionJson {

QString text(const QJsonObject& object, const char* key)
{
    return object.value(QLatin1String(key)).toString();
}

QDateTime millisecondsTime(const QJsonObject& object, const char* key)
{
    const double value = object.value(QLatin1String(key)).toDouble();
    // Outside the 64-bit range the conversion would be undefined; such a time reads as 0.
    const bool representable = std::isfinite(value) && value > -9.2e18 && value < 9.2e18;
    return QDateTime::fromMSecsSinceEpoch(representable ? qint64(value) : 0);
}

} // namespace TransactionJson
} // namespace Orvanta
