#include "gui/models/DynamicFeeEdit.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>

namespace Orvanta {

DynamicFeeEdit::DynamicFeeEdit(QWidget* parent)
    : QWidget(parent)
{
    m_form.setup(this, "DynamicFeeEdit", 199, QCoreApplication::translate("DynamicFeeEdit", "Dynamic fee"));
    auto* hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("label"));
    hint->setPixmap(QPixmap(QStringLiteral(":/images/hint")));
    hint->setCursor(Qt::WhatsThisCursor);
    hint->setToolTip(QCoreApplication::translate(
        "DynamicFeeEdit",
        "<html><head/><body><p>Fee for each withdrawal is calculated basing on the algorithm created by Monero "
        "developers and depends on the amount of your withdrawal. It can vary from 0.02 to 0.1 XMR</p></body></html>"));
    m_form.header->addWidget(hint);
    m_form.header->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_form.feeRowLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_form.spin->setEnabled(false);
}

DynamicFeeEdit::~DynamicFeeEdit() = default;

double DynamicFeeEdit::fee() const
{
    return 0.1;
}

void DynamicFeeEdit::setDecimals(int)
{
}

void DynamicFeeEdit::setCurrency(const QString& currency)
{
    m_form.currency->setText(currency);
}

void DynamicFeeEdit::setMinimum(double)
{
}

} // namespace Orvanta
