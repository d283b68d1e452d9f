#include "gui/models/SimpleFeeEdit.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>

namespace Orvanta {

SimpleFeeEdit::SimpleFeeEdit(QWidget* parent)
    : QWidget(parent)
{
    m_form.setup(this, "SimpleFeeEdit", 167, QCoreApplication::translate("SimpleFeeEdit", "Fee"));
    m_form.header->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_form.feeRowLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}

SimpleFeeEdit::~SimpleFeeEdit() = default;

double SimpleFeeEdit::fee() const
{
    return m_form.spin->value();
}

void SimpleFeeEdit::setDecimals(int decimals)
{
    m_form.spin->setDecimals(decimals);
}

void SimpleFeeEdit::setCurrency(const QString& currency)
{
    m_form.currency->setText(currency);
}

void SimpleFeeEdit::setMinimum(double minimum)
{
    m_form.spin->setMinimum(minimum);
    m_form.spin->setValue(minimum);
}

} // namespace Orvanta
