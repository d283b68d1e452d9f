#pragma once

// The sign-in dialog's widgets, built in code with the object names the style sheet selects.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class Ui_LoginDlg
{
public:
    QWidget* m_topWidget;
    QLabel* m_logo_label;
    QPushButton* m_modeSwitcherButton;
    QLabel* m_networkError_lb;
    QLabel* m_settingsProblem_lb; // shown while the settings file cannot be read or saved
    QLabel* m_partsProblem_lb; // the parts of the client not working, and why
    QLineEdit* m_email_edit;
    QLineEdit* m_password_edit;
    QLineEdit* m_password_edit2;
    QLineEdit* m_affiliate_edit;
    QLineEdit* m_totp_edit;
    QLabel* m_loginError;
    QLabel* m_checking_lb; // shown while a sign-in or its check runs
    QPushButton* m_startMining;
    QPushButton* m_registerButton;
    QPushButton* m_extendedButton;
    QPushButton* m_startExtendedModeButton;
    QPushButton* m_backButton;
    QPushButton* m_proxyButton;

    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);
};
