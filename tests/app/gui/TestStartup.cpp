// Start-up as the running client goes through it, told by its effects: a helper process runs
// the whole start with a stand-in window that reports what it finds and quits at once.

#include "DisplayCheck.h"
#include "Startup.h"
#include "api/ServerApi.h"
#include "core/AppInfo.h"
#include "core/CoinManager.h"
#include "core/CrashMarker.h"
#include "core/GraphicsDrivers.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include "FakeSocketIoServer.h"
#include "Loopback.h"
#include "Snapshot.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPalette>
#include <QRandomGenerator>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <QCloseEvent>
#include <QWidget>

#include <csignal>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

using namespace Orvanta;

namespace {

using OrvantaTest::ScopedVariable;

// The local server lives in the temporary folder: each test run gets its own.
const bool privateTempFolder = OrvantaTest::usePrivateTempFolder();

const QByteArray WindowLine = "window: ";

// Permission bits do not stop the superuser: another user's files are made by handing them over.
constexpr uid_t OtherUser = 65534;

QString dataPath(const QString& name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)).filePath(name);
}

// The coin whose "running" flag stands for the user's choices.
const QString ChoiceCoin = QStringLiteral("probe");

const char* const UserHomeVariable = "ORVANTA_TEST_USER_HOME";
const char* const FloodPortVariable = "ORVANTA_TEST_FLOOD_PORT";
const char* const OpenFilesVariable = "ORVANTA_TEST_OPEN_FILES"; // "<soft> <hard>", "hard" for the hard limit
const char* const DialogImageVariable = "ORVANTA_TEST_DIALOG_IMAGE";
const QByteArray DialogLine = "dialog: ";

// An X server of the test's own on a display number it picks itself; no name where Xvfb is
// missing or does not start. It takes only clients that hold its cookie: a stray client of
// another test's ended server (a window manager's helper) that finds the number free again
// would otherwise join, and a server that should end when its last client leaves would stay.
class VirtualDisplay
{
public:
    explicit VirtualDisplay(const QStringList& options)
        : m_folder(QStringLiteral("/tmp/orvanta-xauth-XXXXXX")) // in reach of a user a helper becomes
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty() || !m_folder.isValid())
            return;
        QByteArray cookie(16, '\0');
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(cookie.data()), cookie.size() / 4);
        m_cookie = cookie.toHex();
        // The server reads its cookie when it starts, before its number is known.
        if (!addCookie(QStringLiteral(":0")))
            return;
        m_server.start(program, QStringList{"-displayfd", "1", "-auth", authority(), "-nolisten", "tcp", "-screen",
                                            "0", "800x600x24"}
                                    + options);
        while (!m_server.canReadLine() && m_server.waitForReadyRead(OrvantaTest::waitLimit(30000))) { }
        const QByteArray number = m_server.readLine().trimmed();
        if (!number.isEmpty() && addCookie(':' + QString::fromLatin1(number)))
            m_name = ':' + number;
    }
    ~VirtualDisplay()
    {
        m_server.terminate();
        m_server.waitForFinished(OrvantaTest::waitLimit(30000));
    }
    QByteArray name() const { return m_name; }
    QProcess& server() { return m_server; }
    // The file a client names in XAUTHORITY.
    QString authority() const { return m_folder.filePath(QStringLiteral("authority")); }
    // A helper that becomes `user` reads the cookie as that user.
    bool handTo(uid_t user) const
    {
        for (const QString& path : {m_folder.path(), authority()}) {
            if (::chown(QFile::encodeName(path).constData(), user, gid_t(-1)) != 0)
                return false;
        }
        return true;
    }

private:
    bool addCookie(const QString& display) const
    {
        return QProcess::execute(QStringLiteral("xauth"), {"-q", "-f", authority(), "add", display, ".",
                                                           QString::fromLatin1(m_cookie)})
            == 0;
    }

    QTemporaryDir m_folder;
    QByteArray m_cookie;
    QProcess m_server;
    QByteArray m_name;
};

// Helpers started meanwhile use the display `shown`.
struct OnDisplay
{
    explicit OnDisplay(const VirtualDisplay& shown)
        : display("DISPLAY", shown.name())
        , authority("XAUTHORITY", shown.authority())
        , platform("QT_QPA_PLATFORM", "xcb")
        // An address that fails at once: no session bus of the D-Bus library's own.
        , bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus")
    {
    }
    ScopedVariable display;
    ScopedVariable authority;
    ScopedVariable platform;
    ScopedVariable bus;
};

// Waits for a line that starts with `lead` from `process`; the line without it.
QByteArray waitForLine(QProcess& process, const QByteArray& lead)
{
    QByteArray seen;
    for (;;) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            if (line.startsWith(lead))
                return line.mid(lead.size()).trimmed();
        }
        if (!process.waitForReadyRead(OrvantaTest::waitLimit(60000)))
            return QByteArray();
    }
}

