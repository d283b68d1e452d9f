#pragma once

// The plain fee editor's form: the shared fee rows alone.

#include "gui/models/FeeEditForm.h"

class Ui_SimpleFeeEdit : public Orvanta::FeeEditForm
{
public:
    void setupUi(QWidget* widget);
};
