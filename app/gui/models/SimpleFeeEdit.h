#pragma once

#include "gui/models/FeeEditForm.h"
#include "gui/models/IFee.h"

#include <QWidget>

class QLabel;
class QRadioButton;

namespace Orvanta {

class SimpleFeeEdit : public QWidget, public IFee
{
    Q_OBJECT

public:
    explicit SimpleFeeEdit(QWidget* parent = nullptr);
    ~SimpleFeeEdit() override;

    double fee() const override;
    void setDecimals(int decimals) override;
    void setCurrency(const QString& currency) override;
    void setMinimum(double minimum) override;

private:
    FeeEditForm m_form;
};

} // namespace Orvanta
