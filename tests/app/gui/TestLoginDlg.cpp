// The sign-in and registration dialog: its states, the maps it hands to the service client and
// the service's error codes.

#include "FileSizeLimit.h"
#include "GuiTest.h"
#include "ServiceDriver.h"
#include "Snapshot.h"

#include "LoginDlg.h"
#include "api/DownloadManager.h"
#include "api/ServerApi.h"
#include "api/SignInState.h"
#include "core/PartStatus.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <cerrno>
#include <cstring>

#include <memory>

using namespace Orvanta;
using namespace OrvantaTest;

namespace {

const QStringList AllWidgets{
    "m_email_edit", "m_password_edit",   "m_password_edit2",     "m_affiliate_edit", "m_totp_edit",
    "m_loginError", "m_startMining",     "m_registerButton",     "m_extendedButton", "m_startExtendedModeButton",
    "m_backButton", "m_networkError_lb", "m_modeSwitcherButton", "m_proxyButton"};

} // namespace

class TestLoginDlg : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void states();
    void referralTokens_data();
    void referralTokens();
    void requestMaps();
    void errors_data();
    void errors();
    void totpOnlyFromExtended();
    void quickSignInAgainstTheService();
    void extendedSignInWithoutPassword();
    void signInCheckEndsWithTheDialog();
    void pageInTheServicesPlace_data();
    void pageInTheServicesPlace();
    void saveFailingLaterIsNamed();
    void signInOrders_data();
    void signInOrders();
    void partNotWorkingIsNamed();
    void serviceBackKeepsTheForm_data();
    void serviceBackKeepsTheForm();

private:
    template <typename T = QWidget> T* w(const QString& name) const
    {
        T* widget = m_dlg->findChild<T*>(name);
        if (!widget)
            qFatal("no widget %s", qPrintable(name));
        return widget;
    }
    QStringList visibleWidgets() const;
    QString defaultButton() const;
    QString focused() const;
    void click(const QString& name) { QTest::mouseClick(w<QPushButton>(name), Qt::LeftButton); }
    // An attempt's end as the service client reports it: its state, then its code.
    static void attemptEnded(Error code)
    {
        ServerApi::instance()->signInState()->attemptEnded(code);
        emit ServerApi::instance()->errorSignal(code);
    }

    std::unique_ptr<ServiceDriver> m_service;
    std::unique_ptr<LoginDlg> m_dlg;
};

void TestLoginDlg::initTestCase()
{
    m_service = std::make_unique<ServiceDriver>();
    m_service->setStoredSession(false);
}

void TestLoginDlg::init()
{
    // The service client outlives each case: its sign-in state starts afresh.
    ServerApi::instance()->signInState()->reset();
    m_dlg = std::make_unique<LoginDlg>();
    // The owner repeats every service error into the dialog.
    connect(ServerApi::instance(), &ServerApi::errorSignal, m_dlg.get(), &LoginDlg::error);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    m_dlg->activateWindow();
    QCoreApplication::processEvents();
}

void TestLoginDlg::cleanup()
{
    m_dlg.reset();
}

QStringList TestLoginDlg::visibleWidgets() const
{
    QStringList names;
    for (const QString& name : AllWidgets) {
        if (w(name)->isVisibleTo(m_dlg.get()))
            names << name;
    }
    return names;
}

QString TestLoginDlg::defaultButton() const
{
    QStringList names;
    for (const char* name : {"m_startMining", "m_startExtendedModeButton", "m_registerButton"}) {
        if (w<QPushButton>(name)->isDefault())
            names << name;
    }
    return names.join(',');
}

QString TestLoginDlg::focused() const
{
    return m_dlg->focusWidget() ? m_dlg->focusWidget()->objectName() : QString();
}

