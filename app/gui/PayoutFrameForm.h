#pragma once

// The withdraw form's widgets, built in code with the object names the style sheet selects.

#include "gui/models/AmountSpinBox.h"

#include <QComboBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class Ui_PayoutFrame
{
public:
    QHBoxLayout* layHTop;
    QBoxLayout* layBottom;
    Orvanta::AmountSpinBox* m_payout_amount_spin;
    QLabel* m_payout_cc_label;
    QLabel* m_payout_least_label;
    QWidget* m_payout_id_w;
    QGraphicsOpacityEffect* m_payout_id_opacity;
    QLabel* m_payout_payment_id_error_label;
    QComboBox* m_payout_id_combo;
    QLabel* lbServerErrorMessage;
    QWidget* m_tillbox_login_widget;
    QLineEdit* m_tillbox_email_edit;
    QLineEdit* m_tillbox_email2_edit;
    QLabel* m_tb_error_label;
    QWidget* m_blockchain_address_widget;
    QLabel* m_payout_address_error_label;
    QComboBox* m_payout_address_combo;
    QWidget* m_totp_widget;
    QLineEdit* m_payout_totp_code_edit;
    QLabel* m_payout_totp_code_error_label;
    QWidget* m_password_widget;
    QLineEdit* m_current_password_edit;
    QLabel* m_password_req_label;
    QLabel* m_wrong_password_label;
    QPushButton* m_payout_cancel_pb;
    QPushButton* m_payout_send_pb;

    void setupUi(QFrame* frame);
};
