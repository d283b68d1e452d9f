#pragma once

#include "core/Amount.h"

#include <QDoubleSpinBox>

namespace Orvanta {

// An amount field that shows and reads numbers as the window writes them: "." as the decimal point
// and no group separators, whatever the system locale. Text that could be read two ways (a "," or
// a group separator) stays as typed and is refused: it is never read as some other amount, and
// value() keeps the last amount read until the text reads again. Amounts are never negative.
// The amount is the text's exact decimal (amount(), setAmount()); value() is only its nearest double.
class AmountSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit AmountSpinBox(QWidget* parent = nullptr);

    // Whether the text as it stands is refused: read two ways, or below the least amount.
    bool isRefused() const;
    // The coin's decimals, and as much as a coin's balance of 64-bit smallest units can hold: the
    // field takes every amount of the coin, and no digit past its decimals.
    void setCoinDecimals(int decimals);
    // The amount the text says, exactly; while the text does not read, the last one it said.
    Amount amount() const;
    // Shows the amount with the field's decimals, every digit as it is (cut past them).
    void setAmount(const Amount& amount);
    // The least amount taken: one below stays as typed and is refused, never raised to it.
    void setLeast(const Amount& least);
    Amount least() const { return m_least; }
    bool isBelowLeast() const;
    // Why such text is refused, for the form to show beside the mark.
    static QString refusalText();
    // Text with a ",", a group separator of some locale or a second ".".
    static bool isAmbiguous(const QString& text);

    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;
    void stepBy(int steps) override;

signals:
    // After every change of the text by the user: whether it is now refused.
    void refusalSignal(bool refused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Runs a base handler that would put the last value in place of refused text, and puts the
    // text back: the user sees what was refused, not an amount nobody typed.
    template <typename Handler> void keepRefusedText(Handler&& handler);

    // The text as an amount: the last one set or read, for the text the base writes back.
    std::optional<Amount> readText(const QString& text) const;

    Amount m_least;
    std::optional<Amount> m_most;
    mutable Amount m_amount;
};

} // namespace Orvanta
