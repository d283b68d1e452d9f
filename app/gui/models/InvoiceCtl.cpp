#include "gui/models/InvoiceCtl.h"
#include "gui/models/InvoiceCtlForm.h"

#include <QBoxLayout>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace Orvanta {

namespace {

int g_noMoneyDelay = 5000;

void restyle(QWidget* widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
}

} // namespace

void InvoiceCtl::setNoMoneyDelayForTests(int ms)
{
    g_noMoneyDelay = ms;
}

int InvoiceCtl::noMoneyDelay()
{
    return g_noMoneyDelay;
}

InvoiceCtl::InvoiceCtl(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui_InvoiceCtl>())
{
    ui->setupUi(this);

    connect(ui->m_pay_btn, &QPushButton::clicked, this, &InvoiceCtl::payClicked);
    connect(ui->m_code_edit, &QLineEdit::returnPressed, ui->m_pay_btn, &QPushButton::click);
    ui->m_cancel_lb->installEventFilter(this);
}

InvoiceCtl::~InvoiceCtl() = default;

void InvoiceCtl::setState(int state)
{
    m_state = state;
    arrange(state);
    emit stateChanged(state);
}

void InvoiceCtl::setOutcome(const QString& text, bool payOffered)
{
    m_outcome = text;
    m_payOffered = payOffered;
}

QLabel* InvoiceCtl::outcomeLine() const
{
    return ui->m_outcome;
}

void InvoiceCtl::setNarrow(bool narrow)
{
    auto* group = findChild<QBoxLayout*>(QStringLiteral("horizontalLayout_3"));
    const QBoxLayout::Direction direction = narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (!group || group->direction() == direction)
        return;
    group->setDirection(direction);
    group->setSpacing(narrow ? 2 : 7);
    if (!m_across)
        m_across = layout()->contentsMargins();
    layout()->setContentsMargins(narrow ? QMargins(2, 1, 2, 1) : *m_across);
    // The comment gives up its least few letters first; whole on hover.
    ui->m_text->setMinimumWidth(narrow ? 1 : 0);
    // Its least size now: a drawn copy is placed by it before it is laid out.
    layout()->activate();
}

void InvoiceCtl::arrange(int state)
{
    if (state < AwaitingUser || state > Refused)
        return;
    if (state == Disabled) {
        for (QWidget* widget : {static_cast<QWidget*>(ui->m_text), static_cast<QWidget*>(ui->m_code_edit),
                                static_cast<QWidget*>(ui->m_pay_btn), static_cast<QWidget*>(ui->m_cancel_lb)})
            widget->setEnabled(false);
        return;
    }
    for (QWidget* widget : {static_cast<QWidget*>(ui->m_text), static_cast<QWidget*>(ui->m_code_edit),
                            static_cast<QWidget*>(ui->m_pay_btn), static_cast<QWidget*>(ui->m_cancel_lb)})
        widget->setEnabled(true);

    if (state == Completed) {
        if (!m_status.isEmpty()) {
            ui->m_text->setTextFormat(Qt::RichText);
            ui->m_text->setText(QStringLiteral("%1&nbsp;&nbsp;&nbsp;<span style='color:%3'>%2</span>")
                                    .arg(m_text.toHtmlEscaped(), m_status.toHtmlEscaped(), QStringLiteral("black")));
        }
    } else {
        ui->m_text->setTextFormat(Qt::PlainText);
        ui->m_text->setText(m_text);
    }

    // A payment with no known outcome keeps its note; Pay asks before paying again.
    const bool payShown = state == AwaitingUser || state == CodeRequired || state == Failed || state == OutcomeUnknown
        || state == Refused;
    // The answer stays on its row until the invoice moves on or the user acts on it again.
    const bool answerShown = (state == Refused || state == CodeRequired) && !m_outcome.isEmpty();
    ui->m_outcome->setText(answerShown ? m_outcome : QString());
    ui->m_outcome->setVisible(answerShown);
    ui->m_no_money->setVisible(state == NotEnoughMoney);
    ui->m_outcome_unknown->setVisible(state == OutcomeUnknown);
    ui->m_code_edit->setVisible(state == CodeRequired);
    ui->m_pay_btn->setVisible(payShown && (state != Refused || m_payOffered));
    ui->m_cancel_lb->setVisible(payShown);
    if (payShown) {
        ui->m_pay_btn->setText(state == Failed ? tr("Try Again") : tr("Pay"));
        ui->m_cancel_lb->setText(state == CodeRequired ? tr("Cancel") : tr("Decline"));
    }
    if (state == CodeRequired) {
        // A code the service refused is marked until another is sent.
        ui->m_code_edit->setProperty("error", answerShown ? QVariant(1) : QVariant());
        restyle(ui->m_code_edit);
        ui->m_code_edit->clear();
    }
    if (state == NotEnoughMoney) {
        QTimer::singleShot(g_noMoneyDelay, this, [this] {
            if (m_state == NotEnoughMoney)
                setState(AwaitingUser);
        });
    }
}

void InvoiceCtl::lock()
{
    ui->m_pay_btn->setEnabled(false);
    ui->m_cancel_lb->setEnabled(false);
}

void InvoiceCtl::unlock()
{
    ui->m_pay_btn->setEnabled(true);
    ui->m_cancel_lb->setEnabled(true);
}

void InvoiceCtl::payClicked()
{
    if (m_state == CodeRequired) {
        const QString code = ui->m_code_edit->text().trimmed();
        if (code.isEmpty()) {
            ui->m_code_edit->setProperty("error", 1);
            restyle(ui->m_code_edit);
            return;
        }
        lock();
        emit pay(code);
        return;
    }
    lock();
    emit pay(QString());
}

bool InvoiceCtl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->m_cancel_lb && event->type() == QEvent::MouseButtonPress) {
        if (m_state == AwaitingUser || m_state == Failed || m_state == OutcomeUnknown || m_state == Refused) {
            lock();
            emit decline();
        } else if (m_state == CodeRequired) {
            setState(AwaitingUser);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Orvanta
