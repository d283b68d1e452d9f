#include "PayoutFrameForm.h"

#include "gui/models/ElidedLabel.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

QString ui(const char* text)
{
    return QCoreApplication::translate("PayoutFrame", text);
}

QLabel* errorLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

void mark(QWidget* widget, const char* property)
{
    widget->setProperty(property, QStringLiteral("1"));
}

} // namespace

void Ui_PayoutFrame::setupUi(QFrame* frame)
{
    frame->setObjectName(QStringLiteral("PayoutFrame"));
    frame->resize(976, 606);
    frame->setMinimumHeight(185);
    frame->setFocusPolicy(Qt::StrongFocus);
    frame->setFrameShape(QFrame::NoFrame);
    frame->setFrameShadow(QFrame::Raised);
    auto* layout = new QVBoxLayout(frame);
    layout->setObjectName(QStringLiteral("verticalLayout_3"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    layHTop = new QHBoxLayout;
    layHTop->setObjectName(QStringLiteral("layHTop"));
    layHTop->setSpacing(0);
    auto* amountColumn = new QVBoxLayout;
    amountColumn->setObjectName(QStringLiteral("layAmount"));
    amountColumn->setSpacing(5);
    auto* amountLabel = new QLabel(ui("Amount"), frame);
    amountLabel->setObjectName(QStringLiteral("m_payout_amount_label"));
    amountColumn->addWidget(amountLabel);
    auto* amountRow = new QHBoxLayout;
    amountRow->setSpacing(0);
    m_payout_amount_spin = new Orvanta::AmountSpinBox(frame);
    m_payout_amount_spin->setObjectName(QStringLiteral("m_payout_amount_spin"));
    m_payout_amount_spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_payout_amount_spin->setMaximum(1000000000);
    mark(m_payout_amount_spin, "payout_ctl");
    amountRow->addWidget(m_payout_amount_spin);
    m_payout_cc_label = new QLabel(frame);
    m_payout_cc_label->setObjectName(QStringLiteral("m_payout_cc_label"));
    // The ticker comes from the pool configuration.
    m_payout_cc_label->setTextFormat(Qt::PlainText);
    amountRow->addWidget(m_payout_cc_label);
    amountColumn->addLayout(amountRow);
    layHTop->addLayout(amountColumn);
    layHTop->addItem(new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    layHTop->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    m_payout_id_w = new QWidget(frame);
    m_payout_id_w->setObjectName(QStringLiteral("m_payout_id_w"));
    m_payout_id_opacity = new QGraphicsOpacityEffect(m_payout_id_w);
    m_payout_id_opacity->setOpacity(1.0);
    m_payout_id_w->setGraphicsEffect(m_payout_id_opacity);
    auto* idColumn = new QVBoxLayout(m_payout_id_w);
    idColumn->setSpacing(5);
    idColumn->setContentsMargins(0, 0, 0, 0);
    auto* idHeader = new QHBoxLayout;
    // Cut with an ellipsis on a narrow window, whole on hover.
    auto* idLabel = new Orvanta::ElidedLabel(m_payout_id_w);
    idLabel->setText(ui("Payment ID (optional)"));
    idHeader->addWidget(idLabel);
    m_payout_payment_id_error_label =
        errorLabel(m_payout_id_w, "m_payout_payment_id_error_label", ui("Invalid payment ID format"));
    m_payout_payment_id_error_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    idHeader->addWidget(m_payout_payment_id_error_label);
    idColumn->addLayout(idHeader);
    m_payout_id_combo = new QComboBox(m_payout_id_w);
    m_payout_id_combo->setObjectName(QStringLiteral("m_payout_id_combo"));
    m_payout_id_combo->setEditable(true);
    m_payout_id_combo->setMaxCount(64);
    m_payout_id_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mark(m_payout_id_combo, "payout_cb");
    mark(m_payout_id_combo, "payout_ctl");
    idColumn->addWidget(m_payout_id_combo);
    layHTop->addWidget(m_payout_id_w);
    layout->addLayout(layHTop);
    // Under the amount, outside its column: the titles of the top row stay on one line.
    m_payout_least_label = new QLabel(frame);
    m_payout_least_label->setObjectName(QStringLiteral("m_payout_least_label"));
    m_payout_least_label->setTextFormat(Qt::PlainText);
    layout->addWidget(m_payout_least_label);

    lbServerErrorMessage = new QLabel(frame);
    lbServerErrorMessage->setObjectName(QStringLiteral("lbServerErrorMessage"));
    // Long lines wrap below one another: the form never grows wider than the window.
    lbServerErrorMessage->setMinimumHeight(20);
    lbServerErrorMessage->setWordWrap(true);
    lbServerErrorMessage->setTextFormat(Qt::PlainText);
    mark(lbServerErrorMessage, "errorLabelText");
    layout->addWidget(lbServerErrorMessage);

    m_tillbox_login_widget = new QWidget(frame);
    m_tillbox_login_widget->setObjectName(QStringLiteral("m_tillbox_login_widget"));
    m_tillbox_login_widget->setMaximumHeight(114);
    auto* grid = new QGridLayout(m_tillbox_login_widget);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(12);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* logo = new QLabel(m_tillbox_login_widget);
    logo->setObjectName(QStringLiteral("label_3"));
    logo->setPixmap(QPixmap(QStringLiteral(":/images/tillbox_logo")));
    grid->addWidget(logo, 0, 1, 4, 1);
    m_tillbox_email_edit = new QLineEdit(m_tillbox_login_widget);
    m_tillbox_email_edit->setObjectName(QStringLiteral("m_tillbox_email_edit"));
    m_tillbox_email_edit->setPlaceholderText(ui("E-mail"));
    mark(m_tillbox_email_edit, "payout_ctl");
    grid->addWidget(m_tillbox_email_edit, 1, 0);
    m_tillbox_email2_edit = new QLineEdit(m_tillbox_login_widget);
    m_tillbox_email2_edit->setObjectName(QStringLiteral("m_tillbox_email2_edit"));
    m_tillbox_email2_edit->setPlaceholderText(ui("Confirm e-mail"));
    mark(m_tillbox_email2_edit, "payout_ctl");
    grid->addWidget(m_tillbox_email2_edit, 3, 0);
    m_tb_error_label = errorLabel(m_tillbox_login_widget, "m_tb_error_label", QString());
    grid->addWidget(m_tb_error_label, 4, 0);
    layout->addWidget(m_tillbox_login_widget);

    m_blockchain_address_widget = new QWidget(frame);
    m_blockchain_address_widget->setObjectName(QStringLiteral("m_blockchain_address_widget"));
    m_blockchain_address_widget->setMinimumHeight(30);
    auto* addressColumn = new QVBoxLayout(m_blockchain_address_widget);
    addressColumn->setSpacing(0);
    addressColumn->setContentsMargins(0, 0, 0, 10);
    auto* addressHeader = new QHBoxLayout;
    addressHeader->addWidget(new QLabel(ui("Address"), m_blockchain_address_widget));
    m_payout_address_error_label =
        errorLabel(m_blockchain_address_widget, "m_payout_address_error_label", ui("Wrong address"));
    m_payout_address_error_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addressHeader->addWidget(m_payout_address_error_label);
    addressColumn->addLayout(addressHeader);
    m_payout_address_combo = new QComboBox(m_blockchain_address_widget);
    m_payout_address_combo->setObjectName(QStringLiteral("m_payout_address_combo"));
    m_payout_address_combo->setEditable(true);
    m_payout_address_combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    mark(m_payout_address_combo, "payout_cb");
    mark(m_payout_address_combo, "payout_ctl");
    addressColumn->addWidget(m_payout_address_combo);
    layout->addWidget(m_blockchain_address_widget);

    // The fields, then the buttons: beside each other on a wide form, one above the other on a
    // narrow one.
    layBottom = new QBoxLayout(QBoxLayout::LeftToRight);
    layBottom->setObjectName(QStringLiteral("horizontalLayout_3"));
    auto* bottom = new QHBoxLayout;
    bottom->setObjectName(QStringLiteral("layFields"));
    layBottom->addLayout(bottom);
    m_totp_widget = new QWidget(frame);
    m_totp_widget->setObjectName(QStringLiteral("m_totp_widget"));
    m_totp_widget->setMinimumWidth(50);
    auto* totpRow = new QHBoxLayout(m_totp_widget);
    totpRow->setSpacing(3);
    totpRow->setContentsMargins(0, 0, 0, 0);
    totpRow->addWidget(new QLabel(ui("Verification code"), m_totp_widget));
    m_payout_totp_code_edit = new QLineEdit(m_totp_widget);
    m_payout_totp_code_edit->setObjectName(QStringLiteral("m_payout_totp_code_edit"));
    mark(m_payout_totp_code_edit, "payout_ctl");
    totpRow->addWidget(m_payout_totp_code_edit);
    m_payout_totp_code_error_label = errorLabel(m_totp_widget, "m_payout_totp_code_error_label", ui("Incorrect code"));
    m_payout_totp_code_error_label->setWordWrap(true);
    totpRow->addWidget(m_payout_totp_code_error_label);
    bottom->addWidget(m_totp_widget);
    m_password_widget = new QWidget(frame);
    m_password_widget->setObjectName(QStringLiteral("m_password_widget"));
    auto* passwordRow = new QHBoxLayout(m_password_widget);
    passwordRow->setSpacing(3);
    passwordRow->setContentsMargins(0, 0, 0, 0);
    passwordRow->addWidget(new QLabel(ui("Current password"), m_password_widget));
    m_current_password_edit = new QLineEdit(m_password_widget);
    m_current_password_edit->setObjectName(QStringLiteral("m_current_password_edit"));
    m_current_password_edit->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(m_current_password_edit);
    m_password_req_label = errorLabel(m_password_widget, "m_password_req_label", ui("Password required"));
    passwordRow->addWidget(m_password_req_label);
    m_wrong_password_label = errorLabel(m_password_widget, "m_wrong_password_label", ui("Wrong password"));
    passwordRow->addWidget(m_wrong_password_label);
    bottom->addWidget(m_password_widget);
    auto* buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("layButtons"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_payout_cancel_pb = new QPushButton(ui("Cancel withdraw"), frame);
    m_payout_cancel_pb->setObjectName(QStringLiteral("m_payout_cancel_pb"));
    buttons->addWidget(m_payout_cancel_pb);
    buttons->addSpacing(10);
    m_payout_send_pb = new QPushButton(ui("Withdraw"), frame);
    m_payout_send_pb->setObjectName(QStringLiteral("m_payout_send_pb"));
    buttons->addWidget(m_payout_send_pb);
    layBottom->addLayout(buttons);
    layout->addLayout(layBottom);
    // Height to spare goes below the buttons: no row grows apart from the one above it, and the
    // amount keeps its minimum and its line right under it.
    layout->addStretch(1);
}