// Shows what a message box of start-up says and draws, then closes it.
class DialogCatcher : public QObject
{
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            QTimer::singleShot(0, box, [box] {
                box->grab().save(qEnvironmentVariable(DialogImageVariable), "PNG");
                std::printf("%s%s | %s\n", DialogLine.constData(), qPrintable(box->text()),
                            qPrintable(box->informativeText().replace(QLatin1Char('\n'), QLatin1Char(' '))));
                std::fflush(stdout);
                box->done(QMessageBox::Close);
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

void catchDialogs()
{
    if (!qEnvironmentVariableIsEmpty(DialogImageVariable))
        qApp->installEventFilter(new DialogCatcher);
}

// A user's start in the home folder the test made: as "nobody" where the test runs as root, so
// that another user's folder is out of its reach.
bool becomeTheUser()
{
    const QDir home(qEnvironmentVariable(UserHomeVariable));
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath(QStringLiteral("cache"))));
    qputenv("TMPDIR", QFile::encodeName(home.path()));
    qunsetenv("XDG_RUNTIME_DIR");
    qAddPreRoutine(catchDialogs);
    if (::geteuid() != 0)
        return true;
    const gid_t group = 65534;
    return ::setgroups(1, &group) == 0 && ::setresgid(group, group, group) == 0
        && ::setresuid(OtherUser, OtherUser, OtherUser) == 0;
}

quint64 openFileLimit(bool hard)
{
    struct rlimit limit;
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return hard ? limit.rlim_max : limit.rlim_cur;
}

// What the stand-in window finds when start-up builds it.
QJsonObject startState()
{
    QByteArray environment;
    for (const char* name : {"GPU_FORCE_64BIT_PTR", "GPU_MAX_HEAP_SIZE", "GPU_USE_SYNC_OBJECTS",
                             "GPU_MAX_ALLOC_PERCENT", "GPU_SINGLE_ALLOC_PERCENT", "QT_QPA_FONTDIR"})
        environment += qgetenv(name) + ' ';
    QFile resource(QStringLiteral(":stylesheet/basestyle"));
    const QByteArray styleSheet = resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
    const QFont font = QApplication::font();
    const bool applied = qApp->styleSheet() == QString::fromUtf8(styleSheet.constData());
    // A desktop scheme handed to the application later (a dark one): the look keeps its own.
    QPalette dark(QColor(0x30, 0x30, 0x30));
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    const bool lookPalette = QApplication::palette().color(QPalette::WindowText) != QColor(Qt::white);
    const bool empty = qApp->styleSheet().isEmpty();
    // A style sheet wraps the style; without it the application's own style shows.
    qApp->setStyleSheet(QString());
    return {
        {"styleSheetApplied", applied},
        {"styleSheetEmpty", empty},
        {"lookPalette", lookPalette},
        {"style", qApp->style()->objectName()},
        {"highDpiPixmaps", qApp->testAttribute(Qt::AA_UseHighDpiPixmaps)},
        {"font", QStringLiteral("%1 %2 %3").arg(font.family()).arg(font.weight()).arg(int(font.styleStrategy()))},
        {"environment", QString::fromLatin1(environment.trimmed())},
        {"priority", getpriority(PRIO_PROCESS, 0)},
        {"crashMarker", QFile::exists(crashMarkerPath())},
        {"id", QString::fromLatin1(installationId())},
        {"version", Settings::instance().value(SettingsKey::Version).toString()},
        {"organisation", QCoreApplication::organizationName() + QCoreApplication::applicationName()},
        {"running", Settings::instance().minerValue(ChoiceCoin, SettingsKey::Running, false, false).toBool()},
        {"openFiles", QString::number(openFileLimit(false))},
        {"openFilesHard", QString::number(openFileLimit(true))},
        // What keeps dialogs and tips on the screen's free area.
        {"screenFit", qApp->findChild<QObject*>(QStringLiteral("orvanta-screen-fit"), Qt::FindDirectChildrenOnly) != nullptr},
    };
}

// Stands in for the main window: its close ends the loop. On its first close it sends itself
// one more quit signal, as Ctrl+C pressed again while the quit runs, which must close nothing.
class ClosingWindow : public QWidget
{
protected:
    void closeEvent(QCloseEvent* event) override
    {
        std::printf("closed\n");
        std::fflush(stdout);
        QWidget::closeEvent(event);
        if (m_closes++ > 0)
            return;
        // Delivered to this thread before raise returns: its byte is in the pipe now, and the
        // loop serves a ready socket notifier before a timer.
        ::raise(SIGINT);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    int m_closes = 0;
};

// Starts a pooled task while the address space has no room for its thread's stack: the
// thread cannot be created and the task never runs.
void startTaskWithoutThread(QThreadPool& pool)
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    const qint64 pages = statm.open(QIODevice::ReadOnly) ? statm.readAll().split(' ').value(0).toLongLong() : 0;
    struct rlimit saved;
    ::getrlimit(RLIMIT_AS, &saved);
    struct rlimit tight = saved;
    tight.rlim_cur = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + 4 * 1024 * 1024);
    pool.setStackSize(64 * 1024 * 1024);
    ::setrlimit(RLIMIT_AS, &tight);
    pool.start([] { std::printf("task ran\n"); });
    ::setrlimit(RLIMIT_AS, &saved);
}

// The hardware report asks lsb_release and the quit waits for the report: on a loaded machine the
// real one takes longer than the end's deadline leaves. A stand-in that answers at once.
void useQuickHardwareReport()
{
    const QString folder = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("quick-bin"));
    QDir().mkpath(folder);
    QFile script(QDir(folder).filePath(QStringLiteral("lsb_release")));
    if (script.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        script.write("#!/bin/sh\nexit 0\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(folder) + ':' + qgetenv("PATH"));
    // No OpenCL platform either: the processor's platform takes seconds to list on a loaded
    // machine, past the quit's bound for the report, which then ends the run before the end these
    // rows look at.
    const QString noPlatforms = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("no-opencl-platforms"));
    QDir().mkpath(noPlatforms);
    qputenv("OCL_ICD_VENDORS", QFile::encodeName(noPlatforms));
}

// Statistics events naming this many coins, as a large account's come.
constexpr int FloodCoins = 2400;
// Sent as fast as the loop turns; the window closes once they all went out, while the client
// still decodes them.
constexpr int FloodEvents = 60;

