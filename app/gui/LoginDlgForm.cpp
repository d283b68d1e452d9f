#include "LoginDlgForm.h"

#include "ScrollingForm.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

void mark(QWidget* widget, const char* property)
{
    widget->setProperty(property, true);
}

QLineEdit* edit(QWidget* parent, QVBoxLayout* layout, const char* name)
{
    auto* line = new QLineEdit(parent);
    line->setObjectName(QLatin1String(name));
    mark(line, "loginEdit");
    layout->addWidget(line);
    return line;
}

QPushButton* button(QWidget* parent, QVBoxLayout* layout, const char* name, const char* kind)
{
    auto* push = new QPushButton(parent);
    push->setObjectName(QLatin1String(name));
    mark(push, "loginBtn");
    mark(push, kind);
    layout->addWidget(push);
    return push;
}

} // namespace

void Ui_LoginDlg::setupUi(QDialog* dialog)
{
    dialog->setObjectName(QStringLiteral("LoginDlg"));
    dialog->resize(655, 578);
    auto* main = new QVBoxLayout(dialog);
    main->setObjectName(QStringLiteral("verticalLayout"));
    main->setContentsMargins(0, 0, 0, 27);

    m_topWidget = new QWidget(dialog);
    m_topWidget->setObjectName(QStringLiteral("m_topWidget"));
    m_topWidget->setMinimumHeight(70);
    m_topWidget->setStyleSheet(QStringLiteral("#m_topWidget {\n  background-color: rgb(255, 255, 255);\n}"));
    auto* top = new QHBoxLayout(m_topWidget);
    top->setObjectName(QStringLiteral("horizontalLayout_3"));
    const QMargins margins = top->contentsMargins();
    top->setContentsMargins(margins.left(), 0, margins.right(), 0);
    m_logo_label = new QLabel(m_topWidget);
    m_logo_label->setObjectName(QStringLiteral("m_logo_label"));
    m_logo_label->setPixmap(QPixmap(QStringLiteral(":/images/newLogo")));
    m_logo_label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    top->addWidget(m_logo_label);
    top->addItem(new QSpacerItem(289, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_modeSwitcherButton = new QPushButton(m_topWidget);
    m_modeSwitcherButton->setObjectName(QStringLiteral("m_modeSwitcherButton"));
    m_modeSwitcherButton->setCheckable(true);
    m_modeSwitcherButton->setAutoDefault(false);
    top->addWidget(m_modeSwitcherButton);
    main->addWidget(m_topWidget);

    m_networkError_lb = new QLabel(dialog);
    m_networkError_lb->setObjectName(QStringLiteral("m_networkError_lb"));
    m_networkError_lb->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_networkError_lb->setMinimumHeight(45);
    m_networkError_lb->setAlignment(Qt::AlignCenter);
    main->addWidget(m_networkError_lb);

    m_settingsProblem_lb = new QLabel(dialog);
    m_settingsProblem_lb->setObjectName(QStringLiteral("m_settingsProblem_lb"));
    m_settingsProblem_lb->setTextFormat(Qt::PlainText);
    m_settingsProblem_lb->setMinimumHeight(45);
    m_settingsProblem_lb->setAlignment(Qt::AlignCenter);
    m_settingsProblem_lb->setWordWrap(true);
    m_settingsProblem_lb->setContentsMargins(20, 4, 20, 4);
    m_settingsProblem_lb->setStyleSheet(QStringLiteral("color: #ffffff; background: #da6c6a;"));
    m_settingsProblem_lb->hide();
    main->addWidget(m_settingsProblem_lb);

    m_partsProblem_lb = new QLabel(dialog);
    m_partsProblem_lb->setObjectName(QStringLiteral("m_partsProblem_lb"));
    m_partsProblem_lb->setTextFormat(Qt::PlainText);
    m_partsProblem_lb->setMinimumHeight(45);
    m_partsProblem_lb->setAlignment(Qt::AlignCenter);
    m_partsProblem_lb->setWordWrap(true);
    m_partsProblem_lb->setContentsMargins(20, 4, 20, 4);
    m_partsProblem_lb->setStyleSheet(QStringLiteral("color: #ffffff; background: #da6c6a;"));
    m_partsProblem_lb->hide();
    main->addWidget(m_partsProblem_lb);

    auto* widget = new QWidget(dialog);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* inputs = new QVBoxLayout(widget);
    inputs->setObjectName(QStringLiteral("vlInputs"));
    inputs->setContentsMargins(177, 20, 177, 20);
    auto* gap = new QWidget(widget);
    gap->setObjectName(QStringLiteral("widget1"));
    gap->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    gap->setMaximumHeight(50);
    inputs->addWidget(gap);
    m_email_edit = edit(widget, inputs, "m_email_edit");
    m_password_edit = edit(widget, inputs, "m_password_edit");
    m_password_edit->setEchoMode(QLineEdit::Password);
    m_password_edit2 = edit(widget, inputs, "m_password_edit2");
    m_password_edit2->setEchoMode(QLineEdit::Password);
    m_affiliate_edit = edit(widget, inputs, "m_affiliate_edit");
    m_totp_edit = edit(widget, inputs, "m_totp_edit");
    m_loginError = new QLabel(widget);
    m_loginError->setObjectName(QStringLiteral("m_loginError"));
    m_loginError->setTextFormat(Qt::PlainText);
    m_loginError->setAlignment(Qt::AlignCenter);
    m_loginError->setWordWrap(true);
    inputs->addWidget(m_loginError);
    m_checking_lb = new QLabel(widget);
    m_checking_lb->setObjectName(QStringLiteral("m_checking_lb"));
    m_checking_lb->setTextFormat(Qt::PlainText);
    m_checking_lb->setAlignment(Qt::AlignCenter);
    m_checking_lb->setWordWrap(true);
    m_checking_lb->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_checking_lb->setMaximumHeight(42);
    m_checking_lb->hide();
    inputs->addWidget(m_checking_lb);
    m_startMining = button(widget, inputs, "m_startMining", "loginBaseBtn");
    m_registerButton = button(widget, inputs, "m_registerButton", "loginBaseBtn");
    m_registerButton->setAutoDefault(false);
    m_extendedButton = button(widget, inputs, "m_extendedButton", "loginExtBtn");
    m_extendedButton->setAutoDefault(false);
    m_startExtendedModeButton = button(widget, inputs, "m_startExtendedModeButton", "loginBaseBtn");
    m_startExtendedModeButton->setAutoDefault(false);
    auto* bottomGap = new QWidget(widget);
    bottomGap->setObjectName(QStringLiteral("widget_2"));
    bottomGap->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    bottomGap->setMaximumHeight(50);
    inputs->addWidget(bottomGap);
    main->addWidget(widget);

    auto* footer = new QWidget(dialog);
    footer->setObjectName(QStringLiteral("horizontalWidget"));
    footer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setObjectName(QStringLiteral("horizontalLayout"));
    footerLayout->setContentsMargins(40, 0, 40, 0);
    auto* inner = new QHBoxLayout;
    inner->setObjectName(QStringLiteral("horizontalLayout_2"));
    inner->setContentsMargins(0, 0, 20, 0);
    m_backButton = new QPushButton(footer);
    m_backButton->setObjectName(QStringLiteral("m_backButton"));
    m_backButton->setIcon(QIcon(QStringLiteral(":/images/login-back")));
    m_backButton->setAutoDefault(false);
    mark(m_backButton, "loginFooterBtn");
    mark(m_backButton, "pill");
    inner->addWidget(m_backButton);
    inner->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    footerLayout->addLayout(inner);
    m_proxyButton = new QPushButton(footer);
    m_proxyButton->setObjectName(QStringLiteral("m_proxyButton"));
    m_proxyButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_proxyButton->setAutoDefault(false);
    mark(m_proxyButton, "loginFooterBtn");
    mark(m_proxyButton, "pill");
    footerLayout->addWidget(m_proxyButton);
    footerLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    main->addWidget(footer);

    retranslateUi(dialog);
    Orvanta::ScrollingForm::scrollContent(dialog);
}

void Ui_LoginDlg::retranslateUi(QDialog* dialog)
{
    auto tr = [](const char* text) { return QCoreApplication::translate("LoginDlg", text); };
    dialog->setWindowTitle(QString());
    m_modeSwitcherButton->setText(tr("Create Account"));
    m_networkError_lb->setText(tr("Network error. Please check your internet connection."));
    m_email_edit->setPlaceholderText(tr("Email"));
    m_password_edit->setPlaceholderText(tr("Password"));
    m_password_edit2->setPlaceholderText(tr("Repeat password"));
    m_affiliate_edit->setPlaceholderText(tr("Referral link or code (optional)"));
    m_totp_edit->setPlaceholderText(tr("Authentification code"));
    m_loginError->setText(tr("Login error text"));
    m_checking_lb->setText(tr("Checking the sign-in, please wait..."));
    m_startMining->setText(tr("Start mining"));
    m_registerButton->setText(tr("Register"));
    m_extendedButton->setText(tr("Extended mode"));
    m_extendedButton->setToolTip(
        tr("<html><body><p align='center'>Mining rewards are credited to your Orvanta account even if you "
           "enter only the email of your existing profile. Extended mode provides detailed statistics about "
           "your mining and access to withdrawals from the application.</p></body></html>"));
    m_startExtendedModeButton->setText(tr("Start Extended mode"));
    m_backButton->setText(tr("Back"));
    m_proxyButton->setText(tr("Proxy settings"));
}
