#include "Startup.h"

#include "ApplicationLook.h"
#include "DisplayCheck.h"
#include "FocusRing.h"
#include "ScreenFit.h"
#include "api/ServerApi.h"
#include "core/AppInfo.h"
#include "core/Coin.h"
#include "core/CoinManager.h"
#include "core/CrashMarker.h"
#include "core/Diagnostics.h"
#include "core/EngineLog.h"
#include "core/FileWriter.h"
#include "core/GraphicsDrivers.h"
#include "core/HardwareReport.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/QuitSignals.h"
#include "core/QuitWait.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/SingleInstance.h"
#include "hwinfo/src/HardwareInfoSender.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace Orvanta {

namespace {

// A driver's listing child that has not ended by then is killed and the driver left out.
constexpr std::chrono::seconds GraphicsDriverListingLimit{10};

// A brace-form UUID is 38 bytes; anything far larger is not an identifier of ours.
constexpr qint64 MaxIdFileSize = 4096;

// Below this many open files the toolkit, the service's channels and a few coins' pools and
// threads run out of descriptors, and the event library aborts the process where it meets that.
constexpr rlim_t MinOpenFiles = 256;

// Every file of the client lies below HOME: missing, or relative (which would put the data
// wherever the client was started), there is nowhere to run. A relative base folder is
// invalid and ignored, as the base directory rules have it. Told on the standard error
// stream: the log lives in the data folder.
bool checkHomeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (home.isEmpty() || !home.startsWith('/')) {
        std::fprintf(stderr, "Orvanta cannot start: HOME %s; it must be the full path of the home folder\n",
                     home.isEmpty() ? "is not set" : "is a relative path");
        return false;
    }
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        if (qEnvironmentVariableIsEmpty(name) || qgetenv(name).startsWith('/'))
            continue;
        std::fprintf(stderr, "%s is a relative path; ignored\n", name);
        qunsetenv(name);
    }
    return true;
}

// The user's name of `uid`, or the number where it has none.
QString userName(uid_t uid)
{
    struct passwd entry;
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QStringLiteral("%1 (user %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
    return QStringLiteral("user %1").arg(uid);
}

// The folder that decides who may use `folder`: the folder itself, or where it does not exist
// yet, the nearest one above it. Its owner goes to `owner`.
QString existingPlace(const QString& folder, uid_t* owner)
{
    QString place = folder;
    struct stat info;
    while (::stat(QFile::encodeName(place).constData(), &info) != 0) {
        if (place == QLatin1String("/"))
            return QString();
        place = QFileInfo(place).path();
    }
    *owner = info.st_uid;
    return place;
}

// Started as root with a user's HOME (as sudo may keep it), the client would leave its files
// in that user's folders owned by root, unusable at the user's next start. Such a start ends
// before it writes anything: settings, log, autostart entry. The data folder decides, or
// where it does not exist yet, the folder it would be made in.
bool checkRootStart(const char* program)
{
    if (::geteuid() != 0)
        return true;
    // Before the application object exists: the name it would take from the program's path.
    if (QCoreApplication::applicationName().isEmpty()) {
        const char* slash = std::strrchr(program, '/');
        QCoreApplication::setApplicationName(QString::fromLocal8Bit(slash ? slash + 1 : program));
    }
    const QString folder = dataFolderPath();
    uid_t owner = 0;
    const QString place = existingPlace(folder, &owner);
    if (place.isEmpty() || owner == 0)
        return true;
    const QString where = place == folder
        ? QStringLiteral("its data folder %1").arg(folder)
        : QStringLiteral("the folder %1, where its data folder %2 would be made,").arg(place, folder);
    std::fprintf(stderr, "Orvanta cannot start as root: %s belongs to %s; start it as that user\n", qPrintable(where),
                 qPrintable(userName(owner)));
    return false;
}

// A start that cannot keep anything in its data folder ends, and says so on the standard error
// stream and, where there is a display, in a dialog: the folder, why, and whose it is.
void tellUnusableDataFolder(const QString& folder, const QString& reason)
{
    uid_t owner = 0;
    const QString place = existingPlace(folder, &owner);
    const QString whose = place.isEmpty() ? QString()
        : place == folder
        ? QStringLiteral("It belongs to %1; Orvanta runs as %2.").arg(userName(owner), userName(::geteuid()))
        : QStringLiteral("It would be made in %1, which belongs to %2; Orvanta runs as %3.")
              .arg(place, userName(owner), userName(::geteuid()));
    std::fprintf(stderr, "Orvanta cannot start: its data folder %s cannot be used: %s. %s\n", qPrintable(folder),
                 qPrintable(reason), qPrintable(whose));
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvanta"),
                    QStringLiteral("Orvanta cannot start: its data folder cannot be used."), QMessageBox::Close);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QStringLiteral("%1\n\n%2.\n%3").arg(folder, reason, whose));
    box.exec();
}