QString statisticsPacket()
{
    QJsonObject byCoin;
    for (int i = 0; i < FloodCoins; ++i)
        byCoin.insert(QStringLiteral("coin%1").arg(i),
                      QJsonObject{{"poolBalance", 1000 + i}, {"shares", QJsonObject{{"good", 7 + i}, {"bad", 3}}}});
    const QJsonObject event{{"name", "channel:mining.stats.changes"}, {"args", QJsonArray{byCoin}}};
    return QStringLiteral("5:::") + QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

// The service's event channel in the client's own process, on the port its settings name.
std::unique_ptr<QObject> floodingWindow()
{
    auto window = std::make_unique<QObject>();
    auto* channel = new OrvantaTest::FakeSocketIoServer(window.get());
    if (!channel->listen(quint16(qEnvironmentVariableIntValue(FloodPortVariable))))
        std::printf("no channel\n");
    QTimer::singleShot(0, ServerApi::instance(), &ServerApi::resumeWsa);
    auto* sender = new QTimer(window.get());
    sender->setInterval(0);
    QObject::connect(sender, &QTimer::timeout, [channel, sender, packet = statisticsPacket(), sent = 0]() mutable {
        if (channel->ws().openConnections() == 0)
            return;
        channel->sendPacket(packet);
        if (++sent < FloodEvents)
            return;
        sender->stop();
        std::printf("flooded\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    sender->start();
    return window;
}

int runHelperRole(int argc, char** argv, const QString& role)
{
    if (role.startsWith(QLatin1String("env "))) {
        // Started from a folder of its own, which must stay empty.
        const QString work = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("work"));
        QDir().mkpath(work);
        if (::chdir(QFile::encodeName(work).constData()) != 0)
            return 99;
        if (role == QLatin1String("env no home")) {
            qunsetenv("HOME");
        } else if (role == QLatin1String("env relative home")) {
            qputenv("HOME", "home");
        } else if (role == QLatin1String("env relative data home")) {
            qputenv("XDG_DATA_HOME", "data");
        } else if (role.startsWith(QLatin1String("env display "))) {
            qputenv("QT_QPA_PLATFORM", "xcb");
            qunsetenv("XDG_SESSION_TYPE");
            qunsetenv("DISPLAY");
            if (role == QLatin1String("env display closed"))
                qputenv("DISPLAY", ":9999");
            // An option without its value chooses nothing, for the toolkit as for the check.
            static std::vector<char*> arguments(argv, argv + argc);
            static char platformOption[] = "-platform";
            // The toolkit's own option names the display over DISPLAY.
            static char displayOption[] = "-display";
            static char closedDisplay[] = ":9999";
            static char directionOption[] = "-reverse";
            static char offscreen[] = "offscreen";
            if (role == QLatin1String("env display unset, bare platform option"))
                arguments.push_back(platformOption);
            else if (role == QLatin1String("env display unset, offscreen platform option"))
                arguments.insert(arguments.end(), {platformOption, offscreen});
            else if (role == QLatin1String("env display option"))
                arguments.insert(arguments.end(), {displayOption, closedDisplay, directionOption});
            arguments.push_back(nullptr);
            argc = int(arguments.size()) - 1;
            argv = arguments.data();
        } else if (role == QLatin1String("env no compositor")) {
            qputenv("QT_QPA_PLATFORM", "wayland");
            qputenv("WAYLAND_DISPLAY", "no-compositor");
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(OrvantaTest::testRoot()));
        }
    } else if (role == QLatin1String("root start")) {
        // The folders of another user, as sudo keeping HOME leaves them.
        const QDir other(QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("other")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(other.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(other.filePath(QStringLiteral("config"))));
    } else if (role == QLatin1String("closed output")) {
        // As "orvanta | head -1" once the reader has ended.
        int ends[2];
        if (::pipe(ends) != 0)
            return 99;
        ::close(ends[0]);
        ::dup2(ends[1], STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
    } else if (role.startsWith(QLatin1String("thread not created"))) {
        const bool afterMain = role.endsWith(QLatin1String("after main"));
        useQuickHardwareReport();
        return runClient(argc, argv, [afterMain] {
            // A pool of its own is destroyed only after main has returned.
            static QThreadPool ownPool;
            startTaskWithoutThread(afterMain ? ownPool : *QThreadPool::globalInstance());
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            return std::make_unique<QObject>();
        });
    } else if (role == QLatin1String("user start")) {
        if (!becomeTheUser())
            return 98;
    } else if (role == QLatin1String("stays")) {
        return runClient(argc, argv, [] {
            auto window = std::make_unique<ClosingWindow>();
            window->show();
            std::printf("%s%s\n", WindowLine.constData(),
                        QJsonDocument(startState()).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
            return window;
        });
    }
    if (role == QLatin1String("flood")) {
        useQuickHardwareReport();
        return runClient(argc, argv, floodingWindow);
    }
    if (role == QLatin1String("crashing driver")) {
#ifdef ORVANTA_CRASHING_DRIVER
        useQuickHardwareReport();
        // The loader finds one driver: one that crashes in its first call.
        qputenv("OCL_ICD_VENDORS", ORVANTA_CRASHING_DRIVER);
#endif
        return runClient(argc, argv, [] {
            // Says what the window would say once the drivers' checks settled, then quits.
            auto window = std::make_unique<QObject>();
            const auto report = [] {
                std::printf("drivers: %s\n", qPrintable(GraphicsDrivers::instance().problem()));
                std::fflush(stdout);
                QCoreApplication::quit();
            };
            if (GraphicsDrivers::instance().settled())
                QTimer::singleShot(0, qApp, report);
            else
                QObject::connect(&GraphicsDrivers::instance(), &GraphicsDrivers::settledSignal, window.get(), report);
            return window;
        });
    }
    if (role == QLatin1String("open files")) {
        const QStringList wanted = qEnvironmentVariable(OpenFilesVariable).split(QLatin1Char(' '));
        struct rlimit limit;
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = wanted.value(0).toULong();
        if (wanted.value(1) != QLatin1String("hard"))
            limit.rlim_max = wanted.value(1).toULong();
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 97;
    }
    if (role == QLatin1String("signals")) {
        return runClient(argc, argv, [] {
            // The quit signals as a session ending would send them, once the loop runs.
            QTimer::singleShot(0, qApp, [] {
                ::kill(::getpid(), SIGTERM);
                ::kill(::getpid(), SIGHUP);
                ::kill(::getpid(), SIGINT);
            });
            return std::make_unique<ClosingWindow>();
        });
    }
    return runClient(argc, argv, [] {
        std::printf("%s%s\n", WindowLine.constData(),
                    QJsonDocument(startState()).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        qWarning("window probe");
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return std::make_unique<QObject>();
    });
}

QJsonObject windowState(const QByteArray& output)
{
    const int at = output.indexOf(WindowLine);
    if (at < 0)
        return {};
    const QByteArray line = output.mid(at + WindowLine.size()).split('\n').value(0);
    return QJsonDocument::fromJson(line).object();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void idFile_data();
    void idFile();
    void firstStartRunsInOrderAndEndsClean();
    void laterStartKeepsTheIdentifier();
    void restServerWithoutHostStillStarts();
    void quitSignalsEndInOrder();
    void failedIdWriteKeepsTheFile();
    void linkedIdFileIsReplaced();
    void unusableEnvironment_data();
    void unusableEnvironment();
    void rootStartLeavesAnotherUsersFolders_data();
    void rootStartLeavesAnotherUsersFolders();
    void quitEndsAfterAThreadNotCreated_data();
    void quitEndsAfterAThreadNotCreated();
    void displayCheckKeepsABareServer();
    void displayCheckTriesTheListInOrder_data();
    void displayCheckTriesTheListInOrder();
    void endsKeepTheUsersChoices_data();
    void endsKeepTheUsersChoices();
    void unusableDataFolder_data();
    void unusableDataFolder();
    void openFileLimit_data();
    void openFileLimit();
    void closeDuringEventFlood();
    void crashingDriverIsNamedAndLeftOut();
    void secondInstanceEndsWithoutWindow(); // last: this process stays the running instance

private:
    OrvantaTest::HelperResult start();
};

void TestStartup::initTestCase()
{
    // Every endpoint on a closed loopback port: requests and the hardware report fail at once.
    const quint16 closed = OrvantaTest::closedLoopbackPort();
    Settings& settings = Settings::instance();
    settings.setValue(SettingsKey::RestServer, OrvantaTest::loopbackUrl("http", closed).toString());
    settings.setValue(SettingsKey::WsServer, OrvantaTest::loopbackUrl("http", closed).toString());
    settings.setValue(SettingsKey::WsServerNew, OrvantaTest::loopbackUrl("ws", closed).toString());
    settings.sync();
}

OrvantaTest::HelperResult TestStartup::start()
{
    // The handler prints messages bare; Qt's own would add this prefix.
    qputenv("QT_MESSAGE_PATTERN", "[unhandled] %{message}");
    OrvantaTest::HelperResult result =
        OrvantaTest::runHelper(QStringLiteral("client"), {}, OrvantaTest::waitLimit(60000));
    qunsetenv("QT_MESSAGE_PATTERN");
    return result;
}

void TestStartup::idFile_data()
{
    QTest::addColumn<QByteArray>("stored"); // file content; "-" for no file
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<QString>("expected"); // "stored", "uuid", "kept" (the id as it was) or "empty"
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("read") << QByteArray("{abc}") << true << true << "stored" << QByteArray();
    QTest::newRow("empty file read as it is") << QByteArray() << true << true << "stored" << QByteArray();
    QTest::newRow("created") << QByteArray("-") << true << true << "uuid"
                             << QByteArray("can't open file for reading: ");
    QTest::newRow("not created") << QByteArray("-") << false << true << "kept"
                                 << QByteArray("can't open file for reading: ");
    QTest::newRow("cannot write") << QByteArray("-") << true << false << "empty"
                                  << QByteArray("can't open file for writing: ");
}

void TestStartup::idFile()
{
    QFETCH(QByteArray, stored);
    QFETCH(bool, create);
    QFETCH(bool, writable);
    QFETCH(QString, expected);
    QFETCH(QByteArray, message);

    QTemporaryDir folder;
    const QString path = writable ? folder.filePath("appId.txt") : folder.filePath("missing/appId.txt");
    if (stored != "-") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(stored);
    }
    if (!message.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(QString::fromLatin1(message) + path));
    if (expected == "empty")
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("can't open file for reading: " + path));

    QByteArray id("old");
    const QByteArray result = readOrCreateIdFile(id, path, create);
    if (expected == "stored") {
        QCOMPARE(result, stored);
    } else if (expected == "kept") {
        QCOMPARE(result, QByteArray("old"));
        QVERIFY(!QFile::exists(path));
    } else if (expected == "empty") {
        QVERIFY(result.isEmpty());
        QVERIFY(!QFile::exists(path));
        // Writing alone keeps the new identifier in memory.
        QByteArray direct;
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("can't open file for writing: " + path));
        QVERIFY(writeIdFile(direct, path).isEmpty());
        QCOMPARE(direct.size(), 38);
    } else {
        QCOMPARE(result.size(), 38);
        QVERIFY(result.startsWith('{') && result.endsWith('}'));
        QVERIFY(!QUuid(result).isNull());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), result); // no line end
    }
    QCOMPARE(id, result);
}

void TestStartup::firstStartRunsInOrderAndEndsClean()
{
    QVERIFY(!QFile::exists(dataPath("appId.txt")));
    const OrvantaTest::HelperResult result = start();
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);

    const QJsonObject state = windowState(result.standardOutput);
    QVERIFY2(!state.isEmpty(), result.standardOutput.constData());
    QVERIFY(state.value("styleSheetApplied").toBool());
    QVERIFY(!state.value("styleSheetEmpty").toBool());
    QVERIFY(state.value("lookPalette").toBool());
    QCOMPARE(state.value("style").toString(), QStringLiteral("fusion"));
    QVERIFY(state.value("highDpiPixmaps").toBool());
    QVERIFY(state.value("screenFit").toBool());
    QCOMPARE(state.value("font").toString(), QStringLiteral("Roboto 25 %1").arg(int(QFont::PreferAntialias)));
    QCOMPARE(state.value("environment").toString(), QStringLiteral("0 100 1 100 100 /"));
    QCOMPARE(state.value("priority").toInt(), 19);
    QCOMPARE(state.value("version").toString(), appVersion());
    QCOMPARE(state.value("organisation").toString(), QStringLiteral("TestStartup"));
    // The crash marker exists while the window does, and a normal end removes it.
    QVERIFY(state.value("crashMarker").toBool());
    QVERIFY(!QFile::exists(crashMarkerPath()));

    QFile idFile(dataPath("appId.txt"));
    QVERIFY(idFile.open(QIODevice::ReadOnly));
    const QByteArray id = idFile.readAll();
    QCOMPARE(id.size(), 38);
    QCOMPARE(state.value("id").toString().toLatin1(), id);

    QVERIFY(result.standardError.contains("\nwindow probe\n"));
    QVERIFY(!result.standardError.contains("[unhandled]"));
    QVERIFY(result.standardError.contains("app version: " + appVersion().toLatin1()));
    QCOMPARE(result.standardError.count("can't open file for reading: "), 1);
}

