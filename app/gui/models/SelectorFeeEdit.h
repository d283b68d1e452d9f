#pragma once

#include "gui/models/IFee.h"

#include <QWidget>

#include <memory>

class Ui_SelectorFeeEdit;

namespace Orvanta {

class SelectorFeeEdit : public QWidget, public IFee
{
    Q_OBJECT

public:
    explicit SelectorFeeEdit(QWidget* parent = nullptr);
    ~SelectorFeeEdit() override;

    Amount fee() const override;
    void setDecimals(int decimals) override;
    void setCurrency(const QString& currency) override;
    void setMinimum(const Amount& minimum) override;

    void setManualMode(bool manual);
    bool isManualMode() const { return m_manualMode; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui_SelectorFeeEdit> ui;
    bool m_manualMode = false;
};

} // namespace Orvanta