void TestLoginDlg::states()
{
    struct Step
    {
        const char* action;
        QStringList visible;
        const char* defaultButton;
        const char* focus;
        const char* switcher;
    };
    const QStringList always{"m_email_edit", "m_modeSwitcherButton", "m_proxyButton"};
    const QList<Step> steps{
        {"start", {"m_startMining", "m_extendedButton"}, "m_startMining", "m_email_edit", "Create Account"},
        {"extended",
         {"m_password_edit", "m_startExtendedModeButton", "m_backButton"},
         "m_startExtendedModeButton",
         "m_email_edit",
         "Create Account"},
        {"type email, back, extended",
         {"m_password_edit", "m_startExtendedModeButton", "m_backButton"},
         "m_startExtendedModeButton",
         "m_password_edit",
         "Create Account"},
        {"code asked",
         {"m_password_edit", "m_totp_edit", "m_startExtendedModeButton", "m_backButton"},
         "m_startExtendedModeButton",
         "m_totp_edit",
         "Create Account"},
        {"email edited",
         {"m_password_edit", "m_startExtendedModeButton", "m_backButton"},
         "m_startExtendedModeButton",
         "m_password_edit",
         "Create Account"},
        {"back", {"m_startMining", "m_extendedButton"}, "m_startMining", "m_email_edit", "Create Account"},
        {"switcher",
         {"m_password_edit", "m_password_edit2", "m_affiliate_edit", "m_registerButton"},
         "m_registerButton",
         "m_modeSwitcherButton",
         "Log in"}, // the click's own focus
        {"switcher again", {"m_startMining", "m_extendedButton"}, "m_startMining", "m_email_edit", "Create Account"},
    };
    for (const Step& step : steps) {
        const QString action = QLatin1String(step.action);
        if (action == "extended") {
            click("m_extendedButton");
        } else if (action == "type email, back, extended") {
            click("m_backButton");
            w<QLineEdit>("m_email_edit")->setText("miner@example.org");
            click("m_extendedButton");
        } else if (action == "code asked") {
            m_dlg->error(Error(3));
        } else if (action == "email edited") {
            QTest::keyClick(w<QLineEdit>("m_email_edit"), Qt::Key_A);
        } else if (action == "back") {
            click("m_backButton");
        } else if (action.startsWith("switcher")) {
            click("m_modeSwitcherButton");
        }
        QCoreApplication::processEvents();
        QStringList expected = always + step.visible;
        expected.sort();
        QStringList actual = visibleWidgets();
        actual.sort();
        QVERIFY2(actual == expected, qPrintable(action + ": " + actual.join(' ')));
        QCOMPARE(defaultButton(), QString(step.defaultButton));
        QVERIFY2(focused() == step.focus, qPrintable(action + ": focus " + focused()));
        QCOMPARE(w<QPushButton>("m_modeSwitcherButton")->text(), QString(step.switcher));
        if (action == "start")
            saveSnapshot(m_dlg.get(), "login-base");
        else if (action == "code asked")
            saveSnapshot(m_dlg.get(), "login-extended-code");
        else if (action == "email edited")
            saveSnapshot(m_dlg.get(), "login-extended");
        else if (action == "switcher")
            saveSnapshot(m_dlg.get(), "login-registration");
    }
}

void TestLoginDlg::referralTokens_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("token");
    QTest::newRow("code") << "3fa9c0"
                          << "3fa9c0";
    QTest::newRow("link") << "https://example.org/ref/00ab12"
                          << "00ab12";
    QTest::newRow("blanks around") << "  https://example.org/r/beef  "
                                   << "beef";
    QTest::newRow("upper case end") << "https://example.org/r/00AB"
                                    << "";
    QTest::newRow("hyphen end") << "abc-"
                                << "";
    QTest::newRow("mixed tail") << "xyz-0f"
                                << "0f";
    QTest::newRow("empty") << ""
                           << "";
}

void TestLoginDlg::referralTokens()
{
    QFETCH(QString, text);
    QFETCH(QString, token);
    QCOMPARE(LoginDlg::referralToken(text), token);
}

