#include "gui/models/AmountSpinBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace Orvanta {

namespace {

// Characters some locale writes between groups of digits or as its decimal point, other than ".".
bool isSeparator(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('\'') || c.isSpace() || c == QChar(0x2019) || c == QChar(0x066B)
        || c == QChar(0x066C);
}

} // namespace

AmountSpinBox::AmountSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    QLocale english(QLocale::English);
    english.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    setLocale(english);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { emit refusalSignal(isRefused()); });
}

bool AmountSpinBox::isAmbiguous(const QString& text)
{
    int points = 0;
    for (QChar c : text.trimmed()) {
        if (isSeparator(c))
            return true;
        if (c == QLatin1Char('.'))
            ++points;
    }
    return points > 1;
}

bool AmountSpinBox::isRefused() const
{
    return isAmbiguous(lineEdit()->text()) || isBelowLeast();
}

std::optional<Amount> AmountSpinBox::readText(const QString& text) const
{
    const QString typed = text.trimmed();
    if (typed.isEmpty() || isAmbiguous(typed))
        return std::nullopt;
    for (QChar c : typed) {
        if ((c < QLatin1Char('0') || c > QLatin1Char('9')) && c != QLatin1Char('.'))
            return std::nullopt;
    }
    return Amount::fromText(typed);
}

void AmountSpinBox::setCoinDecimals(int decimals)
{
    const Amount most = Amount::fromUnits(std::numeric_limits<quint64>::max(), decimals);
    m_most = most;
    setDecimals(decimals);
    // The base's bound is the nearest double; the exact one is checked as typed.
    setMaximum(most.shortText().toDouble());
}

Amount AmountSpinBox::amount() const
{
    return readText(lineEdit()->text()).value_or(m_amount);
}

void AmountSpinBox::setAmount(const Amount& amount)
{
    m_amount = amount.cut(decimals());
    // The base rounds to the nearest double; textFromValue writes this amount for it.
    setValue(m_amount.text(decimals()).toDouble());
    const QString text = m_amount.text(decimals());
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
}

void AmountSpinBox::setLeast(const Amount& least)
{
    m_least = least;
    // The spin box's own minimum would raise a smaller amount without a word.
    setMinimum(0.0);
    emit refusalSignal(isRefused());
}

bool AmountSpinBox::isBelowLeast() const
{
    const QString typed = lineEdit()->text().trimmed();
    if (isAmbiguous(typed))
        return false;
    const std::optional<Amount> amount = readText(typed);
    // No amount at all is none the form could send either.
    return !amount || *amount < m_least;
}

QString AmountSpinBox::refusalText()
{
    return tr("Write the amount with \".\" as the decimal point and no thousands separators.");
}

QValidator::State AmountSpinBox::validate(QString& text, int&) const
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return QValidator::Intermediate;
    for (QChar c : typed) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digit && c != QLatin1Char('.') && !isSeparator(c))
            return QValidator::Invalid;
    }
    // Kept in the field, so the user sees what is refused; never read.
    if (isAmbiguous(typed))
        return QValidator::Intermediate;
    const int point = typed.indexOf(QLatin1Char('.'));
    if (point >= 0 && typed.size() - point - 1 > decimals())
        return QValidator::Invalid;
    if (typed == QLatin1String("."))
        return QValidator::Intermediate;
    // Every amount of the coin's decimals that the amount type holds, up to the field's maximum.
    const std::optional<Amount> value = readText(typed);
    const std::optional<Amount> most = m_most ? m_most : Amount::fromVariant(maximum());
    if (!value || (most && *value > *most))
        return QValidator::Invalid;
    return *value < Amount::fromVariant(minimum()).value_or(Amount()) ? QValidator::Intermediate
                                                                      : QValidator::Acceptable;
}

void AmountSpinBox::fixup(QString&) const
{
    // The base drops group separators here, which reads "1,234.5" or, under a locale with "." between
    // groups, "0.5" as another amount.
}

double AmountSpinBox::valueFromText(const QString& text) const
{
    const std::optional<Amount> read = readText(text);
    if (!read)
        return value();
    m_amount = read->cut(decimals());
    return m_amount.text(decimals()).toDouble();
}

QString AmountSpinBox::textFromValue(double value) const
{
    // The base hands back the double of the amount last set or read: its text is the amount's,
    // every digit, not the double's.
    const QString text = QString::number(value, 'f', decimals());
    // Also asked for the bounds, to size the field: nothing is kept here.
    if (text == QString::number(m_amount.text(decimals()).toDouble(), 'f', decimals()))
        return m_amount.text(decimals());
    return text;
}

void AmountSpinBox::stepBy(int steps)
{
    if (isRefused())
        return;
    // Whole coins up or down, exactly; never below none nor past the field's maximum.
    Amount next = amount();
    const Amount one = Amount::fromUnits(quint64(1), 0);
    for (int i = 0; i < std::abs(steps); ++i)
        next = steps > 0 ? next + one : next - one;
    const Amount most = m_most.value_or(Amount::fromVariant(maximum()).value_or(next));
    setAmount(std::max(Amount(), std::min(next, most)));
    lineEdit()->selectAll();
}

template <typename Handler> void AmountSpinBox::keepRefusedText(Handler&& handler)
{
    const QString typed = lineEdit()->text();
    if (!isAmbiguous(typed)) {
        handler();
        return;
    }
    // The previous value, not the minimum, while the text is not read.
    const CorrectionMode mode = correctionMode();
    setCorrectionMode(CorrectToPreviousValue);
    handler();
    setCorrectionMode(mode);
    if (lineEdit()->text() != typed)
        lineEdit()->setText(typed);
}

void AmountSpinBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        keepRefusedText([&] { QDoubleSpinBox::keyPressEvent(event); });
    else
        QDoubleSpinBox::keyPressEvent(event);
}

void AmountSpinBox::focusOutEvent(QFocusEvent* event)
{
    keepRefusedText([&] { QDoubleSpinBox::focusOutEvent(event); });
}

void AmountSpinBox::hideEvent(QHideEvent* event)
{
    keepRefusedText([&] { QDoubleSpinBox::hideEvent(event); });
}

} // namespace Orvanta
