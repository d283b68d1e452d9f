#include "gui/models/TransactionJson.h"

#include "core/Amount.h"

#include <QJsonValue>
#include <QRegularExpression>

#include <algorithm>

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

QString decimal(const QString& text)
{
    static const QRegularExpression plain(QStringLiteral("^([+-]?)([0-9]*)(?:\\.([0-9]*))?$"));
    const QRegularExpressionMatch match = plain.match(text.trimmed());
    if (!match.hasMatch() || (match.captured(2).isEmpty() && match.captured(3).isEmpty()))
        return QString();
    QString whole = match.captured(2);
    QString fraction = match.captured(3);
    while (whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (whole.isEmpty())
        whole = QStringLiteral("0");
    const bool zero = whole == QLatin1String("0") && fraction.isEmpty();
    const QString sign = match.captured(1) == QLatin1String("-") && !zero ? QStringLiteral("-") : QString();
    return sign + whole + (fraction.isEmpty() ? QString() : QLatin1Char('.') + fraction);
}

bool sameAmount(const QString& a, const QString& b)
{
    const QString x = decimal(a);
    const QString y = decimal(b);
    if (!x.isEmpty() || !y.isEmpty())
        return x == y;
    // Neither is a plain decimal ("1e-3"): their exact values.
    const std::optional<Amount> valueA = Amount::fromText(a);
    const std::optional<Amount> valueB = Amount::fromText(b);
    return valueA && valueB && *valueA == *valueB;
}

qint64 instantOf(const QJsonValue& value)
{
    double number = 0;
    bool ok = value.isDouble();
    if (ok)
        number = value.toDouble();
    else if (value.isString())
        number = value.toString().trimmed().toDouble(&ok);
    if (ok) {
        if (!std::isfinite(number) || number <= 0 || number > 9e15)
            return 0;
        // Milliseconds from 1973 on; seconds up to the year 5138.
        return qint64(number >= 1e11 ? number / 1000 : number);
    }
    QDateTime time = QDateTime::fromString(value.toString().trimmed(), Qt::ISODateWithMs);
    if (!time.isValid())
        return 0;
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    return std::max<qint64>(time.toSecsSinceEpoch(), 0);
}

QString addressKey(const QString& address)
{
    // Compared as the form sends them: without white space around.
    const QString trimmed = address.trimmed();
    static const QRegularExpression hex(QStringLiteral("^0[xX][0-9a-fA-F]+$"));
    return hex.match(trimmed).hasMatch() ? trimmed.toLower() : trimmed;
}

} // namespace TransactionJson
} // namespace Orvanta
