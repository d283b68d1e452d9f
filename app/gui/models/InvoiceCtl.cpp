#include "gui/models/InvoiceCtl.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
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

InvoiceCtl::InvoiceCtl(QWidget* parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("InvoiceCtl"));
    resize(948, 45);
    setMinimumHeight(45);
    setMaximumHeight(45);
    setCursor(Qt::ArrowCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(2);
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(2, 1, m.right(), 1);

    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("m_text"));
    m_textLabel->setMinimumWidth(235);
    m_textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_textLabel->setProperty("invoiceText", QStringLiteral("1"));
    // The comment comes from whoever issued the invoice: shown as text, never as markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_textLabel->setText(QStringLiteral("TextLabel"));
    layout->addWidget(m_textLabel);
    m_noMoney = new QLabel(QCoreApplication::translate("InvoiceCtl", "Not enough money"), this);
    m_noMoney->setObjectName(QStringLiteral("m_no_money"));
    layout->addWidget(m_noMoney);
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("m_code_edit"));
    m_code->setMaximumSize(130, 20);
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setPlaceholderText(QCoreApplication::translate("InvoiceCtl", "Verification code"));
    layout->addWidget(m_code);
    auto* group = new QHBoxLayout;
    group->setObjectName(QStringLiteral("horizontalLayout_3"));
    group->setSpacing(7);
    m_pay = new QPushButton(QCoreApplication::translate("InvoiceCtl", "Pay"), this);
    m_pay->setObjectName(QStringLiteral("m_pay_btn"));
    m_pay->setMinimumWidth(75);
    m_pay->setMaximumHeight(20);
    m_pay->setCursor(Qt::ArrowCursor);
    m_pay->setProperty("blueButton", 1);
    group->addWidget(m_pay);
    m_cancelFrame = new QFrame(this);
    m_cancelFrame->setObjectName(QStringLiteral("m_cancel_frm"));
    m_cancelFrame->setFrameShape(QFrame::NoFrame);
    m_cancelFrame->setProperty("invoiceCancelFrame", 1);
    auto* cancelLayout = new QHBoxLayout(m_cancelFrame);
    cancelLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    cancelLayout->setSpacing(0);
    cancelLayout->setContentsMargins(0, 0, 0, 0);
    m_cancel = new QLabel(QCoreApplication::translate("InvoiceCtl", "Cancel"), m_cancelFrame);
    m_cancel->setObjectName(QStringLiteral("m_cancel_lb"));
    m_cancel->setMaximumHeight(15);
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setProperty("invoiceCancelLink", QStringLiteral("1"));
    m_cancel->setProperty("invoiceText", QStringLiteral("1"));
    cancelLayout->addWidget(m_cancel);
    group->addWidget(m_cancelFrame);
    layout->addLayout(group);
    layout->addItem(new QSpacerItem(40, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));

    connect(m_pay, &QPushButton::clicked, this, &InvoiceCtl::payClicked);
    connect(m_code, &QLineEdit::returnPressed, m_pay, &QPushButton::click);
    m_cancel->installEventFilter(this);
}

InvoiceCtl::~InvoiceCtl() = default;

void InvoiceCtl::setState(int state)
{
    m_state = state;
    if (state < AwaitingUser || state > NotEnoughMoney)
        return;
    if (state == Disabled) {
        for (QWidget* widget : {static_cast<QWidget*>(m_textLabel), static_cast<QWidget*>(m_code),
                                static_cast<QWidget*>(m_pay), static_cast<QWidget*>(m_cancel)})
            widget->setEnabled(false);
        return;
    }
    for (QWidget* widget : {static_cast<QWidget*>(m_textLabel), static_cast<QWidget*>(m_code),
                            static_cast<QWidget*>(m_pay), static_cast<QWidget*>(m_cancel)})
        widget->setEnabled(true);

    if (state == Completed) {
        if (!m_status.isEmpty()) {
            m_textLabel->setTextFormat(Qt::RichText);
            m_textLabel->setText(QStringLiteral("%1&nbsp;&nbsp;&nbsp;<span style='color:%3'>%2</span>")
                                     .arg(m_text.toHtmlEscaped(), m_status.toHtmlEscaped(), QStringLiteral("black")));
        }
    } else {
        m_textLabel->setTextFormat(Qt::PlainText);
        m_textLabel->setText(m_text);
    }

    const bool payShown = state == AwaitingUser || state == CodeRequired || state == Failed;
    m_noMoney->setVisible(state == NotEnoughMoney);
    m_code->setVisible(state == CodeRequired);
    m_pay->setVisible(payShown);
    m_cancel->setVisible(payShown);
    if (payShown) {
        m_pay->setText(state == Failed ? tr("Try Again") : tr("Pay"));
        m_cancel->setText(state == CodeRequired ? tr("Cancel") : tr("Decline"));
    }
    if (state == CodeRequired) {
        m_code->setProperty("error", QVariant());
        restyle(m_code);
        m_code->clear();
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
    m_pay->setEnabled(false);
    m_cancel->setEnabled(false);
}

void InvoiceCtl::unlock()
{
    m_pay->setEnabled(true);
    m_cancel->setEnabled(true);
}

void InvoiceCtl::payClicked()
{
    if (m_state == CodeRequired) {
        const QString code = m_code->text().trimmed();
        if (code.isEmpty()) {
            m_code->setProperty("error", 1);
            restyle(m_code);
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
    if (watched == m_cancel && event->type() == QEvent::MouseButtonPress) {
        if (m_state == AwaitingUser || m_state == Failed) {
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