void TestStartup::laterStartKeepsTheIdentifier()
{
    QFile idFile(dataPath("appId.txt"));
    QVERIFY(idFile.open(QIODevice::ReadOnly));
    const QByteArray id = idFile.readAll();

    const OrvantaTest::HelperResult result = start();
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(windowState(result.standardOutput).value("id").toString().toLatin1(), id);
    QVERIFY(!result.standardError.contains("can't open file"));
}

void TestStartup::restServerWithoutHostStillStarts()
{
    Settings& settings = Settings::instance();
    const QVariant restServer = settings.value(SettingsKey::RestServer);
    // No scheme: the whole text is a path, so the hardware report gets an empty host.
    settings.setValue(SettingsKey::RestServer, QStringLiteral("api-without-scheme"));
    settings.sync();
    const OrvantaTest::HelperResult result = start();
    settings.setValue(SettingsKey::RestServer, restServer);
    settings.sync();

    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!windowState(result.standardOutput).isEmpty());
    QVERIFY(!QFile::exists(crashMarkerPath()));
}

// The client lists the drivers in children of its own: a driver that crashes there leaves the
// start running, is named, and is left out at the next start without being asked again.
void TestStartup::crashingDriverIsNamedAndLeftOut()
{
#ifndef ORVANTA_CRASHING_DRIVER
    QSKIP("no stand-in driver in this build");
#endif
    const struct
    {
        const char* said;
        const char* logged;
    } starts[] = {
        {"The OpenCL graphics driver crashed while listing the graphics cards (ended by signal 11",
         "OpenCL driver failed while listing its devices: ended by signal 11"},
        {"The OpenCL graphics driver is left out: it crashed at an earlier start (ended by signal 11",
         "OpenCL driver left out: it failed at an earlier start"},
    };
    for (const auto& start : starts) {
        const OrvantaTest::HelperResult result =
            OrvantaTest::runHelper(QStringLiteral("crashing driver"), {}, OrvantaTest::waitLimit(60000));
        QVERIFY2(result.finished, result.standardError.constData());
        QCOMPARE(result.exitCode, 0);
        const QByteArray said = result.standardOutput.mid(result.standardOutput.indexOf("drivers: "));
        QVERIFY2(said.startsWith(QByteArray("drivers: ") + start.said), result.standardOutput.constData());
        QVERIFY2(!said.contains("CUDA"), said.constData());
        QVERIFY2(result.standardError.contains(start.logged), result.standardError.constData());
        QVERIFY(!QFile::exists(crashMarkerPath()));
    }
}

