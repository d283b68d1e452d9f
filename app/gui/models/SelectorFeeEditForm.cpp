#include "gui/models/SelectorFeeEditForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSpacerItem>
#include <QVariant>

void Ui_SelectorFeeEdit::setupUi(QWidget* widget)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("SelectorFeeEdit", text); };
    setup(widget, "SelectorFeeEdit", 397, tr("Fee"));
    widget->setWindowTitle(tr("Form"));
    m_fee_option_lb = new QLabel(tr("Manual entry"), widget);
    m_fee_option_lb->setObjectName(QStringLiteral("m_fee_option_lb"));
    m_fee_option_lb->setCursor(Qt::PointingHandCursor);
    m_fee_option_lb->setStyleSheet(QStringLiteral("padding-top: 5px;"));
    m_fee_option_lb->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_fee_option_lb->setProperty("smallWhiteblueLink", QStringLiteral("1"));
    horizontalLayout_7->addWidget(m_fee_option_lb);
    horizontalLayout_7->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_fee_rb = new QWidget(m_fee_w);
    m_fee_rb->setObjectName(QStringLiteral("m_fee_rb"));
    auto* presets = new QHBoxLayout(m_fee_rb);
    presets->setObjectName(QStringLiteral("horizontalLayout_9"));
    presets->setSpacing(10);
    presets->setContentsMargins(0, 0, 0, 0);
    m_cheap_fee_rb = new QRadioButton(tr("Cheap \u2014 0,01 "), m_fee_rb);
    m_cheap_fee_rb->setObjectName(QStringLiteral("m_cheap_fee_rb"));
    m_cheap_fee_rb->setChecked(true);
    m_fast_fee_rb = new QRadioButton(tr("Fast \u2014 0,1 "), m_fee_rb);
    m_fast_fee_rb->setObjectName(QStringLiteral("m_fast_fee_rb"));
    presets->addWidget(m_cheap_fee_rb);
    presets->addWidget(m_fast_fee_rb);
    horizontalLayout_4->addWidget(m_fee_rb);
    horizontalLayout_4->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
}
