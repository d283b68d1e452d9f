#include "gui/models/FeeEditForm.h"
#include "gui/models/AmountSpinBox.h"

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
    horizontalLayout_7 = new QHBoxLayout;
    horizontalLayout_7->setObjectName(QStringLiteral("horizontalLayout_7"));
    m_payout_fee_label = new QLabel(titleText, editor);
    m_payout_fee_label->setObjectName(QStringLiteral("m_payout_fee_label"));
    horizontalLayout_7->addWidget(m_payout_fee_label);
    layout->addLayout(horizontalLayout_7);

    m_fee_w = new QWidget(editor);
    m_fee_w->setObjectName(QStringLiteral("m_fee_w"));
    m_fee_w->setMinimumHeight(32);
    m_fee_w->setMaximumHeight(32);
    horizontalLayout_4 = new QHBoxLayout(m_fee_w);
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setSpacing(0);
    horizontalLayout_4->setContentsMargins(0, 0, 0, 0);
    m_manual_w = new QWidget(m_fee_w);
    m_manual_w->setObjectName(QStringLiteral("m_manual_w"));
    auto* manualLayout = new QHBoxLayout(m_manual_w);
    manualLayout->setObjectName(QStringLiteral("horizontalLayout_8"));
    manualLayout->setSpacing(0);
    manualLayout->setContentsMargins(0, 0, 0, 0);
    m_payout_fee_spin = new AmountSpinBox(m_manual_w);
    m_payout_fee_spin->setObjectName(QStringLiteral("m_payout_fee_spin"));
    m_payout_fee_spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_payout_fee_spin->setMaximum(1000000000);
    m_payout_fee_spin->setProperty("payout_ctl", QStringLiteral("1"));
    manualLayout->addWidget(m_payout_fee_spin);
    m_payout_fee_cc_label = new QLabel(m_manual_w);
    m_payout_fee_cc_label->setObjectName(QStringLiteral("m_payout_fee_cc_label"));
    m_payout_fee_cc_label->setTextFormat(Qt::PlainText);
    manualLayout->addWidget(m_payout_fee_cc_label);
    horizontalLayout_4->addWidget(m_manual_w);
    layout->addWidget(m_fee_w);
}

} // namespace Orvanta