void TestStartup::secondInstanceEndsWithoutWindow()
{
    // This process is the running instance now.
    QVERIFY(CoinManager::instance()->checkSingleInstance());
    QSignalSpy knocked(CoinManager::instance(), &CoinManager::otherApplicationStartedSignal);
    Settings::instance().remove(SettingsKey::Version);
    Settings::instance().sync();

    const OrvantaTest::HelperResult result = start();
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(windowState(result.standardOutput).isEmpty(), result.standardOutput.constData());
    QVERIFY(result.standardError.contains("Orvanta already running"));
    QVERIFY(!result.standardError.contains("app version"));
    QVERIFY(!QFile::exists(crashMarkerPath()));
    // "version" was written before the refusal.
    QSettings written(dataPath(SettingsFileName), QSettings::IniFormat);
    QCOMPARE(written.value(SettingsKey::Version).toString(), appVersion());
    QTRY_COMPARE_WITH_TIMEOUT(knocked.count(), 1, OrvantaTest::waitLimit(10000));
}

void TestStartup::unusableEnvironment_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("HOME not set") << "env no home" << false << QByteArray("Orvanta cannot start: HOME is not set");
    QTest::newRow("HOME relative") << "env relative home" << false
                                   << QByteArray("Orvanta cannot start: HOME is a relative path");
    QTest::newRow("XDG_DATA_HOME relative")
        << "env relative data home" << true << QByteArray("XDG_DATA_HOME is a relative path; ignored");
    QTest::newRow("no X display") << "env display unset" << false
                                  << QByteArray("Orvanta cannot start: DISPLAY is not set");
    QTest::newRow("no X display, a bare platform option")
        << "env display unset, bare platform option" << false << QByteArray("Orvanta cannot start: DISPLAY is not set");
    // The command line's platform, as its last arguments, needs no display.
    QTest::newRow("no X display, offscreen platform option")
        << "env display unset, offscreen platform option" << true << QByteArray();
    QTest::newRow("X display named on the command line")
        << "env display option" << false
        << QByteArray("Orvanta cannot start: the X display \":9999\" cannot be opened");
    QTest::newRow("X display that cannot be opened")
        << "env display closed" << false
        << QByteArray("Orvanta cannot start: the X display \":9999\" cannot be opened");
    QTest::newRow("Wayland without a compositor")
        << "env no compositor" << false
        << QByteArray("Orvanta cannot start: the Wayland display \"no-compositor\" cannot be reached at ");
    // Every write fails; the client runs on.
    QTest::newRow("output closed") << "closed output" << true << QByteArray();
}

// Where the client is started never decides where its data goes, and a client whose output
// is closed still runs and ends cleanly.
void TestStartup::unusableEnvironment()
{
    QFETCH(QString, role);
    QFETCH(bool, runs);
    QFETCH(QByteArray, said);
    const QDir work(QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("work")));
    qputenv("QT_MESSAGE_PATTERN", "[unhandled] %{message}");
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(role, {}, OrvantaTest::waitLimit(60000));
    qunsetenv("QT_MESSAGE_PATTERN");
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, runs ? 0 : 1);
    QVERIFY2(result.standardError.contains(said), result.standardError.constData());
    QVERIFY(!result.standardError.contains("already running"));
    if (!said.isEmpty())
        QCOMPARE(windowState(result.standardOutput).isEmpty(), !runs);
    QVERIFY(work.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    QVERIFY(!QFile::exists(crashMarkerPath()));
}

