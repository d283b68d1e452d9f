#pragma once

#include <QWidget>

class QDoubleSpinBox;
class QHBoxLayout;
class QLabel;

namespace Orvanta {

// The rows the three fee editors share: the heading row and the amount field with its currency.
struct FeeEditForm
{
    QHBoxLayout* header;
    QLabel* title;
    QWidget* feeRow;
    QHBoxLayout* feeRowLayout;
    QWidget* manual;
    QDoubleSpinBox* spin;
    QLabel* currency;

    void setup(QWidget* editor, const char* className, int width, const QString& titleText);
};

} // namespace Orvanta
