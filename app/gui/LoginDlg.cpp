#include "LoginDlg.h"

#include "ProxyDialog.h"

#include "api/ServerApi.h"
#include "core/AppInfo.h"

#include <QAbstractTransition>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalTransition>
#include <QSpacerItem>
#include <QState>
#include <QStateMachine>
#include <QVBoxLayout>

class Ui_LoginDlg
{
public:
    QWidget* m_topWidget;
    QLabel* m_logo_label;
    QPushButton* m_modeSwitcherButton;
    QLabel* m_networkError_lb;
    QLineEdit* m_email_edit;
    QLineEdit* m_password_edit;
    QLineEdit* m_password_edit2;
    QLineEdit* m_affiliate_edit;
    QLineEdit* m_totp_edit;
    QLabel* m_loginError;
    QPushButton* m_startMining;
    QPushButton* m_registerButton;
    QPushButton* m_extendedButton;
    QPushButton* m_startExtendedModeButton;
    QPushButton* m_backButton;
    QPushButton* m_proxyButton;

    static void mark(QWidget* widget, const char* property) { widget->setProperty(property, true); }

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

    void setupUi(QDialog* dialog)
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
        inner->addWidget(m_backButton);
        inner->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        footerLayout->addLayout(inner);
        m_proxyButton = new QPushButton(footer);
        m_proxyButton->setObjectName(QStringLiteral("m_proxyButton"));
        m_proxyButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_proxyButton->setAutoDefault(false);
        mark(m_proxyButton, "loginFooterBtn");
        footerLayout->addWidget(m_proxyButton);
        footerLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        main->addWidget(footer);

        retranslateUi(dialog);
    }

    void retranslateUi(QDialog* dialog)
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
};