void TestStartup::rootStartLeavesAnotherUsersFolders_data()
{
    QTest::addColumn<bool>("dataFolderMade");
    QTest::newRow("data folder there") << true;
    QTest::newRow("data folder not made yet") << false;
}

// Started as root with another user's folders (sudo keeping HOME), the client ends at once with
// a line naming the folder and its owner, and leaves no file of root's among that user's.
void TestStartup::rootStartLeavesAnotherUsersFolders()
{
    QFETCH(bool, dataFolderMade);
    if (::geteuid() != 0)
        QSKIP("needs the superuser");
    QDir other(QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("other")));
    const QString dataHome = other.filePath(QStringLiteral("data"));
    const QString dataFolder = QDir(dataHome).filePath(QCoreApplication::applicationName());
    QVERIFY(other.removeRecursively());
    QVERIFY(QDir().mkpath(dataFolderMade ? dataFolder : dataHome));
    QVERIFY(QDir().mkpath(other.filePath(QStringLiteral("config"))));
    QStringList before;
    for (QDirIterator it(other.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        before.append(it.next());
        QVERIFY(::chown(QFile::encodeName(it.filePath()).constData(), OtherUser, OtherUser) == 0);
    }

    const OrvantaTest::HelperResult result =
        OrvantaTest::runHelper(QStringLiteral("root start"), {}, OrvantaTest::waitLimit(60000));
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 1);
    const QString said = QString::fromLocal8Bit(result.standardError);
    QVERIFY2(said.startsWith(QStringLiteral("Orvanta cannot start as root: ")), qPrintable(said));
    const QString named = dataFolderMade
        ? QStringLiteral("its data folder %1 belongs to").arg(dataFolder)
        : QStringLiteral("the folder %1, where its data folder %2 would be made, belongs to").arg(dataHome, dataFolder);
    QVERIFY2(said.contains(named), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("(user %1)").arg(OtherUser)), qPrintable(said));
    QVERIFY(windowState(result.standardOutput).isEmpty());
    QStringList after;
    for (QDirIterator it(other.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        after.append(it.next());
    QCOMPARE(after, before);
}

void TestStartup::quitEndsAfterAThreadNotCreated_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("application pool") << "thread not created"
                                      << QByteArray("Application pool: 1 task(s) not done within");
    QTest::newRow("pool ended after main")
        << "thread not created after main" << QByteArray("did not end in time after the quit; ended now");
}

// A pooled task whose thread could not be created never runs; the quit does not wait for it
// for ever but says so and ends.
void TestStartup::quitEndsAfterAThreadNotCreated()
{
    QFETCH(QString, role);
    QFETCH(QByteArray, said);
#if defined(__SANITIZE_THREAD__)
    // The deadline is a signal, and ThreadSanitizer holds a signal back while the thread it
    // reached waits inside a library it ignores (here Qt's pool, after main).
    if (role.endsWith(QLatin1String("after main")))
        QSKIP("ThreadSanitizer holds the deadline's signal back while Qt's pool waits");
#endif
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(role, {}, OrvantaTest::waitLimit(60000));
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!result.standardOutput.contains("task ran"));
    QVERIFY2(result.standardError.contains(said), result.standardError.constData());
    QVERIFY(!QFile::exists(crashMarkerPath()));
}

// SIGTERM, SIGHUP and SIGINT close the window once from the event loop, and a signal that
// comes after the first was taken closes nothing more; the run ends as a close does, with
// status 0 and no crash marker.
void TestStartup::quitSignalsEndInOrder()
{
    const OrvantaTest::HelperResult result =
        OrvantaTest::runHelper(QStringLiteral("signals"), {}, OrvantaTest::waitLimit(60000));
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput.count("closed\n"), 1);
    QVERIFY(!QFile::exists(crashMarkerPath()));
}

// The display check's own connection is not the server's last client before the toolkit's: a
// bare X server ends at that moment (here for good, with -terminate, rather than resetting), and
// the toolkit's connection would find none.
void TestStartup::displayCheckKeepsABareServer()
{
    VirtualDisplay display({QStringLiteral("-terminate")});
    if (display.name().isEmpty())
        QSKIP("needs Xvfb");
    const OnDisplay onDisplay(display);
    const OrvantaTest::HelperResult result = start();
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(result.exitCode == 0, result.standardError.constData());
    QVERIFY(!windowState(result.standardOutput).isEmpty());

    // Done with, the check leaves the server: the last client gone, it ends.
    VirtualDisplay checked({QStringLiteral("-terminate")});
    QByteArray option = "-display";
    QByteArray name = checked.name();
    char* arguments[] = {option.data(), option.data(), name.data(), nullptr};
    {
        const ScopedVariable authority("XAUTHORITY", checked.authority());
        const DisplayCheck check(3, arguments);
        QCOMPARE(check.problem(), QString());
        QCOMPARE(checked.server().state(), QProcess::Running);
    }
    QVERIFY(checked.server().waitForFinished(OrvantaTest::waitLimit(30000)));
}

void TestStartup::displayCheckTriesTheListInOrder_data()
{
    QTest::addColumn<QByteArray>("platforms"); // QT_QPA_PLATFORM
    QTest::addColumn<QString>("problem");
    const QString noCompositor =
        "the Wayland display \"no-compositor\" cannot be reached at " + OrvantaTest::testRoot() + "/no-compositor";
    const QString noDisplay = "DISPLAY is not set, so there is no X display to show the window on";
    QTest::newRow("Wayland, then offscreen") << QByteArray("wayland;offscreen") << QString();
    QTest::newRow("offscreen first") << QByteArray("offscreen;wayland") << QString();
    QTest::newRow("with options") << QByteArray("wayland:foo=1; offscreen:size=800x600") << QString();
    QTest::newRow("none reachable") << QByteArray("wayland;xcb") << noCompositor + "; " + noDisplay;
    QTest::newRow("X alone") << QByteArray("xcb") << noDisplay;
}

