#include "gui/models/DynamicFeeEdit.h"
#include "gui/models/AmountSpinBox.h"
#include "gui/models/DynamicFeeEditForm.h"

#include <QLabel>

namespace Orvanta {

DynamicFeeEdit::DynamicFeeEdit(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui_DynamicFeeEdit>())
{
    ui->setupUi(this);
}

DynamicFeeEdit::~DynamicFeeEdit() = default;

Amount DynamicFeeEdit::fee() const
{
    return *Amount::fromText(QStringLiteral("0.1"));
}

void DynamicFeeEdit::setDecimals(int)
{
}

void DynamicFeeEdit::setCurrency(const QString& currency)
{
    ui->m_payout_fee_cc_label->setText(currency);
}

void DynamicFeeEdit::setMinimum(const Amount&)
{
}

} // namespace Orvanta
