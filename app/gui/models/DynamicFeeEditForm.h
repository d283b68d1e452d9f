#pragma once

// The dynamic fee editor's form: the shared fee rows with a hint and the amount fixed.

#include "gui/models/FeeEditForm.h"

class Ui_DynamicFeeEdit : public Orvanta::FeeEditForm
{
public:
    void setupUi(QWidget* widget);
};
