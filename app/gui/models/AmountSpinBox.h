#pragma once

#include "core/Amount.h"

#include <QDoubleSpinBox>

namespace Orvanta {

// A money field. It shows and reads numbers as the window writes them: "." as the decimal point
// and no group separators, whatever the system locale. Only the user changes what it holds: it
// never steps (wheel and step keys go to the page around it), and text it cannot read stays as
// typed or pasted, refused with a reason, never replaced by some amount nobody wrote; amount()
// keeps the last amount read until the text reads again. Amounts are never negative.
// The amount is the text's exact decimal (amount(), setAmount()); value() is only its nearest double.
class AmountSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    // Why the text is not taken, in the order it is checked.
    enum class Refusal {
        None,
        Empty, // nothing written, and the coin takes any amount
        Unreadable, // not digits with a point, nor followed by the coin's ticker
        Ambiguous, // a ",", a group separator of some locale or a second "."
        TooManyDecimals, // digits past the coin's decimals that are not zeros
        TooLarge, // more than a balance of the coin holds
        BelowLeast,
    };

    explicit AmountSpinBox(QWidget* parent = nullptr);

    Refusal refusal() const;
    bool isRefused() const { return refusal() != Refusal::None; }
    bool isBelowLeast() const { return refusal() == Refusal::BelowLeast; }
    // The coin's decimals, and as much as a coin's balance of 64-bit smallest units can hold: the
    // field takes every amount of the coin, and no digit past its decimals. What the user wrote
    // stays as written: a change of the coin's decimals refuses an amount they cannot carry, never
    // cuts it; the form's own figure is written with the new decimals where they carry it.
    void setCoinDecimals(int decimals);
    // The coin's ticker, read after an amount ("1.5 XMR") as a copied amount carries it.
    void setTicker(const QString& ticker);
    QString ticker() const { return m_ticker; }
    // The largest amount the field takes.
    Amount most() const;
    // The amount the text says, exactly; while the text does not read, the last one it said.
    Amount amount() const;
    // Shows the amount with the field's decimals, every digit as it is (cut past them).
    void setAmount(const Amount& amount);
    // The least amount taken: one below stays as typed and is refused, never raised to it.
    void setLeast(const Amount& least);
    Amount least() const { return m_least; }
    // Why text with a "," or a group separator is refused, for the form to show beside the mark.
    static QString refusalText();
    // Text with a ",", a group separator of some locale or a second ".".
    static bool isAmbiguous(const QString& text);

    QValidator::State validate(QString& text, int& pos) const override;
    void fixup(QString& text) const override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;
    void stepBy(int steps) override;

signals:
    // After every change of the text by the user, and of the coin's rules: whether it is now refused.
    void refusalSignal(bool refused);

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // The text as an amount, or why it is none.
    Refusal read(const QString& text, Amount* amount) const;
    std::optional<Amount> readText(const QString& text) const;

    QString m_ticker;
    Amount m_least;
    std::optional<Amount> m_most;
    mutable Amount m_amount;
    // The user changed the text since the form last set it.
    bool m_edited = false;
};

} // namespace Orvanta