// Each platform of the toolkit's list is tried in its order; the start is refused only when none
// can be reached, with every reason.
void TestStartup::displayCheckTriesTheListInOrder()
{
    QFETCH(QByteArray, platforms);
    QFETCH(QString, problem);
    const ScopedVariable platform("QT_QPA_PLATFORM", platforms);
    const ScopedVariable display("DISPLAY", QByteArray());
    const ScopedVariable wayland("WAYLAND_DISPLAY", "no-compositor");
    const ScopedVariable runtime("XDG_RUNTIME_DIR", OrvantaTest::testRoot());
    char name[] = "orvanta";
    char* arguments[] = {name, nullptr};
    const DisplayCheck check(1, arguments);
    QCOMPARE(check.problem(), problem);
}

// Whether the lock a client holds on its data folder can be taken, within the wait limit.
static bool folderGuardFreed(const QString& folder)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        if (free)
            return true;
        if (waited.elapsed() > OrvantaTest::waitLimit(10000))
            return false;
        QThread::msleep(10);
    }
}

void TestStartup::endsKeepTheUsersChoices_data()
{
    QTest::addColumn<int>("end"); // the signal sent; 0: the X server goes away
    QTest::addColumn<int>("status");
    QTest::newRow("display lost") << 0 << 1;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 0;
    QTest::newRow("SIGHUP") << int(SIGHUP) << 0;
}

// However a run on a display ends short of a crash, it ends in order: no crash marker, and the
// user's mining choices are there for the next start.
void TestStartup::endsKeepTheUsersChoices()
{
    QFETCH(int, end);
    QFETCH(int, status);
    QByteArray output;
    {
        VirtualDisplay display({QStringLiteral("-noreset")});
        if (display.name().isEmpty())
            QSKIP("needs Xvfb");
        Settings::instance().setMinerValue(ChoiceCoin, SettingsKey::Running, false, true);
        Settings::instance().sync();
        QFile::remove(crashMarkerPath());
        const OnDisplay onDisplay(display);
        QProcess client;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ORVANTA_TEST_HELPER_ROLE"), QStringLiteral("stays"));
        client.setProcessEnvironment(environment);
        client.start(QCoreApplication::applicationFilePath(), QStringList());
        const QByteArray state = waitForLine(client, WindowLine);
        QVERIFY2(!state.isEmpty(), client.readAllStandardError().constData());
        QVERIFY(QJsonDocument::fromJson(state).object().value("running").toBool());
        if (end == 0)
            display.server().terminate();
        else
            ::kill(pid_t(client.processId()), end);
        QVERIFY(client.waitForFinished(OrvantaTest::waitLimit(60000)));
        const QByteArray told = client.readAllStandardError();
        QVERIFY2(client.exitStatus() == QProcess::NormalExit, told.constData());
        QVERIFY2(client.exitCode() == status, told.constData());
    }
    QVERIFY(!QFile::exists(crashMarkerPath()));
    // The next start comes once nothing of the run holds its data folder's lock: a start before
    // that rightly takes the holder for a running client.
    QVERIFY2(folderGuardFreed(QFileInfo(crashMarkerPath()).absolutePath()), "the data folder stays locked");
    const OrvantaTest::HelperResult next = start();
    QCOMPARE(next.exitCode, 0);
    QVERIFY2(windowState(next.standardOutput).value("running").toBool(), next.standardError.constData());
}

void TestStartup::unusableDataFolder_data()
{
    QTest::addColumn<int>("mode"); // of the data folder; 0: not there, in a folder it cannot be made in
    QTest::addColumn<bool>("onDisplay");
    QTest::newRow("another user's folder, closed") << 0700 << false;
    QTest::newRow("another user's folder, open to read") << 0755 << false;
    QTest::newRow("cannot be made") << 0 << false;
    QTest::newRow("another user's folder, on a display") << 0700 << true;
}

// A data folder the user cannot lock, make or write in ends the start with status 1 and says
// which folder, why and whose it is: on the standard error stream, and in a dialog where there
// is a display.
void TestStartup::unusableDataFolder()
{
    QFETCH(int, mode);
    QFETCH(bool, onDisplay);
    if (mode != 0 && ::geteuid() != 0)
        QSKIP("needs the superuser to make another user's folder");
    // Below /tmp: the test's own folders are out of the reach of the user started here.
    QTemporaryDir root(QStringLiteral("/tmp/orvanta-user-XXXXXX"));
    QVERIFY(root.isValid());
    QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
    const QDir home(root.filePath(QStringLiteral("home")));
    const QString dataHome = home.filePath(QStringLiteral("data"));
    const QString folder = QDir(dataHome).filePath(QCoreApplication::applicationName());
    QVERIFY(QDir().mkpath(dataHome));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config"))));
    const uid_t user = ::geteuid() == 0 ? OtherUser : ::geteuid();
    for (const QString& path : {home.path(), dataHome, home.filePath(QStringLiteral("config"))})
        QVERIFY(::chown(QFile::encodeName(path).constData(), user, gid_t(-1)) == 0);
    if (mode != 0) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);
    } else {
        QVERIFY(::chmod(QFile::encodeName(dataHome).constData(), 0555) == 0);
    }
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<OnDisplay> shown;
    if (onDisplay) {
        display = std::make_unique<VirtualDisplay>(QStringList{QStringLiteral("-noreset")});
        if (display->name().isEmpty())
            QSKIP("needs Xvfb");
        QVERIFY(display->handTo(user));
        shown = std::make_unique<OnDisplay>(*display);
    }
    const QString image = home.filePath(QStringLiteral("dialog.png"));
    const ScopedVariable userHome(UserHomeVariable, QFile::encodeName(home.path()));
    const ScopedVariable dialogImage(DialogImageVariable, onDisplay ? QFile::encodeName(image) : QByteArray());

    const OrvantaTest::HelperResult result =
        OrvantaTest::runHelper(QStringLiteral("user start"), {}, OrvantaTest::waitLimit(60000));
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(result.exitCode == 1, result.standardError.constData());
    QVERIFY(windowState(result.standardOutput).isEmpty());
    const QString said = QString::fromLocal8Bit(result.standardError);
    QVERIFY2(said.contains(QStringLiteral("Orvanta cannot start: its data folder %1 cannot be used: ").arg(folder)),
             qPrintable(said));
    const QString whose = mode != 0 ? QStringLiteral("It belongs to root (user 0); Orvanta runs as ")
                                    : QStringLiteral("It would be made in %1, which belongs to ").arg(dataHome);
    QVERIFY2(said.contains(whose), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("(user %1)").arg(user)), qPrintable(said));
    QVERIFY(!said.contains(QLatin1String("already running")));
    if (onDisplay) {
        const int at = result.standardOutput.indexOf(DialogLine);
        QVERIFY2(at >= 0, result.standardOutput.constData());
        const QString dialog = QString::fromLocal8Bit(result.standardOutput.mid(at + DialogLine.size()));
        QVERIFY2(dialog.contains(folder) && dialog.contains(whose), qPrintable(dialog));
        QDir().mkpath(OrvantaTest::snapshotFolder());
        const QString kept = QDir(OrvantaTest::snapshotFolder()).filePath(QStringLiteral("data-folder-dialog.png"));
        QFile::remove(kept);
        QVERIFY(QFile::copy(image, kept));
    }
}