void TestLoginDlg::requestMaps()
{
    w<QLineEdit>("m_email_edit")->setText(" miner@example.org ");
    QCOMPARE(m_dlg->quickSignInMap(), (QVariantMap{{"email", " miner@example.org "}, {"simple", true}}));

    click("m_extendedButton");
    w<QLineEdit>("m_password_edit")->setText("secret");
    QCOMPARE(m_dlg->extendedSignInMap(),
             (QVariantMap{{"email", " miner@example.org "}, {"simple", false}, {"password", "secret"}, {"totp", ""}}));
    m_dlg->error(Error(3));
    w<QLineEdit>("m_totp_edit")->setText("123 456");
    QCOMPARE(m_dlg->extendedSignInMap().value("totp").toString(), QString("123 456"));

    click("m_modeSwitcherButton");
    w<QLineEdit>("m_password_edit")->setText("pw1");
    w<QLineEdit>("m_password_edit2")->setText("pw2");
    QCOMPARE(m_dlg->registrationMap(),
             (QVariantMap{{"email", " miner@example.org "}, {"password", "pw1"}, {"password2", "pw2"}}));
    w<QLineEdit>("m_affiliate_edit")->setText("https://example.org/ref/c0ffee");
    QCOMPARE(m_dlg->registrationMap().value("affiliateToken").toString(), QString("c0ffee"));
}

void TestLoginDlg::errors_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");

    QTest::newRow("2") << 2 << "Email and Password pair did not authenticate."
                       << "m_password_edit";
    QTest::newRow("4") << 4 << "Wrong verification code"
                       << "m_totp_edit";
    QTest::newRow("5") << 5 << "Email is required"
                       << "m_email_edit";
    QTest::newRow("6") << 6 << "Password is required"
                       << "m_password_edit";
    QTest::newRow("8") << 8 << "Passwords didn't match, please try again."
                       << "m_password_edit";
    QTest::newRow("16") << 16 << "User already exists"
                        << "m_email_edit";
    QTest::newRow("17") << 17 << "Email is invalid"
                        << "m_email_edit";
    QTest::newRow("22") << 22 << "You have exceeded the allowed number of attempts to login. Try again in 15 minutes."
                        << "m_password_edit";
    QTest::newRow("25") << 25 << "Recaptcha required, please log in through our website"
                        << "m_password_edit";
    QTest::newRow("27") << 27 << "Your account is locked. Please, reach out to our support service."
                        << "m_password_edit";
    // Not sent any more: every sign-in check is searched, whatever its difficulty.
    QTest::newRow("28") << 28 << ""
                        << "m_password_edit";
    QTest::newRow("29") << 29 << "The service keeps asking for a new sign-in check. Try again later."
                        << "m_password_edit";
    QTest::newRow("unknown") << 11 << ""
                             << "m_password_edit";
    QTest::newRow("1") << 1 << "The service cannot be reached right now. Please try again later."
                       << "m_password_edit";
}

void TestLoginDlg::errors()
{
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, focus);

    w<QLineEdit>("m_email_edit")->setText("miner@example.org");
    click("m_extendedButton"); // focus goes to the password field
    w<QLineEdit>("m_password_edit")->setText("pw");
    if (code == 4)
        m_dlg->error(Error(3)); // a wrong code comes after the code row is shown
    w<QLineEdit>("m_totp_edit")->setText("123456");
    attemptEnded(Error(code));
    auto* label = w<QLabel>("m_loginError");
    QCOMPARE(label->isVisibleTo(m_dlg.get()), !message.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(label->text(), message);
    QCOMPARE(focused(), focus);
    const bool cleared = code == 8 || code == 25;
    QCOMPARE(w<QLineEdit>("m_password_edit")->text().isEmpty(), cleared);
    QCOMPARE(w<QLineEdit>("m_totp_edit")->text().isEmpty(), code == 25);
}

