#pragma once

#include "gui/models/IFee.h"

#include <QWidget>

#include <memory>

class Ui_SimpleFeeEdit;

namespace Orvanta {

class SimpleFeeEdit : public QWidget, public IFee
{
    Q_OBJECT

public:
    explicit SimpleFeeEdit(QWidget* parent = nullptr);
    ~SimpleFeeEdit() override;

    Amount fee() const override;
    void setDecimals(int decimals) override;
    void setCurrency(const QString& currency) override;
    void setMinimum(const Amount& minimum) override;

private:
    std::unique_ptr<Ui_SimpleFeeEdit> ui;
};

} // namespace Orvanta
