#pragma once

// The preset fee editor's form: the shared fee rows with the preset choice and the switch to manual
// entry.

#include "gui/models/FeeEditForm.h"

#include <QLabel>
#include <QRadioButton>
#include <QWidget>

class Ui_SelectorFeeEdit : public Orvanta::FeeEditForm
{
public:
    QLabel* m_fee_option_lb;
    QWidget* m_fee_rb;
    QRadioButton* m_cheap_fee_rb;
    QRadioButton* m_fast_fee_rb;

    void setupUi(QWidget* widget);
};