// Raises the soft open-file limit to the hard one, where the system lets it; false (told on the
// standard error stream) when the limit stays too low to run. The limit found goes to `found`.
bool raiseOpenFileLimit(rlim_t* found)
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true;
    if (limit.rlim_cur != RLIM_INFINITY && (limit.rlim_max == RLIM_INFINITY || limit.rlim_cur < limit.rlim_max)) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    *found = limit.rlim_cur;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= MinOpenFiles)
        return true;
    std::fprintf(
        stderr, "Orvanta cannot start: it may open only %llu files at a time (ulimit -n), and it needs at least %llu\n",
        static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(MinOpenFiles));
    std::fflush(stderr);
    return false;
}

void tellOpenFileLimit(rlim_t found)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvanta"),
                    QStringLiteral("Orvanta cannot start: too few files may be open at a time."), QMessageBox::Close);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(QStringLiteral("The limit is %1 open files (ulimit -n); Orvanta needs at least %2. Raise "
                                          "the limit and start Orvanta again.")
                               .arg(quint64(found))
                               .arg(quint64(MinOpenFiles)));
    box.exec();
}

// From the crash marker's making to its removal. An exit() meanwhile is no crash: the X platform
// plug-in ends the process so when its display goes away (an X session ending first). Such an
// end keeps the user's choices as a quit does, rather than leaving the marker for the next
// start to clear them.
std::atomic<bool> endInOrderArmed{false};
Qt::HANDLE guiThread = nullptr;
QtMessageHandler forwardedMessages = nullptr;

// True when it ran: once, and on the thread of the window only.
bool endInOrder()
{
    // Another thread's exit() cannot reach the objects of this one.
    if (QThread::currentThreadId() != guiThread || !endInOrderArmed.exchange(false))
        return false;
    armQuitDeadline(1, QuitTeardownSeconds);
    startQuitClock();
    CoinManager::instance()->stopTakingKnocks();
    Logger::warning(QString(),
                    QStringLiteral("Ending without a quit (the display gone?): mining stopped, settings kept"));
    // As at the quit: stopping for the end writes no setting, and mining resumes at the next start.
    Settings::instance().setExiting(true);
    // The orderly end first: the end's deadline may cut what follows.
    recordOrderlyEnd();
    const QList<QSharedPointer<Coin>> coins = CoinManager::instance()->coins();
    for (const QSharedPointer<Coin>& coin : coins) {
        if (coin->isCpuRunning() || coin->isGpuRunning())
            coin->shutdown();
    }
    waitForWritesAtQuit();
    return true;
}

void endInOrderAtExit()
{
    endInOrder();
}

// The X platform plug-in says this right before its exit(1). Ended here instead, the process
// does not run its static destructors while every thread still runs.
void watchMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (forwardedMessages)
        forwardedMessages(type, context, text);
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")) && endInOrder()) {
        Logger::flush();
        endProcessNow(1);
    }
}

void armEndInOrder()
{
    static const bool registered = std::atexit(endInOrderAtExit) == 0;
    static const QtMessageHandler forwarded = forwardedMessages = qInstallMessageHandler(watchMessages);
    Q_UNUSED(forwarded);
    guiThread = QThread::currentThreadId();
    endInOrderArmed = registered;
}