void TestLoginDlg::totpOnlyFromExtended()
{
    m_dlg->error(Error(3)); // Base: nothing moves
    QVERIFY(!w("m_totp_edit")->isVisibleTo(m_dlg.get()));
    click("m_modeSwitcherButton");
    m_dlg->error(Error(3)); // Registration: nothing moves
    QVERIFY(!w("m_totp_edit")->isVisibleTo(m_dlg.get()));
    QVERIFY(w("m_registerButton")->isVisibleTo(m_dlg.get()));

    // The network strip: shown by code 7 while the service does not answer, whatever the form
    // shows; gone with the service's next answer.
    click("m_modeSwitcherButton");
    attemptEnded(Error(7));
    QVERIFY(w("m_networkError_lb")->isVisibleTo(m_dlg.get()));
    click("m_extendedButton");
    QVERIFY(w("m_networkError_lb")->isVisibleTo(m_dlg.get()));
    saveSnapshot(m_dlg.get(), "login-extended-network");
    ServerApi::instance()->signInState()->exchangeEnded(SignInState::Reach::Answering);
    QVERIFY(!w("m_networkError_lb")->isVisibleTo(m_dlg.get()));
}

void TestLoginDlg::quickSignInAgainstTheService()
{
    m_service->setStoredSession(false);
    QSignalSpy loggedIn(ServerApi::instance(), &ServerApi::loggedInSignal);
    w<QLineEdit>("m_email_edit")->setText("miner@example.org");
    w<QLineEdit>("m_affiliate_edit")->setText("left over");
    click("m_startMining");
    QCOMPARE(loggedIn.size(), 1);
    QCOMPARE(m_dlg->result(), int(QDialog::Accepted));
    QVERIFY(!m_dlg->isVisible());
    QCOMPARE(w<QLineEdit>("m_email_edit")->text(), QString("miner@example.org"));
    QVERIFY(w<QLineEdit>("m_affiliate_edit")->text().isEmpty());
    ServerApi::instance()->logout();
}

void TestLoginDlg::extendedSignInWithoutPassword()
{
    m_service->setStoredSession(false);
    w<QLineEdit>("m_email_edit")->setText("miner@example.org");
    click("m_extendedButton");
    click("m_startExtendedModeButton");
    QCOMPARE(w<QLabel>("m_loginError")->text(), QString("Password is required"));
    QCOMPARE(focused(), QString("m_password_edit"));

    w<QLineEdit>("m_email_edit")->clear();
    click("m_backButton");
    click("m_startMining");
    QCOMPARE(w<QLabel>("m_loginError")->text(), QString("Email is required"));
    QVERIFY(m_service->requests().isEmpty());
}

// A hard sign-in check runs while the dialog stays usable and says that it works; a new attempt
// and closing the dialog end the search at once, and nothing is sent for it.
void TestLoginDlg::signInCheckEndsWithTheDialog()
{
    m_service->setStoredSession(false);
    FakeRestService::Reply task;
    // Only a hash that starts with 31 zero bits wins: the search runs until it is ended.
    task.body = R"({"task":"hard-task","diff":4294967295})";
    m_service->rest().setReply(QStringLiteral("/api/2.5/sign/task"), task);
    QSignalSpy working(ServerApi::instance(), &ServerApi::proofOfWorkSignal);
    const auto states = [&working] {
        QList<bool> list;
        for (const QList<QVariant>& emission : working)
            list << emission.first().toBool();
        return list;
    };
    w<QLineEdit>("m_email_edit")->setText("miner@example.org");
    click("m_extendedButton");
    w<QLineEdit>("m_password_edit")->setText("pw");
    click("m_startExtendedModeButton");
    QTRY_COMPARE(states(), QList<bool>{true});
    QVERIFY(w("m_checking_lb")->isVisible());
    QCOMPARE(m_dlg->cursor().shape(), Qt::BusyCursor);
    saveSnapshot(m_dlg.get(), "login-checking");

    // One attempt at a time: the button takes no second press while it runs.
    QVERIFY(!w<QPushButton>("m_startExtendedModeButton")->isEnabled());
    click("m_startExtendedModeButton");
    QTest::keyClick(w<QLineEdit>("m_password_edit"), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(states(), QList<bool>{true});
    QCOMPARE(m_service->requestsTo(QStringLiteral("/api/2.5/sign/task")).size(), 1);

    QElapsedTimer closing;
    closing.start();
    m_dlg->reject();
    QCOMPARE(states(), QList<bool>({true, false}));
    QVERIFY2(closing.elapsed() < 1000, qPrintable(QString::number(closing.elapsed())));
    QVERIFY(!w("m_checking_lb")->isVisibleTo(m_dlg.get()));
    QCOMPARE(m_dlg->cursor().shape(), Qt::ArrowCursor);
    QCoreApplication::processEvents();
    QVERIFY(m_service->requestsTo(QStringLiteral("/api/2.5/auth/login")).isEmpty());
}

void TestLoginDlg::pageInTheServicesPlace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("registration");
    const QString task = QStringLiteral("/api/2.5/sign/task");
    QTest::newRow("portal page") << task << 200 << false;
    QTest::newRow("redirect to a portal") << task << 302 << false;
    QTest::newRow("maintenance page") << task << 503 << false;
    QTest::newRow("portal page at the sign-in") << QStringLiteral("/api/2.5/auth/login") << 200 << false;
    QTest::newRow("registration, maintenance page") << task << 503 << true;
}

