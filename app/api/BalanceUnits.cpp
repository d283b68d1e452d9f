#include "api/BalanceUnits.h"

namespace Orvanta {

namespace BalanceUnits {

namespace {

// Exponents beyond this cannot describe a balance of 64 bits; the texts are refused.
constexpr int MaxExponent = 400;

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

quint64 fromText(const QString& input, int precision)
{
    const QString text = input.trimmed();
    int pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-')))
        negative = text[pos++] == QLatin1Char('-');

    QString digits;
    int integerDigits = 0;
    while (pos < text.size() && isDigit(text[pos])) {
        digits += text[pos++];
        ++integerDigits;
    }
    if (pos < text.size() && text[pos] == QLatin1Char('.')) {
        ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            digits += text[pos++];
    }
    if (digits.isEmpty())
        return 0;

    int exponent = 0;
    if (pos < text.size() && (text[pos] == QLatin1Char('e') || text[pos] == QLatin1Char('E'))) {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == QLatin1Char('+') || text[pos] == QLatin1Char('-')))
            negativeExponent = text[pos++] == QLatin1Char('-');
        const int start = pos;
        while (pos < text.size() && isDigit(text[pos])) {
            exponent = exponent * 10 + text[pos++].digitValue();
            if (exponent > MaxExponent)
                return 0;
        }
        if (pos == start)
            return 0;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (pos != text.size() || precision < 0 || precision > MaxExponent)
        return 0;

    // The leading digits that lie at or above 10^-precision make up the units; the rest is cut.
    const int unitDigits = integerDigits + exponent + precision;
    if (unitDigits <= 0)
        return 0;
    QString units = digits.left(unitDigits);
    if (unitDigits > digits.size())
        units += QString(unitDigits - digits.size(), QLatin1Char('0'));

    while (units.size() > 1 && units.startsWith(QLatin1Char('0')))
        units.remove(0, 1);
    bool ok = false;
    const quint64 value = units.toULongLong(&ok);
    if (!ok || (negative && value != 0))
        return 0;
    return value;
}

qint64 ethereumPoolBalance(qint64 poolBalance)
{
    return poolBalance / 1000000;
}

} // namespace BalanceUnits

} // namespace Orvanta
