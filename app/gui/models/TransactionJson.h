#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace Orvanta {
namespace TransactionJson {

// A JSON string, or an empty text for a missing value or one of another type.
QString text(const QJsonObject& object, const char* key);
// Milliseconds since the epoch as a JSON number, truncated; a missing value is 0.
QDateTime millisecondsTime(const QJsonObject& object, const char* key);

} // namespace TransactionJson
} // namespace Orvanta
