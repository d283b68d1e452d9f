#include "gui/models/SelectorFeeEdit.h"
#include "gui/models/AmountSpinBox.h"
#include "gui/models/SelectorFeeEditForm.h"

#include <QEvent>

namespace Orvanta {

SelectorFeeEdit::SelectorFeeEdit(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui_SelectorFeeEdit>())
{
    ui->setupUi(this);
    ui->m_fee_option_lb->installEventFilter(this);
    setManualMode(false);
}

SelectorFeeEdit::~SelectorFeeEdit() = default;

Amount SelectorFeeEdit::fee() const
{
    if (m_manualMode)
        return ui->m_payout_fee_spin->amount();
    return *Amount::fromText(ui->m_cheap_fee_rb->isChecked() ? QStringLiteral("0.01") : QStringLiteral("0.1"));
}

void SelectorFeeEdit::setDecimals(int decimals)
{
    ui->m_payout_fee_spin->setCoinDecimals(decimals);
}

void SelectorFeeEdit::setCurrency(const QString& currency)
{
    ui->m_payout_fee_cc_label->setText(currency);
    ui->m_payout_fee_spin->setTicker(currency);
    ui->m_cheap_fee_rb->setText(ui->m_cheap_fee_rb->text() + currency);
    ui->m_fast_fee_rb->setText(ui->m_fast_fee_rb->text() + currency);
}

void SelectorFeeEdit::setMinimum(const Amount& minimum)
{
    ui->m_payout_fee_spin->setLeast(minimum);
    ui->m_payout_fee_spin->setAmount(minimum);
}

void SelectorFeeEdit::setManualMode(bool manual)
{
    m_manualMode = manual;
    ui->m_fee_rb->setVisible(!manual);
    ui->m_manual_w->setVisible(manual);
    ui->m_fee_option_lb->setText(manual ? QStringLiteral("Back") : QStringLiteral("Manual entry"));
}

bool SelectorFeeEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->m_fee_option_lb && event->type() == QEvent::MouseButtonRelease) {
        setManualMode(!m_manualMode);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Orvanta
