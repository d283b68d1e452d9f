#include "gui/models/SimpleFeeEdit.h"
#include "gui/models/AmountSpinBox.h"
#include "gui/models/SimpleFeeEditForm.h"

#include <QLabel>

namespace Orvanta {

SimpleFeeEdit::SimpleFeeEdit(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui_SimpleFeeEdit>())
{
    ui->setupUi(this);
}

SimpleFeeEdit::~SimpleFeeEdit() = default;

Amount SimpleFeeEdit::fee() const
{
    return ui->m_payout_fee_spin->amount();
}

void SimpleFeeEdit::setDecimals(int decimals)
{
    ui->m_payout_fee_spin->setCoinDecimals(decimals);
}

void SimpleFeeEdit::setCurrency(const QString& currency)
{
    ui->m_payout_fee_cc_label->setText(currency);
    ui->m_payout_fee_spin->setTicker(currency);
}

void SimpleFeeEdit::setMinimum(const Amount& minimum)
{
    ui->m_payout_fee_spin->setLeast(minimum);
    ui->m_payout_fee_spin->setAmount(minimum);
}

} // namespace Orvanta
