#pragma once

// The proxy dialog's widgets, built in code with the object names the style sheet selects.

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

class Ui_ProxyDialog
{
public:
    QRadioButton* m_no_proxy_radio;
    QRadioButton* m_system_proxy_radio;
    QRadioButton* m_custom_proxy_radio;
    QFrame* m_custom_proxy_frame;
    QLineEdit* m_proxy_addr_edit;
    QLineEdit* m_proxy_port_edit;
    // Why the field's text cannot be used; empty and hidden while it can.
    QLabel* m_proxy_addr_problem_lb;
    QLabel* m_proxy_port_problem_lb;
    QPushButton* m_proxy_cancel_pb;
    QPushButton* m_proxy_ok_pb;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

private:
    QLabel* label;
    QLabel* label_2;
    QLabel* label_3;
};