// A write that fails part-way (here at a file-size limit) leaves the old identifier file.
void TestStartup::failedIdWriteKeepsTheFile()
{
    QTemporaryDir folder;
    const QString path = folder.filePath("appId.txt");
    const QByteArray old = "{00000000-1111-2222-3333-444444444444}";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 8;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    QByteArray id;
    QTest::ignoreMessage(QtCriticalMsg, qPrintable("can't open file for writing: " + path));
    const QByteArray written = writeIdFile(id, path);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    QVERIFY(written.isEmpty());
    QCOMPARE(id.size(), 38);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"appId.txt"});
}

// A link where the identifier belongs that leads to another user's file is neither read nor
// written through: a new identifier takes its place, and that file keeps its content and mode.
void TestStartup::linkedIdFileIsReplaced()
{
    if (::geteuid() != 0)
        QSKIP("needs the superuser to make another user's file");
    QTemporaryDir folder;
    QTemporaryDir outside;
    const QString decoy = outside.filePath("decoy.txt");
    const QByteArray decoyContent = "{not-this-installation}";
    {
        QFile file(decoy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(decoyContent);
    }
    QVERIFY(QFile::setPermissions(
        decoy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    QVERIFY(::chown(QFile::encodeName(decoy).constData(), OtherUser, OtherUser) == 0);
    const QFileDevice::Permissions decoyMode = QFileInfo(decoy).permissions();
    const QString path = folder.filePath("appId.txt");
    QVERIFY(QFile::link(decoy, path));

    QByteArray id;
    QTest::ignoreMessage(QtCriticalMsg, qPrintable("can't open file for reading: " + path));
    const QByteArray result = readOrCreateIdFile(id, path, true);
    QCOMPARE(result.size(), 38);
    QVERIFY(result != decoyContent);
    QVERIFY(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), result);
    QFile outsideFile(decoy);
    QVERIFY(outsideFile.open(QIODevice::ReadOnly));
    QCOMPARE(outsideFile.readAll(), decoyContent);
    QCOMPARE(QFileInfo(decoy).permissions(), decoyMode);
}

void TestStartup::openFileLimit_data()
{
    QTest::addColumn<QString>("limits");
    QTest::addColumn<bool>("runs");

    QTest::newRow("soft limit raised to the hard one") << "40 hard" << true;
    QTest::newRow("hard limit too low") << "40 40" << false;
}

// An open-file limit too low for the coins either goes up to what the system allows or ends
// the start with a line that says so: never an abort, never a crash marker.
void TestStartup::openFileLimit()
{
    QFETCH(QString, limits);
    QFETCH(bool, runs);
    struct rlimit own;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &own), 0);
    if (runs && own.rlim_max != RLIM_INFINITY && own.rlim_max < 256)
        QSKIP("the hard limit here is below what the client needs");
    QFile::remove(crashMarkerPath());
    const ScopedVariable variable(OpenFilesVariable, limits.toLatin1());
    const OrvantaTest::HelperResult result =
        OrvantaTest::runHelper(QStringLiteral("open files"), {}, OrvantaTest::waitLimit(60000));
    QVERIFY2(result.finished, result.standardError.constData());
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QVERIFY2(result.exitCode == (runs ? 0 : 1), result.standardError.constData());
    QVERIFY(!QFile::exists(crashMarkerPath()));
    if (runs) {
        const QJsonObject state = windowState(result.standardOutput);
        QCOMPARE(state.value("openFiles").toString(), state.value("openFilesHard").toString());
        QCOMPARE(state.value("openFilesHard").toString(), QString::number(own.rlim_max));
    } else {
        QVERIFY(windowState(result.standardOutput).isEmpty());
        QVERIFY2(result.standardError.contains("Orvanta cannot start: it may open only 40 files at a time (ulimit -n)"),
                 result.standardError.constData());
    }
}

// A close while the service's statistics events are still being decoded ends in order: the
// decoding ends before the exit destroys what it reads.
void TestStartup::closeDuringEventFlood()
{
    const quint16 port = OrvantaTest::closedLoopbackPort();
    Settings& settings = Settings::instance();
    const QVariant saved = settings.value(SettingsKey::WsServer);
    settings.setValue(SettingsKey::WsServer, OrvantaTest::loopbackUrl("http", port).toString());
    settings.sync();
    const ScopedVariable variable(FloodPortVariable, QByteArray::number(port));
    for (int round = 0; round < 3; ++round) {
        const OrvantaTest::HelperResult result =
            OrvantaTest::runHelper(QStringLiteral("flood"), {}, OrvantaTest::waitLimit(120000));
        QVERIFY2(result.finished, result.standardError.constData());
        QVERIFY2(result.standardOutput.contains("flooded"), result.standardOutput.constData());
        QVERIFY2(result.exitStatus == QProcess::NormalExit && result.exitCode == 0, result.standardError.constData());
        QVERIFY(!QFile::exists(crashMarkerPath()));
    }
    settings.setValue(SettingsKey::WsServer, saved);
    settings.sync();
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestStartup, runHelperRole)
#include "TestStartup.moc"
