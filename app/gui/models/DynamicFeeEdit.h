#pragma once

#include "gui/models/IFee.h"

#include <QWidget>

#include <memory>

class Ui_DynamicFeeEdit;

namespace Orvanta {

class DynamicFeeEdit : public QWidget, public IFee
{
    Q_OBJECT

public:
    explicit DynamicFeeEdit(QWidget* parent = nullptr);
    ~DynamicFeeEdit() override;

    Amount fee() const override;
    void setDecimals(int decimals) override;
    void setCurrency(const QString& currency) override;
    void setMinimum(const Amount& minimum) override;

private:
    std::unique_ptr<Ui_DynamicFeeEdit> ui;
};

} // namespace Orvanta
