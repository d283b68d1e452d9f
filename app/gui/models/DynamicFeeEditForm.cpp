#include "gui/models/DynamicFeeEditForm.h"
#include "gui/models/AmountSpinBox.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>

void Ui_DynamicFeeEdit::setupUi(QWidget* widget)
{
    setup(widget, "DynamicFeeEdit", 199, QCoreApplication::translate("DynamicFeeEdit", "Dynamic fee"));
    auto* hint = new QLabel(widget);
    hint->setObjectName(QStringLiteral("label"));
    hint->setPixmap(QPixmap(QStringLiteral(":/images/hint")));
    hint->setCursor(Qt::WhatsThisCursor);
    hint->setToolTip(QCoreApplication::translate(
        "DynamicFeeEdit",
        "<html><head/><body><p>Fee for each withdrawal is calculated basing on the algorithm created by Monero "
        "developers and depends on the amount of your withdrawal. It can vary from 0.02 to 0.1 XMR</p></body></html>"));
    horizontalLayout_7->addWidget(hint);
    horizontalLayout_7->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_4->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_payout_fee_spin->setEnabled(false);
}
