#include "gui/models/FeeEditForm.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Orvanta {

void FeeEditForm::setup(QWidget* editor, const char* className, int width, const QString& titleText)
{
    if (editor->objectName().isEmpty())
        editor->setObjectName(QLatin1String(className));
    editor->resize(width, 56);
    auto* layout = new QVBoxLayout(editor);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(2);
    layout->setContentsMargins(0, 0, 0, 0);
    header = new QHBoxLayout;
    header->setObjectName(QStringLiteral("horizontalLayout_7"));
    title = new QLabel(titleText, editor);
    title->setObjectName(QStringLiteral("m_payout_fee_label"));
    header->addWidget(title);
    layout->addLayout(header);

    feeRow = new QWidget(editor);
    feeRow->setObjectName(QStringLiteral("m_fee_w"));
    feeRow->setMinimumHeight(32);
    feeRow->setMaximumHeight(32);
    feeRowLayout = new QHBoxLayout(feeRow);
    feeRowLayout->setObjectName(QStringLiteral("horizontalLayout_4"));
    feeRowLayout->setSpacing(0);
    feeRowLayout->setContentsMargins(0, 0, 0, 0);
    manual = new QWidget(feeRow);
    manual->setObjectName(QStringLiteral("m_manual_w"));
    auto* manualLayout = new QHBoxLayout(manual);
    manualLayout->setObjectName(QStringLiteral("horizontalLayout_8"));
    manualLayout->setSpacing(0);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    spin = new QDoubleSpinBox(manual);
    spin->setObjectName(QStringLiteral("m_payout_fee_spin"));
    spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    spin->setMaximum(1000000000);
    spin->setProperty("payout_ctl", QStringLiteral("1"));
    manualLayout->addWidget(spin);
    currency = new QLabel(manual);
    currency->setObjectName(QStringLiteral("m_payout_fee_cc_label"));
    manualLayout->addWidget(currency);
    feeRowLayout->addWidget(manual);
    layout->addWidget(feeRow);
}

} // namespace Orvanta