// Whatever answers in the service's place, the dialog says the service cannot be reached now and
// keeps what was typed for the next try.
void TestLoginDlg::pageInTheServicesPlace()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(bool, registration);
    m_service->setStoredSession(false);
    FakeRestService& rest = m_service->rest();
    FakeRestService::Reply task;
    task.body = R"({"task":"t","diff":0})";
    rest.setReply(QStringLiteral("/api/2.5/sign/task"), task);
    rest.setReply(path, FakeRestService::foreignPage(status));

    QMap<QString, QString> typed{{"m_email_edit", "miner@example.org"}, {"m_password_edit", "pw"}};
    if (registration) {
        click("m_modeSwitcherButton");
        typed.insert("m_password_edit2", "pw");
        typed.insert("m_affiliate_edit", "00ab12");
    } else {
        click("m_extendedButton");
    }
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        w<QLineEdit>(it.key())->setText(it.value());
    QSignalSpy errors(ServerApi::instance(), &ServerApi::errorSignal);
    click(registration ? "m_registerButton" : "m_startExtendedModeButton");
    QVERIFY(errors.wait());

    auto* label = w<QLabel>("m_loginError");
    QVERIFY(label->isVisibleTo(m_dlg.get()));
    QCOMPARE(label->text(), QString("The service cannot be reached right now. Please try again later."));
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        QCOMPARE(w<QLineEdit>(it.key())->text(), it.value());
    QVERIFY(m_dlg->isVisible());
    if (QTest::currentDataTag() == QLatin1String("maintenance page"))
        saveSnapshot(m_dlg.get(), "login-service-unreachable");

    // A token the service refused reaches a hidden dialog too: no news for the next sign-in.
    click(registration ? "m_modeSwitcherButton" : "m_backButton");
    m_dlg->hide();
    // The refusal of a token is the service's own answer.
    ServerApi::instance()->signInState()->exchangeEnded(SignInState::Reach::Answering);
    m_dlg->error(Error::InvalidReply);
    m_dlg->show();
    QVERIFY(!label->isVisibleTo(m_dlg.get()));
}

// A full disk after the dialog is up: the dialog names the failed save and why, and drops the
// line once a write works again.
void TestLoginDlg::saveFailingLaterIsNamed()
{
    auto* line = w<QLabel>("m_settingsProblem_lb");
    QVERIFY(!Settings::instance().saveFailed());
    QVERIFY(!line->isVisible());
    const QString email = Settings::instance().value(SettingsKey::Email).toString();
    {
        const FileSizeLimit limit(16);
        Settings::instance().setValue(SettingsKey::Email, QStringLiteral("disk-full@example.org"));
        QTRY_VERIFY(Settings::instance().saveFailed());
        QTRY_VERIFY(line->isVisible());
        QVERIFY2(line->text().contains("Settings could not be saved"), qPrintable(line->text()));
        QVERIFY2(line->text().contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(line->text()));
    }
    Settings::instance().setValue(SettingsKey::Email, email);
    QTRY_VERIFY(!Settings::instance().saveFailed());
    QTRY_VERIFY(!line->isVisible());
}

