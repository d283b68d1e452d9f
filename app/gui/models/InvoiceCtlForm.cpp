#include "gui/models/InvoiceCtlForm.h"

#include "gui/models/ElidedLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QSpacerItem>

void Ui_InvoiceCtl::setupUi(QWidget* widget)
{
    if (widget->objectName().isEmpty())
        widget->setObjectName(QStringLiteral("InvoiceCtl"));
    widget->resize(948, 45);
    widget->setMinimumHeight(45);
    widget->setMaximumHeight(45);
    widget->setCursor(Qt::ArrowCursor);
    auto* layout = new QHBoxLayout(widget);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(2);
    const QMargins m = layout->contentsMargins();
    layout->setContentsMargins(2, 1, m.right(), 1);

    // A long comment is cut with an ellipsis before the Pay button, whole on hover.
    m_text = new Orvanta::ElidedLabel(widget);
    m_text->setObjectName(QStringLiteral("m_text"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setProperty("invoiceText", QStringLiteral("1"));
    // The comment comes from whoever issued the invoice: shown as text, never as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setText(QStringLiteral("TextLabel"));
    layout->addWidget(m_text);
    m_no_money = new QLabel(QCoreApplication::translate("InvoiceCtl", "Not enough money"), widget);
    m_no_money->setObjectName(QStringLiteral("m_no_money"));
    layout->addWidget(m_no_money);
    m_outcome_unknown =
        new QLabel(QCoreApplication::translate("InvoiceCtl",
                                               "The outcome of the payment is not known yet: the list will show it."),
                   widget);
    m_outcome_unknown->setObjectName(QStringLiteral("m_outcome_unknown"));
    m_outcome_unknown->setWordWrap(true); // two lines fit the row
    m_outcome_unknown->hide();
    layout->addWidget(m_outcome_unknown);
    // The payment's answer in its own words: a refusal, not sent, a wrong code.
    m_outcome = new QLabel(widget);
    m_outcome->setObjectName(QStringLiteral("m_outcome"));
    m_outcome->setTextFormat(Qt::PlainText); // the service's words are text, never markup
    m_outcome->setWordWrap(true); // two lines fit the row
    m_outcome->hide();
    layout->addWidget(m_outcome);
    m_code_edit = new QLineEdit(widget);
    m_code_edit->setObjectName(QStringLiteral("m_code_edit"));
    m_code_edit->setMaximumSize(130, 20);
    m_code_edit->setAlignment(Qt::AlignCenter);
    m_code_edit->setPlaceholderText(QCoreApplication::translate("InvoiceCtl", "Verification code"));
    layout->addWidget(m_code_edit);
    auto* group = new QHBoxLayout;
    group->setObjectName(QStringLiteral("horizontalLayout_3"));
    group->setSpacing(7);
    m_pay_btn = new QPushButton(QCoreApplication::translate("InvoiceCtl", "Pay"), widget);
    m_pay_btn->setObjectName(QStringLiteral("m_pay_btn"));
    m_pay_btn->setMinimumWidth(75);
    m_pay_btn->setMaximumHeight(20);
    m_pay_btn->setCursor(Qt::ArrowCursor);
    m_pay_btn->setProperty("blueButton", 1);
    group->addWidget(m_pay_btn);
    m_cancel_frm = new QFrame(widget);
    m_cancel_frm->setObjectName(QStringLiteral("m_cancel_frm"));
    m_cancel_frm->setFrameShape(QFrame::NoFrame);
    m_cancel_frm->setProperty("invoiceCancelFrame", 1);
    auto* cancelLayout = new QHBoxLayout(m_cancel_frm);
    cancelLayout->setObjectName(QStringLiteral("horizontalLayout_2"));
    cancelLayout->setSpacing(0);
    cancelLayout->setContentsMargins(0, 0, 0, 0);
    m_cancel_lb = new QLabel(QCoreApplication::translate("InvoiceCtl", "Cancel"), m_cancel_frm);
    m_cancel_lb->setObjectName(QStringLiteral("m_cancel_lb"));
    m_cancel_lb->setMaximumHeight(15);
    m_cancel_lb->setCursor(Qt::PointingHandCursor);
    m_cancel_lb->setProperty("invoiceCancelLink", QStringLiteral("1"));
    m_cancel_lb->setProperty("invoiceText", QStringLiteral("1"));
    cancelLayout->addWidget(m_cancel_lb);
    group->addWidget(m_cancel_frm);
    layout->addLayout(group);
    layout->addItem(new QSpacerItem(40, 5, QSizePolicy::Expanding, QSizePolicy::Minimum));
}
