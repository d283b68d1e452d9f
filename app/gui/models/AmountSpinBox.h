#pragma once

#include <QDoubleSpinBox>

namespace Orvanta {

// An amount field that shows and reads numbers as the window writes them: "." as the decimal point
// and no group separators, whatever the system locale. Text that could be read two ways (a "," or
// a group separator) stays as typed and is refused: it is never read as some other amount, and
// value() keeps the last amount read until the text reads again. Amounts are never negative.
class AmountSpinBox : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit AmountSpinBox(QWidget* parent = nullptr);

    // Whether the text as it stands is refused: read two ways, or below the least amount.
    bool isRefused() const;
    // The least amount taken: one below stays as typed and is refused, never raised to it.
    void setLeast(double least);
    double least() const { return m_least; }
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

    double m_least = 0.0;
};

} // namespace Orvanta
