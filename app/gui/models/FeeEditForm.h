#pragma once

#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace Orvanta {

class AmountSpinBox;

// The rows the three fee editors' forms share: the heading row and the amount field with its currency.
class FeeEditForm
{
public:
    QHBoxLayout* horizontalLayout_7;
    QLabel* m_payout_fee_label;
    QWidget* m_fee_w;
    QHBoxLayout* horizontalLayout_4;
    QWidget* m_manual_w;
    AmountSpinBox* m_payout_fee_spin;
    QLabel* m_payout_fee_cc_label;

protected:
    void setup(QWidget* editor, const char* className, int width, const QString& titleText);
};

} // namespace Orvanta
