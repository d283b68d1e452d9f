#include "gui/models/AmountSpinBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <cmath>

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

void AmountSpinBox::setLeast(double least)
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
    bool ok = false;
    const double amount = typed.toDouble(&ok);
    // Compared at the field's decimals: the least as written is taken.
    const double unit = std::pow(10.0, decimals());
    // No amount at all is none the form could send either.
    return typed.isEmpty() || !ok || std::llround(amount * unit) < std::llround(m_least * unit);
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
    bool ok = false;
    const double value = typed.toDouble(&ok);
    if (!ok || value > maximum())
        return QValidator::Invalid;
    return value < minimum() ? QValidator::Intermediate : QValidator::Acceptable;
}

void AmountSpinBox::fixup(QString&) const
{
    // The base drops group separators here, which reads "1,234.5" or, under a locale with "." between
    // groups, "0.5" as another amount.
}

double AmountSpinBox::valueFromText(const QString& text) const
{
    return isAmbiguous(text) ? value() : text.trimmed().toDouble();
}

QString AmountSpinBox::textFromValue(double value) const
{
    return QString::number(value, 'f', decimals());
}

void AmountSpinBox::stepBy(int steps)
{
    if (!isRefused())
        QDoubleSpinBox::stepBy(steps);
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
