#include "LoginDlg.h"
#include "LoginDlgForm.h"

#include "ProxyDialog.h"

#include "api/ServerApi.h"
#include "api/SignInState.h"
#include "core/AppInfo.h"
#include "core/PartStatus.h"
#include "core/Settings.h"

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
    // The service answering again (connectOk) changes nothing here: the network line follows the
    // sign-in state, and the mode, fields and focus the user is at stay, a sign-in under way too.
    // A settings file that cannot be read leaves the service's addresses at their defaults: the
    // user is told that, not only that the network fails.
    Settings::instance().watchSaveState(this, [this](bool) {
        showSettingsProblem();
        showSignInState();
    });
    showSettingsProblem();
    connect(api->signInState(), &SignInState::changedSignal, this, &LoginDlg::showSignInState);
    showSignInState();
    connect(&PartStatus::instance(), &PartStatus::changedSignal, this, &LoginDlg::showPartsProblem);
    showPartsProblem();
    // Closing the dialog ends a search nobody waits for.
    connect(this, &QDialog::finished, api, &ServerApi::cancelSignIn);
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

    // The message and network lines follow the sign-in state, not these states.
    assignVisible(
        login, {},
        {f.m_password_edit, f.m_password_edit2, f.m_affiliate_edit, f.m_totp_edit, f.m_registerButton, f.m_backButton});
    login->assignProperty(f.m_modeSwitcherButton, "text", tr("Create Account"));

    assignVisible(base, {f.m_startMining, f.m_extendedButton}, {f.m_startExtendedModeButton, f.m_backButton});
    for (QLineEdit* edit : {f.m_password_edit, f.m_password_edit2, f.m_affiliate_edit})
        base->assignProperty(edit, "text", QString());
    base->assignProperty(f.m_startMining, "default", true);
    base->assignProperty(f.m_startExtendedModeButton, "default", false);
    base->assignProperty(f.m_registerButton, "default", false);

    assignVisible(extended, {f.m_password_edit, f.m_startExtendedModeButton, f.m_backButton},
                  {f.m_startMining, f.m_extendedButton});
    extended->assignProperty(f.m_startMining, "default", false);
    extended->assignProperty(f.m_startExtendedModeButton, "default", true);
    extended->assignProperty(f.m_registerButton, "default", false);

    assignVisible(noTotp, {}, {f.m_totp_edit});
    assignVisible(totp, {f.m_totp_edit}, {});

    assignVisible(registration, {f.m_password_edit, f.m_password_edit2, f.m_affiliate_edit, f.m_registerButton},
                  {f.m_totp_edit, f.m_extendedButton, f.m_startExtendedModeButton, f.m_startMining, f.m_backButton});
    registration->assignProperty(f.m_password_edit, "text", QString());
    registration->assignProperty(f.m_affiliate_edit, "text", QString());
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
    // A move to another form leaves the last attempt's message behind; the network line stays
    // while the service does not answer.
    for (QState* state : {login, noTotp, totp, registration})
        connect(state, &QState::entered, this, [] { ServerApi::instance()->signInState()->dismissOutcome(); });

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
        error(Error::Success);
}

void LoginDlg::showSettingsProblem()
{
    Settings& settings = Settings::instance();
    QLabel* label = ui->m_settingsProblem_lb;
    if (!settings.saveFailed()) {
        label->clear();
        label->hide();
        return;
    }
    const QString lead = settings.readFailed() ? tr("Settings could not be read and will not be saved")
                                               : tr("Settings could not be saved and will be lost when Orvanta quits");
    label->setText(QStringLiteral("%1: %2").arg(lead, settings.saveProblem()));
    label->show();
}

void LoginDlg::showPartsProblem()
{
    const QStringList texts = PartStatus::instance().texts();
    ui->m_partsProblem_lb->setText(texts.join(QLatin1Char('\n')));
    ui->m_partsProblem_lb->setVisible(!texts.isEmpty());
}

QString LoginDlg::outcomeText(Error code)
{
    switch (code) {
    case Error::WrongEmailOrPassword: return tr("Email and Password pair did not authenticate.");
    case Error::WrongTotp: return tr("Wrong verification code");
    case Error::MissingEmail: return tr("Email is required");
    case Error::MissingPassword: return tr("Password is required");
    // Something answered in the service's place (a maintenance page, a hotel's sign-in page).
    case Error::InvalidReply: return tr("The service cannot be reached right now. Please try again later.");
    case Error::PasswordsDiffer: return tr("Passwords didn't match, please try again.");
    case Error::UserAlreadyExists: return tr("User already exists");
    case Error::InvalidEmail: return tr("Email is invalid");
    case Error::LoginMaxCountExceeded:
        return tr("You have exceeded the allowed number of attempts to login. Try again in 15 minutes.");
    case Error::RecaptchaNeeded: return tr("Recaptcha required, please log in through our website");
    case Error::AccountLocked: return tr("Your account is locked. Please, reach out to our support service.");
    case Error::SignInRepeatsExceeded: return tr("The service keeps asking for a new sign-in check. Try again later.");
    case Error::SignInCheckNotStarted:
        return tr("The sign-in check could not start: the system would not make a thread for it. Close other "
                  "programs and try again.");
    default: return QString();
    }
}

void LoginDlg::showSignInState()
{
    const SignInState& state = *ServerApi::instance()->signInState();
    const bool working = state.phase() == SignInState::Phase::Working;
    // One press per attempt: the buttons that send come back with its end.
    for (QPushButton* button : {ui->m_startMining, ui->m_startExtendedModeButton, ui->m_registerButton})
        button->setEnabled(!working);
    QString progress;
    if (state.checking())
        progress = tr("Checking the sign-in, please wait...");
    else if (working)
        progress = ui->m_registerButton->isVisibleTo(this) ? tr("Creating the account, please wait...")
                                                           : tr("Signing in, please wait...");
    ui->m_checking_lb->setText(progress);
    ui->m_checking_lb->setVisible(working);
    if (working)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();

    QString message = working ? QString() : outcomeText(state.outcome());
    if (message.isEmpty() && state.reach() == SignInState::Reach::NotTheService)
        message = outcomeText(Error::InvalidReply);
    ui->m_loginError->setText(message);
    ui->m_loginError->setVisible(!message.isEmpty());
    // Without its settings file the client knows no service to reach: the settings line above
    // says what to mend, a network error would send the user to the cable.
    ui->m_networkError_lb->setVisible(state.reach() == SignInState::Reach::NoAnswer
                                      && !Settings::instance().readFailed());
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

// The lines come from the sign-in state; a code moves the form and its focus.
void LoginDlg::error(Orvanta::Error code)
{
    QLineEdit* focus = nullptr;
    switch (code) {
    case Error::Success: resetStates(); return;
    case Error::TotpRequired:
        emit totpRequiredProxy();
        ui->m_totp_edit->setFocus(Qt::OtherFocusReason);
        return;
    case Error::WrongTotp: focus = ui->m_totp_edit; break;
    case Error::MissingEmail:
    case Error::UserAlreadyExists:
    case Error::InvalidEmail: focus = ui->m_email_edit; break;
    case Error::MissingPassword: focus = ui->m_password_edit; break;
    case Error::PasswordsDiffer:
        ui->m_password_edit->clear();
        ui->m_password_edit2->clear();
        ui->m_affiliate_edit->clear();
        focus = ui->m_password_edit;
        break;
    case Error::RecaptchaNeeded:
        ui->m_password_edit->clear();
        ui->m_totp_edit->clear();
        break;
    default: break;
    }
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
}

} // namespace Orvanta