namespace Orvanta {

namespace {

const QRegularExpression& referralPattern()
{
    static const QRegularExpression pattern(QStringLiteral("([0-9a-f]+)$"));
    return pattern;
}

// A state's entry: shown and hidden widgets, and the default button where the state sets it.
void assignVisible(QState* state, std::initializer_list<QWidget*> shown, std::initializer_list<QWidget*> hidden)
{
    for (QWidget* widget : shown)
        state->assignProperty(widget, "visible", true);
    for (QWidget* widget : hidden)
        state->assignProperty(widget, "visible", false);
}

} // namespace

LoginDlg::LoginDlg()
    : QDialog(nullptr)
    , ui(std::make_unique<Ui_LoginDlg>())
    , m_machine(std::make_unique<QStateMachine>())
{
    setWindowFlags(Qt::Dialog);
    ui->setupUi(this);
    buildStateMachine();
    setWindowTitle(QStringLiteral("Orvanta v.%1").arg(appVersion()));

    auto* api = ServerApi::instance();
    connect(ui->m_proxyButton, &QPushButton::clicked, this, &LoginDlg::openProxySettings);
    connect(api, &ServerApi::loggedInSignal, this, [this] {
        accept();
        ui->m_password_edit->clear();
        ui->m_password_edit2->clear();
        ui->m_affiliate_edit->clear();
        ui->m_totp_edit->clear();
    });
    connect(api, &ServerApi::connectOk, this, &LoginDlg::resetStates);
    connect(
        ui->m_email_edit, &QLineEdit::textEdited, this,
        [this] {
            if (!ui->m_modeSwitcherButton->isChecked())
                backToNoTotp();
        },
        Qt::DirectConnection);
    connect(ui->m_startMining, &QPushButton::clicked, this, [this] { ServerApi::instance()->login(quickSignInMap()); });
    connect(ui->m_startExtendedModeButton, &QPushButton::clicked, this,
            [this] { ServerApi::instance()->login(extendedSignInMap()); });
    connect(ui->m_registerButton, &QPushButton::clicked, this,
            [this] { ServerApi::instance()->registerAccount(registrationMap()); });
}

LoginDlg::~LoginDlg()
{
    m_machine->stop();
}

QString LoginDlg::referralToken(const QString& text)
{
    const QRegularExpressionMatch match = referralPattern().match(text.trimmed());
    return match.hasMatch() ? match.captured(0) : QString();
}

QVariantMap LoginDlg::quickSignInMap() const
{
    return {{QStringLiteral("email"), ui->m_email_edit->text()}, {QStringLiteral("simple"), true}};
}

QVariantMap LoginDlg::extendedSignInMap() const
{
    return {{QStringLiteral("email"), ui->m_email_edit->text()},
            {QStringLiteral("simple"), false},
            {QStringLiteral("password"), ui->m_password_edit->text()},
            {QStringLiteral("totp"), ui->m_totp_edit->text()}};
}

QVariantMap LoginDlg::registrationMap() const
{
    QVariantMap map{{QStringLiteral("email"), ui->m_email_edit->text()},
                    {QStringLiteral("password"), ui->m_password_edit->text()},
                    {QStringLiteral("password2"), ui->m_password_edit2->text()}};
    const QString token = referralToken(ui->m_affiliate_edit->text());
    if (!token.isEmpty())
        map.insert(QStringLiteral("affiliateToken"), token);
    return map;
}

void LoginDlg::buildStateMachine()
{
    Ui_LoginDlg& f = *ui;
    auto* login = new QState(m_machine.get());
    auto* base = new QState(login);
    auto* extended = new QState(login);
    auto* noTotp = new QState(extended);
    auto* totp = new QState(extended);
    auto* registration = new QState(m_machine.get());
    m_machine->setInitialState(login);
    login->setInitialState(base);
    extended->setInitialState(noTotp);

    assignVisible(login, {},
                  {f.m_password_edit, f.m_password_edit2, f.m_affiliate_edit, f.m_totp_edit, f.m_loginError,
                   f.m_registerButton, f.m_networkError_lb, f.m_backButton});
    login->assignProperty(f.m_modeSwitcherButton, "text", tr("Create Account"));

    assignVisible(base, {f.m_startMining, f.m_extendedButton}, {f.m_startExtendedModeButton, f.m_backButton});
    for (QLineEdit* edit : {f.m_password_edit, f.m_password_edit2, f.m_affiliate_edit})
        base->assignProperty(edit, "text", QString());
    base->assignProperty(f.m_loginError, "text", QString());
    base->assignProperty(f.m_startMining, "default", true);
    base->assignProperty(f.m_startExtendedModeButton, "default", false);
    base->assignProperty(f.m_registerButton, "default", false);

    assignVisible(extended, {f.m_password_edit, f.m_startExtendedModeButton, f.m_backButton},
                  {f.m_startMining, f.m_extendedButton});
    extended->assignProperty(f.m_startMining, "default", false);
    extended->assignProperty(f.m_startExtendedModeButton, "default", true);
    extended->assignProperty(f.m_registerButton, "default", false);

    assignVisible(noTotp, {}, {f.m_totp_edit, f.m_loginError, f.m_networkError_lb});
    assignVisible(totp, {f.m_totp_edit}, {f.m_loginError, f.m_networkError_lb});

    assignVisible(registration, {f.m_password_edit, f.m_password_edit2, f.m_affiliate_edit, f.m_registerButton},
                  {f.m_totp_edit, f.m_loginError, f.m_extendedButton, f.m_startExtendedModeButton, f.m_startMining,
                   f.m_networkError_lb, f.m_backButton});
    registration->assignProperty(f.m_password_edit, "text", QString());
    registration->assignProperty(f.m_affiliate_edit, "text", QString());
    registration->assignProperty(f.m_loginError, "text", QString());
    registration->assignProperty(f.m_modeSwitcherButton, "text", tr("Log in"));
    registration->assignProperty(f.m_startMining, "default", false);
    registration->assignProperty(f.m_startExtendedModeButton, "default", false);
    registration->assignProperty(f.m_registerButton, "default", true);

    // Focus after the properties of the entry are assigned.
    connect(login, &QState::propertiesAssigned, this, [this] { ui->m_email_edit->setFocus(Qt::OtherFocusReason); });
    connect(noTotp, &QState::propertiesAssigned, this, [this] {
        QLineEdit* target = ui->m_email_edit->text().isEmpty() ? ui->m_email_edit : ui->m_password_edit;
        target->setFocus(Qt::OtherFocusReason);
    });
    connect(totp, &QState::propertiesAssigned, this, [this] { ui->m_totp_edit->setFocus(Qt::OtherFocusReason); });

    login->addTransition(f.m_modeSwitcherButton, &QPushButton::clicked, registration);
    login->addTransition(this, &LoginDlg::registerProxy, registration);
    login->addTransition(f.m_extendedButton, &QPushButton::clicked, extended);
    extended->addTransition(this, &LoginDlg::totpRequiredProxy, totp);
    extended->addTransition(f.m_backButton, &QPushButton::clicked, login);
    extended->addTransition(this, &LoginDlg::resetStatesProxy, login);
    registration->addTransition(f.m_modeSwitcherButton, &QPushButton::clicked, login);
    registration->addTransition(this, &LoginDlg::resetStatesProxy, login);
    totp->addTransition(this, &LoginDlg::backToNoTotpProxy, extended);

    m_machine->start();
}

void LoginDlg::openProxySettings()
{
    ProxyDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        error(Error(0));
}

void LoginDlg::resetStates()
{
    emit resetStatesProxy();
}

void LoginDlg::totpRequired()
{
    emit totpRequiredProxy();
}

void LoginDlg::gotoRegistration()
{
    emit registerProxy();
}

void LoginDlg::backToNoTotp()
{
    emit backToNoTotpProxy();
}

void LoginDlg::networkError()
{
    ui->m_networkError_lb->show();
}

void LoginDlg::loginError(const QString& message)
{
    ui->m_loginError->setText(message);
    ui->m_loginError->show();
}

void LoginDlg::error(Orvanta::Error code)
{
    QString message;
    QLineEdit* focus = nullptr;
    switch (int(code)) {
    case 0: resetStates(); return;
    case 2: message = tr("Email and Password pair did not authenticate."); break;
    case 3:
        emit totpRequiredProxy();
        ui->m_totp_edit->setFocus(Qt::OtherFocusReason);
        return;
    case 4:
        message = tr("Wrong verification code");
        focus = ui->m_totp_edit;
        break;
    case 5:
        message = tr("Email is required");
        focus = ui->m_email_edit;
        break;
    case 6:
        message = tr("Password is required");
        focus = ui->m_password_edit;
        break;
    case 7: networkError(); return;
    case 8:
        message = tr("Passwords didn't match, please try again.");
        ui->m_password_edit->clear();
        ui->m_password_edit2->clear();
        ui->m_affiliate_edit->clear();
        focus = ui->m_password_edit;
        break;
    case 16:
        message = tr("User already exists");
        focus = ui->m_email_edit;
        break;
    case 17:
        message = tr("Email is invalid");
        focus = ui->m_email_edit;
        break;
    case 22: message = tr("You have exceeded the allowed number of attempts to login. Try again in 15 minutes."); break;
    case 25:
        message = tr("Recaptcha required, please log in through our website");
        ui->m_password_edit->clear();
        ui->m_totp_edit->clear();
        break;
    case 27: message = tr("Your account is locked. Please, reach out to our support service."); break;
    case 28: message = tr("The service asked for a sign-in check that is too hard to solve. Try again later."); break;
    case 29: message = tr("The service keeps asking for a new sign-in check. Try again later."); break;
    default: return;
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    loginError(message);
}

} // namespace Orvanta