// Before the application object exists: messages, random seeds, a background priority, and
// no font folder of its own for the platform plug-in.
void prepareProcess()
{
    qInstallMessageHandler(messageHandler);
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(uint(QDateTime::currentDateTime().toSecsSinceEpoch()));
    QT_WARNING_POP
    std::srand(unsigned(QDateTime::currentDateTime().toSecsSinceEpoch()));
    setpriority(PRIO_PROCESS, id_t(getpid()), 19);
    qputenv("QT_QPA_FONTDIR", "/");
}

// The OpenCL runtime reads these when the engine first touches it.
void prepareOpenClEnvironment()
{
    qputenv("GPU_FORCE_64BIT_PTR", "0");
    qputenv("GPU_MAX_HEAP_SIZE", "100");
    qputenv("GPU_USE_SYNC_OBJECTS", "1");
    qputenv("GPU_MAX_ALLOC_PERCENT", "100");
    qputenv("GPU_SINGLE_ALLOC_PERCENT", "100");
}

QFont applicationFont()
{
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Roboto"));
    font.setWeight(QFont::Light);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

std::shared_ptr<hwinfo::HardwareInfoSender> hardwareReport(const std::string& host)
{
    try {
        return hwinfo::makeHardwareInfoSender(clientIdentifier().toStdString(), "gui", host);
    } catch (const std::exception& e) {
        // Without TLS there is no report; the client runs on regardless.
        Logger::error(QString(), QStringLiteral("Hardware report not sent: %1").arg(QString::fromLocal8Bit(e.what())));
        return nullptr;
    }
}

} // namespace

QByteArray& installationId()
{
    static QByteArray id;
    return id;
}

QByteArray writeIdFile(QByteArray& id, const QString& path, bool inBackground)
{
    id = QUuid::createUuid().toByteArray();
    // Written aside and renamed: a failed write leaves the file as it was.
    if (inBackground) {
        FileWriter::instance().write(path, id, [path](bool written, const QString&) {
            if (!written)
                qCritical("can't open file for writing: %s", qPrintable(path));
        });
        return id;
    }
    if (!replaceFile(path, id)) {
        qCritical("can't open file for writing: %s", qPrintable(path));
        return QByteArray();
    }
    return id;
}

QByteArray readOrCreateIdFile(QByteArray& id, const QString& path, bool create, bool inBackground)
{
    // A link in its place is not read; writing the new identifier replaces it.
    QByteArray content;
    QString error;
    if (readPrivateFile(path, MaxIdFileSize, &content, &error) == ReadResult::Read) {
        id = content;
    } else {
        if (!error.isEmpty())
            Logger::error(QString(), error);
        qCritical("can't open file for reading: %s", qPrintable(path));
        if (create)
            id = writeIdFile(id, path, inBackground);
    }
    return id;
}