namespace {

const QString TaskPath = QStringLiteral("/api/2.5/sign/task");
const QString LoginPath = QStringLiteral("/api/2.5/auth/login");
const QString UpdatesPath = QStringLiteral("/api/2.9/client/update");
const QString WrongPassword = QStringLiteral("Email and Password pair did not authenticate.");
const QString Unreachable = QStringLiteral("The service cannot be reached right now. Please try again later.");
const QString SigningIn = QStringLiteral("Signing in, please wait...");

// What the dialog shows after a step.
struct Shown
{
    QString line; // the message under the fields, empty when hidden
    bool banner = false; // the network strip
    QString progress; // the line that says an attempt is under way, empty when hidden
};

} // namespace

Q_DECLARE_METATYPE(Shown)

void TestLoginDlg::signInOrders_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<Shown>>("shown");

    // Steps: "wrong" and "slow" press Start with the service refusing the password (at once, or
    // after a while: shown while it waits, then at its end); "page" has a portal page answer;
    // "press" presses against whatever is there; "down" and "up" stop and restart the service;
    // "background" is another request of the client answered by the service.
    QTest::newRow("wrong password, then network lost")
        << QStringList{"wrong", "down", "press"}
        << QList<Shown>{{WrongPassword, false, ""}, {WrongPassword, false, ""}, {"", true, ""}};
    QTest::newRow("network lost, back, pressed again")
        << QStringList{"down", "press", "up", "wrong"}
        << QList<Shown>{{"", false, ""}, {"", true, ""}, {"", true, ""}, {WrongPassword, false, ""}};
    QTest::newRow("network lost, back, answered in the background")
        << QStringList{"down", "press", "up", "background"}
        << QList<Shown>{{"", false, ""}, {"", true, ""}, {"", true, ""}, {"", false, ""}};
    QTest::newRow("wrong password, then lost in the background")
        << QStringList{"wrong", "down", "background"}
        << QList<Shown>{{WrongPassword, false, ""}, {WrongPassword, false, ""}, {"", true, ""}};
    QTest::newRow("network lost, then a slow refusal")
        << QStringList{"down", "press", "up", "slow"}
        << QList<Shown>{
               {"", false, ""}, {"", true, ""}, {"", true, ""}, {"", false, SigningIn}, {WrongPassword, false, ""}};
    QTest::newRow("portal page, then the service back")
        << QStringList{"page", "background"} << QList<Shown>{{Unreachable, false, ""}, {"", false, ""}};
}

