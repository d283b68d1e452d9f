#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace Orvanta {
namespace TransactionJson {

// A JSON string, or an empty text for a missing value or one of another type.
QString text(const QJsonObject& object, const char* key);
// Milliseconds since the epoch as a JSON number, truncated; a missing value is 0.
QDateTime millisecondsTime(const QJsonObject& object, const char* key);

// Rows are one withdrawal by their values, whatever the writing of the service's reply or list.
// An amount as a plain decimal without its dressing ("1.250000000000" and "1.25" are one
// amount); empty when the text is no plain decimal.
QString decimal(const QString& text);
// Two amounts of one value; amounts that are no plain decimal ("1e-3") by their numbers.
bool sameAmount(const QString& a, const QString& b);
// A row's time in seconds: seconds or milliseconds since 1970, as numbers or text, or ISO 8601
// text (UTC unless it says otherwise); 0 when it cannot be read.
qint64 instantOf(const QJsonValue& value);
// A hexadecimal address (0x...) in any letter case is one address; any other as written. White
// space around it does not count.
QString addressKey(const QString& address);

} // namespace TransactionJson
} // namespace Orvanta
