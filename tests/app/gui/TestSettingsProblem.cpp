// A settings file that cannot be read through its link: the window the user sees at start (the
// sign-in dialog) names it as a settings problem, and the link stays as the user made it. Each
// case is a start of its own: the settings are read once per process.

#include "GuiTest.h"
#include "Snapshot.h"

#include "MainWindow.h"
#include "api/ServerApi.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>

#include <unistd.h>

using namespace Orvanta;

namespace {

QString settingsPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(SettingsFileName);
}

QWidget* shownSignInDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("LoginDlg") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

QByteArray readLink(const QString& path)
{
    QByteArray target(4096, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
    return length < 0 ? QByteArray() : target.left(int(length));
}

// A start with the link in place of the settings file: prints what the sign-in dialog says once
// the first request failed, and what became of the link after a change was saved.
int runHelperRole(int argc, char** argv, const QString& role)
{
    OrvantaTest::prepareGuiEnvironment();
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QApplication app(argc, argv);
    OrvantaTest::applyApplicationLook(app);
    const QString path = settingsPath();
    const QString folder = QFileInfo(path).path();
    QDir().mkpath(folder);
    const QByteArray target =
        role == QLatin1String("loop") ? QByteArray("miners.ini") : QFile::encodeName(folder + "/gone/miners.ini");
    QFile::remove(path); // the previous row's
    if (::symlink(target.constData(), QFile::encodeName(path).constData()) != 0)
        return 2;
    // The settings name no service: the first request fails at once.
    QSignalSpy failed(ServerApi::instance(), &ServerApi::errorSignal);
    MainWindow window;
    // Said from the start, not only once something was saved.
    const QLabel* early = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("LoginDlg"))
            early = widget->findChild<QLabel*>(QStringLiteral("m_settingsProblem_lb"));
    }
    std::printf("settings line at construction %s\n", early && !early->isHidden() ? "shown" : "hidden");
    ServerApi::instance()->start();
    if (!QTest::qWaitFor([] { return shownSignInDialog() != nullptr; }, OrvantaTest::waitLimit(10000)))
        return 3;
    if (!QTest::qWaitFor([&] { return !failed.isEmpty(); }, OrvantaTest::waitLimit(30000)))
        return 4;
    QCoreApplication::processEvents();
    QWidget* dialog = shownSignInDialog();
    const auto* line = dialog->findChild<QLabel*>(QStringLiteral("m_settingsProblem_lb"));
    const auto* strip = dialog->findChild<QLabel*>(QStringLiteral("m_networkError_lb"));
    if (line && line->isVisibleTo(dialog))
        std::printf("settings line shown: %s\n", qPrintable(line->text()));
    std::printf("network strip %s\n", strip && strip->isVisibleTo(dialog) ? "shown" : "hidden");
    OrvantaTest::saveSnapshot(dialog, QStringLiteral("sign-in-settings-") + role);

    Settings::instance().setValue(SettingsKey::Email, QStringLiteral("user@example.org"));
    Settings::instance().sync();
    const QStringList beside = QDir(folder).entryList({QStringLiteral("miners.ini*")}, QDir::AllEntries | QDir::System);
    if (readLink(path) == target && beside == QStringList{SettingsFileName} && !QFileInfo::exists(folder + "/gone"))
        std::printf("link kept\n");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestSettingsProblem : public QObject
{
    Q_OBJECT

private slots:
    void linkThatLeadsNowhere_data();
    void linkThatLeadsNowhere();
};

void TestSettingsProblem::linkThatLeadsNowhere_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("why");
    QTest::newRow("loop") << "loop"
                          << "leads through too many symbolic links";
    QTest::newRow("folder not there") << "dangling"
                                      << "in a folder that is not there";
}

void TestSettingsProblem::linkThatLeadsNowhere()
{
    QFETCH(QString, role);
    QFETCH(QString, why);
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(role);
    QVERIFY2(
        result.finished && result.exitCode == 0,
        qPrintable(QStringLiteral("exit %1: %2").arg(result.exitCode).arg(QString::fromUtf8(result.standardError))));
    const QString out = QString::fromUtf8(result.standardOutput);
    QVERIFY2(out.contains(QStringLiteral("settings line shown: Settings could not be read")), qPrintable(out));
    QVERIFY2(out.contains(why), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("settings line at construction shown")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("network strip hidden")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("link kept")), qPrintable(out));
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestSettingsProblem, runHelperRole)
#include "TestSettingsProblem.moc"