// Each line of the dialog lasts as long as its cause: a new attempt clears the last one's, the
// service's answer ends the network strip, a lost network ends a refusal's line, and an attempt
// under way says so and takes no second press.
void TestLoginDlg::signInOrders()
{
    QFETCH(QStringList, steps);
    QFETCH(QList<Shown>, shown);

    m_service->setStoredSession(false);
    FakeRestService& rest = m_service->rest();
    const quint16 port = rest.port();
    FakeRestService::Reply task;
    task.body = R"({"task":"t","diff":0})";
    rest.setReply(TaskPath, task);
    FakeRestService::Reply wrong;
    wrong.status = 400;
    wrong.body = R"({"error":"WrongEmailOrPassword"})";
    FakeRestService::Reply updates;
    updates.body = R"({"clientInfo":{}})";
    rest.setReply(UpdatesPath, updates);

    w<QLineEdit>("m_email_edit")->setText("miner@example.org");
    click("m_extendedButton");
    w<QLineEdit>("m_password_edit")->setText("pw");
    auto* start = w<QPushButton>("m_startExtendedModeButton");
    SignInState* state = ServerApi::instance()->signInState();
    QSignalSpy changed(state, &SignInState::changedSignal);
    const auto press = [&] {
        click("m_startExtendedModeButton");
        QTRY_VERIFY(state->phase() == SignInState::Phase::Idle);
    };
    // A request of the client other than the sign-in, as its pollers make them.
    const auto background = [&] {
        DownloadManager request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(UpdatesPath)),
                                QStringLiteral("updates"), 0, {});
        QObject::connect(&request, &DownloadManager::finishedSignal, ServerApi::instance(), &ServerApi::updatesResp);
        QSignalSpy finished(&request, &DownloadManager::finishedSignal);
        request.get();
        QVERIFY(finished.wait());
    };
    const auto check = [&](int at, const QString& step) {
        QVERIFY2(at < shown.size(), qPrintable(step));
        const Shown& want = shown.at(at);
        auto* line = w<QLabel>("m_loginError");
        auto* progress = w<QLabel>("m_checking_lb");
        const QString lineShown = line->isVisibleTo(m_dlg.get()) ? line->text() : QString();
        const QString progressShown = progress->isVisibleTo(m_dlg.get()) ? progress->text() : QString();
        QVERIFY2(lineShown == want.line,
                 qPrintable(QStringLiteral("%1 (%2): line \"%3\"").arg(step).arg(at).arg(lineShown)));
        QVERIFY2(w("m_networkError_lb")->isVisibleTo(m_dlg.get()) == want.banner,
                 qPrintable(QStringLiteral("%1 (%2): banner").arg(step).arg(at)));
        QVERIFY2(progressShown == want.progress,
                 qPrintable(QStringLiteral("%1 (%2): progress \"%3\"").arg(step).arg(at).arg(progressShown)));
        QCOMPARE(start->isEnabled(), want.progress.isEmpty());
    };

    int at = 0;
    for (const QString& step : steps) {
        if (step == "wrong") {
            rest.setReply(LoginPath, wrong);
            press();
        } else if (step == "page") {
            rest.setReply(TaskPath, FakeRestService::foreignPage(200));
            press();
            rest.setReply(TaskPath, task);
        } else if (step == "press") {
            press();
        } else if (step == "down") {
            rest.close();
        } else if (step == "up") {
            QVERIFY(rest.listen(port));
        } else if (step == "background") {
            background();
        } else if (step == "slow") {
            FakeRestService::Reply slow = wrong;
            slow.neverAnswer = true;
            rest.setReply(LoginPath, slow);
            rest.clearRequests();
            click("m_startExtendedModeButton");
            QVERIFY(rest.waitForRequestsTo(LoginPath, 1));
            check(at++, step);
            saveSnapshot(m_dlg.get(), "login-order-slow");
            // A second press, by mouse or by Return, sends nothing while the first is out.
            click("m_startExtendedModeButton");
            QTest::keyClick(w<QLineEdit>("m_password_edit"), Qt::Key_Return);
            QCoreApplication::processEvents();
            QCOMPARE(rest.requestsTo(TaskPath).size(), 1);
            QCOMPARE(rest.requestsTo(LoginPath).size(), 1);
            // The service answers at last.
            rest.setReply(LoginPath, wrong);
            rest.dropPendingConnections();
            QTRY_VERIFY(state->phase() == SignInState::Phase::Idle);
            // A dropped connection is no answer: pressed again, the service refuses.
            press();
        }
        check(at++, step);
    }
    QCOMPARE(at, shown.size());
    saveSnapshot(m_dlg.get(),
                 QStringLiteral("login-order-%1")
                     .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',')));
    if (rest.port() == 0)
        QVERIFY(rest.listen(port));
}

// A part of the client that does not work is named in the dialog, and the line goes with it.
void TestLoginDlg::partNotWorkingIsNamed()
{
    auto* line = w<QLabel>("m_partsProblem_lb");
    QVERIFY(!line->isVisibleTo(m_dlg.get()));
    PartStatus::instance().setNotWorking("test part", "Test part is not working: no thread.");
    QTRY_VERIFY(line->isVisibleTo(m_dlg.get()));
    QCOMPARE(line->text(), QString("Test part is not working: no thread."));
    PartStatus::instance().setWorking("test part");
    QTRY_VERIFY(!line->isVisibleTo(m_dlg.get()));
}

