#include "gui/models/AmountSpinBox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QWheelEvent>

#include <limits>

namespace Orvanta {

namespace {

// Characters some locale writes between groups of digits or as its decimal point, other than ".".
bool isSeparator(QChar c)
{
    return c == QLatin1Char(',') || c == QLatin1Char('\'') || c.isSpace() || c == QChar(0x2019) || c == QChar(0x066B)
        || c == QChar(0x066C);
}

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

AmountSpinBox::AmountSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    QLocale english(QLocale::English);
    english.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    setLocale(english);
    // Text that does not read keeps the amount last read; nothing is put in its place.
    setCorrectionMode(CorrectToPreviousValue);
    // A wheel turned over the field on the way down the page neither steps it nor takes the focus.
    setFocusPolicy(Qt::StrongFocus);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        m_edited = true;
        emit refusalSignal(isRefused());
    });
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

AmountSpinBox::Refusal AmountSpinBox::read(const QString& text, Amount* amount) const
{
    QString typed = text.trimmed();
    if (typed.isEmpty())
        return m_least > Amount() ? Refusal::BelowLeast : Refusal::Empty;
    // An amount copied with its coin's ticker, before or after it.
    if (!m_ticker.isEmpty()) {
        if (typed.endsWith(m_ticker, Qt::CaseInsensitive))
            typed.chop(m_ticker.size());
        else if (typed.startsWith(m_ticker, Qt::CaseInsensitive))
            typed.remove(0, m_ticker.size());
        typed = typed.trimmed();
    }
    bool digits = false;
    for (QChar c : typed) {
        if (!isDigit(c) && c != QLatin1Char('.') && !isSeparator(c))
            return Refusal::Unreadable;
        digits = digits || isDigit(c);
    }
    if (isAmbiguous(typed))
        return Refusal::Ambiguous;
    if (!digits)
        return Refusal::Unreadable;
    // Zeros past the last digit that counts are no digits the coin must carry: "1.50000000000000"
    // is 1.5 for a coin of 12 decimals.
    const int point = typed.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? typed : typed.left(point);
    QString fraction = point < 0 ? QString() : typed.mid(point + 1);
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (fraction.size() > decimals())
        return Refusal::TooManyDecimals;
    while (whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // The amount type holds whole coins below 10^20; the field far less.
    if (whole.size() > 20)
        return Refusal::TooLarge;
    const std::optional<Amount> value =
        Amount::fromText((whole.isEmpty() ? QStringLiteral("0") : whole) + QLatin1Char('.') + fraction);
    if (!value || *value > most())
        return Refusal::TooLarge;
    if (amount)
        *amount = *value;
    return *value < m_least ? Refusal::BelowLeast : Refusal::None;
}

std::optional<Amount> AmountSpinBox::readText(const QString& text) const
{
    Amount amount;
    const Refusal refusal = read(text, &amount);
    if (refusal == Refusal::None || refusal == Refusal::BelowLeast)
        return amount;
    return std::nullopt;
}

AmountSpinBox::Refusal AmountSpinBox::refusal() const
{
    return read(lineEdit()->text(), nullptr);
}

void AmountSpinBox::setCoinDecimals(int decimals)
{
    // What the field shows stays: the base writes its value back with the new decimals, rounded.
    const QString shown = lineEdit()->text();
    m_most = Amount::fromUnits(std::numeric_limits<quint64>::max(), decimals);
    setDecimals(decimals);
    // The base's bound is the nearest double; the exact one is checked as typed.
    setMaximum(m_most->shortText().toDouble());
    // The form's own figure is written again with the new decimals; the user's stays as written.
    const std::optional<Amount> amount = m_edited ? std::nullopt : readText(shown);
    const QString text = amount ? amount->text(decimals) : shown;
    if (amount)
        m_amount = *amount;
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    emit refusalSignal(isRefused());
}

void AmountSpinBox::setTicker(const QString& ticker)
{
    m_ticker = ticker.trimmed();
    emit refusalSignal(isRefused());
}

Amount AmountSpinBox::most() const
{
    return m_most.value_or(Amount::fromVariant(maximum()).value_or(Amount()));
}

Amount AmountSpinBox::amount() const
{
    return readText(lineEdit()->text()).value_or(m_amount);
}

void AmountSpinBox::setAmount(const Amount& amount)
{
    m_edited = false;
    m_amount = amount.cut(decimals());
    // The base rounds to the nearest double; textFromValue writes this amount for it.
    setValue(m_amount.text(decimals()).toDouble());
    const QString text = m_amount.text(decimals());
    if (lineEdit()->text() != text)
        lineEdit()->setText(text);
    emit refusalSignal(isRefused());
}

void AmountSpinBox::setLeast(const Amount& least)
{
    m_least = least;
    // The spin box's own minimum would raise a smaller amount without a word.
    setMinimum(0.0);
    emit refusalSignal(isRefused());
}

QString AmountSpinBox::refusalText()
{
    return tr("Write the amount with \".\" as the decimal point and no thousands separators.");
}

QValidator::State AmountSpinBox::validate(QString& text, int&) const
{
    // Never Invalid: what the user typed or pasted stays in sight, refused until it reads. An
    // amount below the least reads; the form refuses it.
    return readText(text) ? QValidator::Acceptable : QValidator::Intermediate;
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
    m_amount = *read;
    return m_amount.text(decimals()).toDouble();
}

QString AmountSpinBox::textFromValue(double value) const
{
    // The base writes its own value back after an edit, a focus change or new decimals: refused
    // text stays as the user put it.
    if (value == this->value() && !readText(lineEdit()->text()))
        return lineEdit()->text();
    // The base hands back the double of the amount last set or read: its text is the amount's,
    // every digit, not the double's.
    const QString text = QString::number(value, 'f', decimals());
    // Also asked for the bounds, to size the field: nothing is kept here.
    if (text == QString::number(m_amount.text(decimals()).toDouble(), 'f', decimals()))
        return m_amount.text(decimals());
    return text;
}

void AmountSpinBox::stepBy(int)
{
    // Money is never stepped: only what the user writes changes it.
}

QAbstractSpinBox::StepEnabled AmountSpinBox::stepEnabled() const
{
    return StepNone;
}

void AmountSpinBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // As in any text field: the page around may scroll, the amount stays.
        event->ignore();
        return;
    default: QDoubleSpinBox::keyPressEvent(event);
    }
}

void AmountSpinBox::wheelEvent(QWheelEvent* event)
{
    // A wheel turned over the field while scrolling the page scrolls the page.
    event->ignore();
}

} // namespace Orvanta
