#include "core/Amount.h"

#include <QLocale>

#include <limits>

namespace Orvanta {

namespace {

__extension__ using Parts = __int128;

// Exponents beyond this describe no amount held here; such texts are refused.
constexpr int MaxExponent = 400;
// Whole coins below 10^20, so that a sum of two amounts still fits.
constexpr int MaxIntegerDigits = 20;

constexpr Parts power10(int exponent)
{
    Parts value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

constexpr Parts Scale = power10(Amount::MaxDecimals);

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int clampDecimals(int decimals)
{
    return std::max(0, std::min(decimals, Amount::MaxDecimals));
}

QString digitsOf(Parts value)
{
    if (value == 0)
        return QStringLiteral("0");
    QString digits;
    while (value > 0) {
        digits.prepend(QChar(char16_t(u'0' + int(value % 10))));
        value /= 10;
    }
    return digits;
}

Parts largest()
{
    return std::numeric_limits<Parts>::max();
}

} // namespace

Amount Amount::fromUnits(quint64 units, int decimals)
{
    return Amount(Parts(units) * power10(MaxDecimals - clampDecimals(decimals)));
}

Amount Amount::fromUnits(qint64 units, int decimals)
{
    return Amount(Parts(units) * power10(MaxDecimals - clampDecimals(decimals)));
}

std::optional<Amount> Amount::fromText(const QString& input)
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
        return std::nullopt;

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
                return std::nullopt;
        }
        if (pos == start)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (pos != text.size())
        return std::nullopt;

    // Leading zeros count for nothing, also when an exponent moves the point.
    int leadingZeros = 0;
    while (leadingZeros < digits.size() - 1 && digits[leadingZeros] == QLatin1Char('0'))
        ++leadingZeros;
    digits.remove(0, leadingZeros);
    integerDigits -= leadingZeros;

    // The digits at or above 10^-18 make up the parts; the rest is cut.
    const int wholeDigits = integerDigits + exponent;
    if (wholeDigits > MaxIntegerDigits && digits != QLatin1String("0"))
        return std::nullopt;
    const int partDigits = wholeDigits + MaxDecimals;
    Parts parts = 0;
    for (int i = 0; i < partDigits; ++i)
        parts = parts * 10 + (i < digits.size() ? digits[i].digitValue() : 0);
    return Amount(negative ? -parts : parts);
}

std::optional<Amount> Amount::fromVariant(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QString: return fromText(value.toString());
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest text that reads back as the number: what the service wrote, for every
        // number a double holds.
        return fromText(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
    case QMetaType::Int:
    case QMetaType::LongLong: return fromText(QString::number(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong: return fromText(QString::number(value.toULongLong()));
    default: return std::nullopt;
    }
}

std::optional<quint64> Amount::units(int decimals) const
{
    if (m_parts < 0)
        return std::nullopt;
    const Parts units = m_parts / power10(MaxDecimals - clampDecimals(decimals));
    if (units > Parts(std::numeric_limits<quint64>::max()))
        return std::nullopt;
    return quint64(units);
}

Amount Amount::cut(int decimals) const
{
    const Parts step = power10(MaxDecimals - clampDecimals(decimals));
    return Amount(m_parts / step * step);
}

int Amount::decimals() const
{
    int decimals = MaxDecimals;
    for (Parts parts = m_parts; decimals > 0 && parts % 10 == 0; parts /= 10)
        --decimals;
    return decimals;
}

QString Amount::text(int decimals) const
{
    decimals = clampDecimals(decimals);
    const Parts magnitude = m_parts < 0 ? -m_parts : m_parts;
    const Parts fraction = magnitude % Scale / power10(MaxDecimals - decimals);
    QString text = digitsOf(magnitude / Scale);
    if (decimals > 0) {
        const QString fractionDigits = digitsOf(fraction);
        text += QLatin1Char('.') + QString(decimals - fractionDigits.size(), QLatin1Char('0')) + fractionDigits;
    }
    // A negative amount that the cut leaves at zero is zero.
    const bool negative = m_parts < 0 && (magnitude / Scale != 0 || fraction != 0);
    return negative ? QLatin1Char('-') + text : text;
}

QString Amount::groupedText(int decimals) const
{
    QString text = this->text(decimals);
    const int start = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    const int point = text.contains(QLatin1Char('.')) ? int(text.indexOf(QLatin1Char('.'))) : int(text.size());
    for (int at = point - 3; at > start; at -= 3)
        text.insert(at, QLatin1Char(','));
    return text;
}

QString Amount::shortText() const
{
    return text(decimals());
}

Amount operator+(Amount a, Amount b)
{
    Parts sum = 0;
    if (__builtin_add_overflow(a.m_parts, b.m_parts, &sum))
        return Amount(b.m_parts > 0 ? largest() : -largest());
    return Amount(sum);
}

Amount operator-(Amount a, Amount b)
{
    Parts difference = 0;
    if (__builtin_sub_overflow(a.m_parts, b.m_parts, &difference))
        return Amount(b.m_parts < 0 ? largest() : -largest());
    return Amount(difference);
}

} // namespace Orvanta
