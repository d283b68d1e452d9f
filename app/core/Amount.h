#pragma once

#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <optional>

namespace Orvanta {

// A money amount, exact: a whole number of 10^-18 parts of a coin. What the service or the user
// writes, with up to 18 decimals, is held as written and never passes through binary floating
// point, so what is shown, compared, summed and sent is what was read.
class Amount
{
public:
    // More decimals than any coin has; digits past them are cut.
    static constexpr int MaxDecimals = 18;

    Amount() = default;
    // `units` smallest units of a coin with `decimals` decimals (0 to 18).
    static Amount fromUnits(quint64 units, int decimals);
    static Amount fromUnits(qint64 units, int decimals);
    // A plain decimal ("-12.5", ".5", "3.") or one with an exponent ("1e-05"), blanks around it
    // allowed; digits past 18 decimals are cut toward zero. Nothing for any other text, nor from
    // 10^20 coins on.
    static std::optional<Amount> fromText(const QString& text);
    // A value of a parsed reply: a text as above, or a number by the shortest text that reads back
    // as it (the parser keeps a number no double holds as its text). Nothing for other types.
    static std::optional<Amount> fromVariant(const QVariant& value);

    // Smallest units of a coin with `decimals`, cut toward zero; nothing when negative or past
    // 64 bits.
    std::optional<quint64> units(int decimals) const;
    // Cut toward zero to `decimals`.
    Amount cut(int decimals) const;
    // The decimals it needs: 2 for 1.250.
    int decimals() const;
    bool isNegative() const { return m_parts < 0; }
    bool isZero() const { return m_parts == 0; }

    // Fixed point with `decimals` decimals (cut toward zero), "." as the point and no groups: what
    // requests carry and fields hold.
    QString text(int decimals) const;
    // The same with "," between groups of three digits, as the window shows amounts.
    QString groupedText(int decimals) const;
    // As a person writes it: no zeros after the last digit that counts ("0.5", "12").
    QString shortText() const;

    // Sums and differences stop at the largest amount held rather than wrap.
    friend Amount operator+(Amount a, Amount b);
    friend Amount operator-(Amount a, Amount b);
    friend bool operator==(Amount a, Amount b) { return a.m_parts == b.m_parts; }
    friend bool operator!=(Amount a, Amount b) { return a.m_parts != b.m_parts; }
    friend bool operator<(Amount a, Amount b) { return a.m_parts < b.m_parts; }
    friend bool operator>(Amount a, Amount b) { return a.m_parts > b.m_parts; }
    friend bool operator<=(Amount a, Amount b) { return a.m_parts <= b.m_parts; }
    friend bool operator>=(Amount a, Amount b) { return a.m_parts >= b.m_parts; }

private:
    __extension__ using Parts = __int128;
    explicit Amount(Parts parts)
        : m_parts(parts)
    {
    }

    Parts m_parts = 0;
};

} // namespace Orvanta