void TestLoginDlg::serviceBackKeepsTheForm_data()
{
    QTest::addColumn<QString>("mode"); // "extended" or "registration"
    QTest::addColumn<QString>("when"); // what the service's return meets
    for (const char* mode : {"extended", "registration"}) {
        for (const char* when : {"configuration failed then good", "while typing", "during a pending sign-in"}) {
            // Only a sign-in is pending: the registration has its own request.
            if (QLatin1String(mode) == "registration" && QLatin1String(when) == "during a pending sign-in")
                continue;
            QTest::addRow("%s, %s", mode, when) << mode << when;
        }
    }
}

// The service reachable again (its configuration answered after a failed one) is no reset of the
// dialog: the mode, the fields and the focus stay the user's, and a sign-in under way goes on,
// sent once.
void TestLoginDlg::serviceBackKeepsTheForm()
{
    QFETCH(QString, mode);
    QFETCH(QString, when);
    m_service->setStoredSession(false);
    FakeRestService& rest = m_service->rest();
    rest.clearRequests();
    const bool registration = mode == "registration";
    QMap<QString, QString> typed{{"m_email_edit", "demo@orvanta.example"}, {"m_password_edit", "secret"}};
    if (registration) {
        click("m_modeSwitcherButton");
        typed.insert("m_password_edit2", "secret");
        typed.insert("m_affiliate_edit", "00ab12");
    } else {
        click("m_extendedButton");
    }
    const QStringList shown = visibleWidgets();
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        if (it.key() != "m_password_edit")
            w<QLineEdit>(it.key())->setText(it.value());
    }
    auto* password = w<QLineEdit>("m_password_edit");
    password->setFocus();
    QTest::keyClicks(password, "sec");
    const auto serviceBack = [] {
        ServerApi::instance()->poolResp(500, R"({"error":"Internal"})", {});
        // What the next good configuration reply emits.
        emit ServerApi::instance()->connectOk();
        QCoreApplication::processEvents();
    };
    if (when == "configuration failed then good") {
        QTest::keyClicks(password, "ret");
        serviceBack();
    } else if (when == "while typing") {
        serviceBack();
        // The keys go on where the user typed them.
        QTest::keyClicks(m_dlg->focusWidget(), "ret");
    } else {
        QTest::keyClicks(password, "ret");
        FakeRestService::Reply task;
        task.body = R"({"task":"t","diff":0})";
        task.delayMs = 300;
        rest.setReply(TaskPath, task);
        FakeRestService::Reply code;
        code.body = R"({"needTotp":true})";
        rest.setReply(LoginPath, code);
        click("m_startExtendedModeButton");
        QVERIFY(rest.waitForRequestsTo(TaskPath, 1));
        serviceBack();
        // The attempt ends asking for the code: the code row of the extended form comes.
        QTRY_VERIFY(ServerApi::instance()->signInState()->phase() == SignInState::Phase::Idle);
        QTest::qWait(100);
        QCOMPARE(rest.requestsTo(TaskPath).size(), 1);
        QCOMPARE(rest.requestsTo(LoginPath).size(), 1);
        QVERIFY(w("m_totp_edit")->isVisibleTo(m_dlg.get()));
        QCOMPARE(focused(), QString("m_totp_edit"));
        rest.setReply(TaskPath, {});
        rest.setReply(LoginPath, {});
    }
    if (when != "during a pending sign-in") {
        QCOMPARE(visibleWidgets(), shown);
        QCOMPARE(focused(), QString("m_password_edit"));
    }
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        QCOMPARE(w<QLineEdit>(it.key())->text(), it.value());
    QVERIFY(m_service->requestsTo("/api/2.5/auth/register").isEmpty());
    QCOMPARE(w<QPushButton>("m_modeSwitcherButton")->text(), QString(registration ? "Log in" : "Create Account"));
}

ORVANTA_GUI_TEST_MAIN(TestLoginDlg)
#include "TestLoginDlg.moc"
