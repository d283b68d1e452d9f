#include "gui/models/SelectorFeeEdit.h"

#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpacerItem>

namespace Orvanta {

SelectorFeeEdit::SelectorFeeEdit(QWidget* parent)
    : QWidget(parent)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("SelectorFeeEdit", text); };
    m_form.setup(this, "SelectorFeeEdit", 397, tr("Fee"));
    setWindowTitle(tr("Form"));
    m_option = new QLabel(tr("Manual entry"), this);
    m_option->setObjectName(QStringLiteral("m_fee_option_lb"));
    m_option->setCursor(Qt::PointingHandCursor);
    m_option->setStyleSheet(QStringLiteral("padding-top: 5px;"));
    m_option->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_option->setProperty("smallWhiteblueLink", QStringLiteral("1"));
    m_form.header->addWidget(m_option);
    m_form.header->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_presets = new QWidget(m_form.feeRow);
    m_presets->setObjectName(QStringLiteral("m_fee_rb"));
    auto* presets = new QHBoxLayout(m_presets);
    presets->setObjectName(QStringLiteral("horizontalLayout_9"));
    presets->setSpacing(10);
    presets->setContentsMargins(0, 0, 0, 0);
    m_cheap = new QRadioButton(tr("Cheap \u2014 0,01 "), m_presets);
    m_cheap->setObjectName(QStringLiteral("m_cheap_fee_rb"));
    m_cheap->setChecked(true);
    m_fast = new QRadioButton(tr("Fast \u2014 0,1 "), m_presets);
    m_fast->setObjectName(QStringLiteral("m_fast_fee_rb"));
    presets->addWidget(m_cheap);
    presets->addWidget(m_fast);
    m_form.feeRowLayout->addWidget(m_presets);
    m_form.feeRowLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_option->installEventFilter(this);
    setManualMode(false);
}

SelectorFeeEdit::~SelectorFeeEdit() = default;

double SelectorFeeEdit::fee() const
{
    if (m_manualMode)
        return m_form.spin->value();
    return m_cheap->isChecked() ? 0.01 : 0.1;
}

void SelectorFeeEdit::setDecimals(int decimals)
{
    m_form.spin->setDecimals(decimals);
}

void SelectorFeeEdit::setCurrency(const QString& currency)
{
    m_form.currency->setText(currency);
    m_cheap->setText(m_cheap->text() + currency);
    m_fast->setText(m_fast->text() + currency);
}

void SelectorFeeEdit::setMinimum(double minimum)
{
    m_form.spin->setMinimum(minimum);
    m_form.spin->setValue(minimum);
}

void SelectorFeeEdit::setManualMode(bool manual)
{
    m_manualMode = manual;
    m_presets->setVisible(!manual);
    m_form.manual->setVisible(manual);
    m_option->setText(manual ? QStringLiteral("Back") : QStringLiteral("Manual entry"));
}

bool SelectorFeeEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_option && event->type() == QEvent::MouseButtonRelease) {
        setManualMode(!m_manualMode);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Orvanta