int runClient(int& argc, char** argv, const MainWindowFactory& makeMainWindow)
{
    // A listing child: the client itself, run to list one graphics driver's devices.
    int listed = 0;
    if (GraphicsDrivers::runListingChild(argc, argv, &listed))
        return listed;
    // A closed output (the client piped into a reader that ended) fails its writes, not the process.
    std::signal(SIGPIPE, SIG_IGN);
    if (!checkHomeFolder() || !checkRootStart(argc > 0 ? argv[0] : ""))
        return 1;
    // Without a display the toolkit would abort with a message of its own.
    DisplayCheck display(argc, argv);
    if (!display.problem().isEmpty()) {
        std::fprintf(stderr, "Orvanta cannot start: %s\n", qPrintable(display.problem()));
        return 1;
    }
    prepareProcess();
    // Before the toolkit opens anything: out of descriptors, the event library aborts.
    rlim_t openFiles = 0;
    const bool enoughFiles = raiseOpenFileLimit(&openFiles);

    QApplication app(argc, argv);
    // The toolkit has its own connection now.
    display.release();
    if (!enoughFiles) {
        tellOpenFileLimit(openFiles);
        return 1;
    }
    // First of the quit's handlers: whatever hangs in the others, the process still ends.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { armQuitDeadlineFromClose(0); });
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    prepareOpenClEnvironment();
    // Before the coins are made: they show the devices once the drivers' checks settle.
    GraphicsDrivers::instance().requireChecks();
    // Before the crash marker exists: a quit signal from now on waits for the event loop.
    QuitSignals quitSignals;

    ApplicationLook::applyPalette(app);
    ApplicationLook::applyStyleSheet(app);
    ApplicationLook::registerFonts();
    const QFont font = applicationFont();
    QApplication::setFont(font);
    FocusRing::install();
    ScreenFit::install();

    // A client that quits on the same folder may still write the user's choices: they are read
    // once it has ended.
    waitForEndingHolder();
    Settings::instance().writeVersion();
    // Its constructor makes the service client too, before the single-instance check.
    CoinManager* coins = CoinManager::instance();
    if (!coins->checkSingleInstance()) {
        // "Already running" ends quietly; a data folder that cannot be used is an error.
        const QString refusal = dataFolderRefusal();
        if (refusal.isEmpty())
            return 0;
        tellUnusableDataFolder(dataFolderPath(), refusal);
        return 1;
    }

    Logger::info(QString(), QStringLiteral("app version: ") + appVersion());
    QObject::connect(&GraphicsDrivers::instance(), &GraphicsDrivers::settledSignal, [] { Coin::reloadGpuDevices(); });
    GraphicsDrivers::instance().start(
        {QCoreApplication::applicationFilePath(), QString::fromLatin1(GraphicsDrivers::listingOption())},
        GraphicsDriverListingLimit);
    // Its sync alone may take seconds on a slow disk: the window does not wait for it.
    readOrCreateIdFile(installationId(), QDir(dataFolderPath()).filePath(QStringLiteral("appId.txt")), true, true);

    const std::string host = Settings::instance()
                                 .value(SettingsKey::RestServer, SettingsDefault::RestServer)
                                 .toUrl()
                                 .host(QUrl::FullyDecoded)
                                 .toStdString();
    std::shared_ptr<hwinfo::HardwareInfoSender> report = hardwareReport(host);
    std::shared_ptr<spdlog::logger> core = getOrCreateLogger("core", BareLog);
    if (report)
        report->send();
    checkCrashMarker();
    armEndInOrder();

    std::unique_ptr<QObject> window = makeMainWindow();
    // A quit signal closes the window, which runs the same orderly quit as its close button.
    QObject::connect(&quitSignals, &QuitSignals::quitRequestedSignal, window.get(), [&window] {
        if (auto* widget = qobject_cast<QWidget*>(window.get()))
            widget->close();
        else
            QCoreApplication::quit();
    });
    ServerApi::instance()->start();
    const int result = app.exec();

    // A loop ended without the quit sequence starts the quit's clock here; every wait below takes
    // what is left of it.
    startQuitClock();
    window.reset();
    // A window that ended the loop without the quit sequence (or before it got that far) still
    // keeps the user's choices and records the orderly end; recorded once, it is not again.
    recordOrderlyEnd();
    endInOrderArmed = false;
    const bool written = waitForWritesAtQuit();
    const QList<QSharedPointer<Coin>> made = coins->coins();
    // A coin whose engine still stops would wait for it as it goes.
    const bool engineStopped = !Coin::goneCoinsStopping()
        && std::none_of(made.begin(), made.end(),
                        [](const QSharedPointer<Coin>& coin) { return coin->engineStopping(); });
    const bool reported = endHardwareReport(std::move(report), quitWaitLimit(QuitPoolWaitMs));
    core.reset();
    // The application waits for its pool without end as it is destroyed; the settings wait for
    // their writes.
    if (!waitForPoolAtQuit(*QThreadPool::globalInstance(), "Application pool") || !written || !engineStopped
        || !reported)
        endProcessNow(result);
    armQuitDeadline(result, QuitTeardownSeconds);
    return result;
}

} // namespace Orvanta
