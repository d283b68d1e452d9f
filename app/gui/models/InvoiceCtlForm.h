#pragma once

// An invoice row's widgets, built in code with the object names the style sheet selects.

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class Ui_InvoiceCtl
{
public:
    QLabel* m_text;
    QLabel* m_no_money;
    QLabel* m_outcome_unknown;
    QLabel* m_outcome;
    QLineEdit* m_code_edit;
    QPushButton* m_pay_btn;
    QFrame* m_cancel_frm;
    QLabel* m_cancel_lb;

    void setupUi(QWidget* widget);
};
