#include "core/CoinManager.h"
#include "core/CrashMarker.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/SingleInstance.h"

#include "LogCapture.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>

#include "core/PrivateFiles.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvanta;

namespace {

// Every sync this process asks for: a slow disk makes each one last seconds.
std::atomic<int> g_syncs{0};

} // namespace

extern "C" int fsync(int fd)
{
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fsync"));
    ++g_syncs;
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    using Sync = int (*)(int);
    static const Sync real = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fdatasync"));
    ++g_syncs;
    return real(fd);
}

namespace {

using OrvantaTest::ScopedVariable;

// The local server lives in the temporary folder: each test run gets its own, so that runs
// side by side do not meet.
const bool privateTempFolder = OrvantaTest::usePrivateTempFolder();

QString lockPath()
{
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    data.mkpath(QStringLiteral("."));
    return data.absoluteFilePath(QStringLiteral(".lock"));
}

// A lock file in place that some open file of it holds locked, as the running start's is.
bool lockFileHeld()
{
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

const QString RoleVariable = QStringLiteral("ORVANTA_TEST_HELPER_ROLE");
const char* const DataHomeVariable = "ORVANTA_TEST_DATA_HOME";
const char* const HolderWaitVariable = "ORVANTA_TEST_HOLDER_WAIT_MS";

// A start that stays: prints "run" and holds its instance until its input closes, or prints
// "end" when the running instance answered. "hold-full-disk" cannot write any file.
int holdInstance(int argc, char** argv, const QString& role)
{
    if (role == QLatin1String("hold-full-disk")) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    QCoreApplication app(argc, argv);
    QLockFile lockFile(lockPath());
    lockFile.setStaleLockTime(500);
    QLocalServer localServer;
    const bool mayRun = checkSingleInstance(lockFile, localServer);
    std::fputs(mayRun ? "run\n" : "end\n", stdout);
    std::fflush(stdout);
    if (!mayRun)
        return 0;
    // Each knock is told on a line of its own.
    QObject::connect(&localServer, &QLocalServer::newConnection, [] {
        std::fputs("knock\n", stdout);
        std::fflush(stdout);
    });
    // "q" on the input begins a quit: no knock is taken from then on, the folder stays locked.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input, &localServer] {
        char buffer[64];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        } else if (std::memchr(buffer, 'x', size_t(got))) {
            // Cut by the quit's bound: nothing is cleaned up.
            std::fflush(stdout);
            _exit(0);
        } else if (std::memchr(buffer, 'q', size_t(got))) {
            localServer.close();
            std::fputs("quitting\n", stdout);
            std::fflush(stdout);
        }
    });
    return app.exec();
}

QByteArray firstLine(QProcess& process)
{
    while (!process.canReadLine() && process.waitForReadyRead(30000)) { }
    return process.readLine().trimmed();
}

// Permission bits do not stop the superuser: another user's files are made by handing them over.
constexpr uid_t OtherUser = 65534;

QString perUserTempFolder()
{
    return QDir(qEnvironmentVariable("TMPDIR")).filePath(QStringLiteral("orvanta-%1").arg(::geteuid()));
}

struct Decoy
{
    QString path;
    QByteArray content;
    int mode = 0;
};

Decoy outsideFile()
{
    Decoy decoy;
    decoy.path = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("outside.txt"));
    decoy.content = "not the client's\n";
    QFile file(decoy.path);
    file.open(QIODevice::WriteOnly);
    file.write(decoy.content);
    file.close();
    ::chmod(QFile::encodeName(decoy.path).constData(), 0644);
    decoy.mode = 0644;
    return decoy;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

int modeOf(const QString& path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// A second start: 0 when the running instance answered, 1 when it may run.
// "die-holding": takes the lock, sets the crash marker and dies without cleaning up.
int runHelperRole(int argc, char** argv, const QString& role)
{
    // A data home of its own, where the test gives one.
    if (!qEnvironmentVariableIsEmpty(DataHomeVariable))
        qputenv("XDG_DATA_HOME", qgetenv(DataHomeVariable));
    if (role.startsWith(QLatin1String("hold")))
        return holdInstance(argc, argv, role);
    QCoreApplication app(argc, argv);
    // "after-quit": a start as the client makes it, which first waits for a holder that quits.
    if (role == QLatin1String("after-quit")) {
        const bool waited = waitForEndingHolder(qEnvironmentVariableIntValue(HolderWaitVariable));
        std::fputs(waited ? "waited\n" : "not waited\n", stdout);
    }
    QLockFile lockFile(lockPath());
    lockFile.setStaleLockTime(500);
    QLocalServer localServer;
    const int syncsBefore = g_syncs;
    const bool mayRun = checkSingleInstance(lockFile, localServer);
    if (role == QLatin1String("after-quit") && mayRun)
        std::printf("syncs %d\n", g_syncs - syncsBefore);
    if (role == QLatin1String("die-holding")) {
        checkCrashMarker();
        _exit(mayRun ? 3 : 4);
    }
    return mayRun ? 1 : 0;
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void secondStartKnocksAndEnds();
    void lockOfDeadProcessIsTakenOver();
    void endRemovesOnlyItsOwnLockFile_data();
    void endRemovesOnlyItsOwnLockFile();
    void heldLockWithoutServerLetsThisRun_data();
    void heldLockWithoutServerLetsThisRun();
    void listenFailureIsLogged();
    void knockSocketIsTheUsersOwn_data();
    void knockSocketIsTheUsersOwn();
    void secondStartEndsWhateverTheKnock_data();
    void secondStartEndsWhateverTheKnock();
    void startDuringAQuitWaitsForIt_data();
    void startDuringAQuitWaitsForIt();
    void everyKnockIsTaken();
    void askedTwiceKeepsTheLock();
    void dataFolderReachedThroughALink_data();
    void dataFolderReachedThroughALink();
    void dataFolderGoneUnderTheClient_data();
    void dataFolderGoneUnderTheClient();
    void startsInTheSameInstantLeaveOne_data();
    void startsInTheSameInstantLeaveOne();
    void linkedLockIsNotFollowed_data();
    void linkedLockIsNotFollowed();
    void firstStartCreatesMarkerAndQuitRemovesIt();
    void markerOfUncleanExitRepairsSettings();
    // Last: the coin manager keeps its lock for the rest of the process.
    void coinManagerIsToldOfTheSecondStartUntilItQuits();
};

void TestSingleInstance::initTestCase()
{
    // The runtime folder, where the machine has one, is set by the cases that want it.
    qunsetenv("XDG_RUNTIME_DIR");
}

void TestSingleInstance::cleanup()
{
    QFile::remove(lockPath());
    QFile::remove(crashMarkerPath());
    QLocalServer::removeServer(singleInstanceServerName());
}

void TestSingleInstance::secondStartKnocksAndEnds()
{
    QLockFile lockFile(lockPath());
    lockFile.setStaleLockTime(500);
    QLocalServer localServer;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    QVERIFY(localServer.isListening());
    QSignalSpy knocks(&localServer, &QLocalServer::newConnection);

    // Only this user may connect to the socket in the shared temporary folder.
    struct stat info
    {
    };
    QCOMPARE(::stat(QFile::encodeName(singleInstanceServerName()).constData(), &info), 0);
    QVERIFY(S_ISSOCK(info.st_mode));
    QCOMPARE(int(info.st_mode & 077), 0);

    const OrvantaTest::HelperResult second = OrvantaTest::runHelper(QStringLiteral("second"));
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(QString::fromLocal8Bit(second.standardError).count(QStringLiteral("Orvanta already running")), 1);

    QTRY_COMPARE(knocks.count(), 1);
    QVERIFY(lockFileHeld());
}

void TestSingleInstance::lockOfDeadProcessIsTakenOver()
{
    const OrvantaTest::HelperResult dead = OrvantaTest::runHelper(QStringLiteral("die-holding"));
    QVERIFY(dead.finished);
    QCOMPARE(dead.exitCode, 3);
    QVERIFY(QFile::exists(lockPath()));

    QLockFile lockFile(lockPath());
    lockFile.setStaleLockTime(500);
    QLocalServer localServer;
    OrvantaTest::LogCapture log;
    const int syncsBefore = g_syncs;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    QVERIFY(lockFileHeld());
    // Taken over without a sync: on a slow disk each would hold the window for seconds.
    QCOMPARE(g_syncs - syncsBefore, 0);
    // The dead process's socket file was replaced by this process's server.
    QVERIFY(localServer.isListening());
    QCOMPARE(log.count(QStringLiteral("already running")), 0);
}

void TestSingleInstance::endRemovesOnlyItsOwnLockFile_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("its own") << false;
    // Put in its place meanwhile, on the same disk: another program's now.
    QTest::newRow("replaced") << true;
}

void TestSingleInstance::endRemovesOnlyItsOwnLockFile()
{
    QFETCH(bool, replaced);
    const QByteArray other = "4242\nanother program\n";
    {
        QLockFile lockFile(lockPath());
        QLocalServer localServer;
        QVERIFY(checkSingleInstance(lockFile, localServer));
        QVERIFY(QFile::exists(lockPath()));
        if (replaced) {
            QVERIFY(QFile::remove(lockPath()));
            QFile file(lockPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(other), qint64(other.size()));
        }
    }
    QFile file(lockPath());
    QCOMPARE(file.exists(), replaced);
    if (replaced) {
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), other);
    }
}

void TestSingleInstance::heldLockWithoutServerLetsThisRun_data()
{
    QTest::addColumn<bool>("heldOpen");
    QTest::newRow("held open by its writer") << true;
    QTest::newRow("naming a live process that holds nothing") << false;
}

// A lock file of a live process that holds no folder lock (an older client, a process number
// used again): the folder lock decides, so this start runs, and takes the file over unless its
// writer still holds it open.
void TestSingleInstance::heldLockWithoutServerLetsThisRun()
{
    QFETCH(bool, heldOpen);
    QLockFile holder(lockPath());
    if (heldOpen) {
        QVERIFY(holder.tryLock(0));
    } else {
        // A lock file's lines: process number, its program's name, host name. This process is
        // alive, so the file is not taken for stale by its contents.
        QFile file(lockPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                   + QCoreApplication::applicationFilePath().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8()
                   + '\n');
    }
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(lockPath()).constData(), &before), 0);
    QLockFile lockFile(lockPath());
    lockFile.setStaleLockTime(500);
    QLocalServer localServer;
    OrvantaTest::LogCapture log;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    // Held either way: by its writer, which keeps its file, or by this start.
    QVERIFY(lockFileHeld());
    if (heldOpen) {
        struct stat after;
        QCOMPARE(::stat(QFile::encodeName(lockPath()).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
    }
    QVERIFY(localServer.isListening());
    QCOMPARE(log.count(QStringLiteral("already running")), 0);
    // A file its writer holds is left to it, and the log says so.
    QCOMPARE(log.count(QStringLiteral("Lock file not written; the data folder guard stands in")), heldOpen ? 1 : 0);
}

void TestSingleInstance::listenFailureIsLogged()
{
    // A folder in the server's place cannot be removed as a stale server, so listening fails.
    QVERIFY(QDir().mkpath(singleInstanceServerName()));
    QLockFile lockFile(lockPath());
    QLocalServer localServer;
    OrvantaTest::LogCapture log;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    QVERIFY(!localServer.isListening());
    QCOMPARE(log.count(QStringLiteral("Local socket listen error: ")), 1);
    QDir().rmdir(singleInstanceServerName());
}

void TestSingleInstance::knockSocketIsTheUsersOwn_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("folder"); // where the socket is: "runtime", "temp", "temp-1" or "/tmp"
    QTest::newRow("runtime folder") << "runtime"
                                    << "runtime";
    QTest::newRow("no runtime folder") << ""
                                       << "temp";
    QTest::newRow("runtime folder open to others") << "open runtime"
                                                   << "temp";
    QTest::newRow("runtime folder its group may write in") << "group runtime 0770"
                                                           << "temp";
    QTest::newRow("runtime folder only its group may write in besides the user") << "group runtime 0720"
                                                                                 << "temp";
    QTest::newRow("runtime folder others may write in") << "group runtime 0702"
                                                        << "temp";
    QTest::newRow("another user's folder at the name") << "foreign folder"
                                                       << "temp-1";
    QTest::newRow("another user's file at the name") << "foreign file"
                                                     << "temp-1";
    QTest::newRow("temporary folder missing") << "missing temp"
                                              << "/tmp";
    QTest::newRow("temporary folder too deep for a socket") << "deep temp"
                                                            << "/tmp";
}

// The socket lies in a folder only this user can write in, never in the shared temporary
// folder itself, so that no other user can listen at its name or block it.
void TestSingleInstance::knockSocketIsTheUsersOwn()
{
    QFETCH(QString, setup);
    QFETCH(QString, folder);
    const QDir root(OrvantaTest::testRoot());
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    mode_t runtimeMode = setup == QLatin1String("open runtime") ? 0777 : 0700;
    if (setup.startsWith(QLatin1String("group runtime ")))
        runtimeMode = mode_t(setup.section(QLatin1Char(' '), 2).toUInt(nullptr, 8));
    QVERIFY(::chmod(QFile::encodeName(runtime).constData(), runtimeMode) == 0);
    QString temp = QDir::tempPath();
    if (setup == QLatin1String("missing temp"))
        temp = root.filePath(QStringLiteral("no-such-folder"));
    else if (setup == QLatin1String("deep temp"))
        temp = root.filePath(QString(100, QLatin1Char('d')));
    QVERIFY(setup == QLatin1String("missing temp") || QDir().mkpath(temp));
    const ScopedVariable runtimeVariable("XDG_RUNTIME_DIR",
                                         setup.contains(QLatin1String("runtime")) ? runtime : QString());
    const ScopedVariable tempVariable("TMPDIR", temp);
    const QString own = perUserTempFolder();
    QDir(own).removeRecursively();
    QFile::remove(own);
    if (setup.startsWith(QLatin1String("foreign"))) {
        if (::geteuid() != 0)
            QSKIP("needs the superuser to make another user's file");
        if (setup == QLatin1String("foreign folder")) {
            QVERIFY(QDir().mkpath(own));
        } else {
            QFile file(own);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(::chown(QFile::encodeName(own).constData(), OtherUser, OtherUser) == 0);
    }

    const QString name = singleInstanceServerName();
    QString expected = own;
    if (folder == QLatin1String("runtime"))
        expected = runtime;
    else if (folder == QLatin1String("temp-1"))
        expected = own + QStringLiteral("-1");
    else if (folder == QLatin1String("/tmp"))
        expected = QStringLiteral("/tmp/orvanta-%1").arg(::geteuid());
    QCOMPARE(QFileInfo(name).absolutePath(), expected);
    struct stat info;
    QCOMPARE(::lstat(QFile::encodeName(expected).constData(), &info), 0);
    QVERIFY(S_ISDIR(info.st_mode));
    QCOMPARE(info.st_uid, ::geteuid());
    QCOMPARE(int(info.st_mode & 077), 0);

    QLockFile lockFile(lockPath());
    QLocalServer localServer;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    QVERIFY(localServer.isListening());
    QCOMPARE(localServer.fullServerName(), name);
    if (setup == QLatin1String("foreign folder"))
        QVERIFY(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    if (setup.startsWith(QLatin1String("foreign")))
        QCOMPARE(QFileInfo(own).ownerId(), OtherUser);
    localServer.close();
    QDir(own).removeRecursively();
    QFile::remove(own);
}

void TestSingleInstance::secondStartEndsWhateverTheKnock_data()
{
    QTest::addColumn<QString>("holder"); // the running start's role
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("answered");
    QTest::newRow("knock answered") << "hold"
                                    << "" << true;
    // The second start could write the lock file the first could not: the folder lock decides.
    QTest::newRow("running start wrote no lock file") << "hold-full-disk"
                                                      << "" << true;
    QTest::newRow("knock socket removed") << "hold"
                                          << "remove socket" << false;
    QTest::newRow("temporary folder missing") << "hold"
                                              << "missing temp" << true;
    QTest::newRow("temporary folder is a file") << "hold"
                                                << "file temp" << true;
    QTest::newRow("temporary folder too deep for a socket") << "hold"
                                                            << "deep temp" << true;
    QTest::newRow("another user's folder at the name") << "hold"
                                                       << "foreign folder" << true;
}

// A start that finds the data folder locked by a live process never runs beside it: it
// knocks, and ends whether or not the knock is answered.
void TestSingleInstance::secondStartEndsWhateverTheKnock()
{
    QFETCH(QString, holder);
    QFETCH(QString, setup);
    QFETCH(bool, answered);
    const QDir root(OrvantaTest::testRoot());
    QString temp = QDir::tempPath();
    if (setup == QLatin1String("missing temp")) {
        temp = root.filePath(QStringLiteral("no-such-folder"));
    } else if (setup == QLatin1String("file temp")) {
        temp = root.filePath(QStringLiteral("temp-file"));
        QFile file(temp);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (setup == QLatin1String("deep temp")) {
        temp = root.filePath(QString(100, QLatin1Char('d')));
        QVERIFY(QDir().mkpath(temp));
    }
    const ScopedVariable tempVariable("TMPDIR", temp);
    const QString own = perUserTempFolder();
    if (setup == QLatin1String("foreign folder")) {
        if (::geteuid() != 0)
            QSKIP("needs the superuser to make another user's folder");
        QDir(own).removeRecursively();
        QFile::remove(own);
        QVERIFY(QDir().mkpath(own));
        QVERIFY(::chown(QFile::encodeName(own).constData(), OtherUser, OtherUser) == 0);
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(RoleVariable, holder);
    QProcess running;
    running.setProcessEnvironment(environment);
    running.start(QCoreApplication::applicationFilePath(), QStringList());
    QCOMPARE(firstLine(running), QByteArray("run"));
    if (setup == QLatin1String("remove socket"))
        QVERIFY(QFile::remove(singleInstanceServerName()));

    const OrvantaTest::HelperResult second = OrvantaTest::runHelper(QStringLiteral("second"));
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(QString::fromLocal8Bit(second.standardError).count(QStringLiteral("Orvanta already running")), 1);
    // The knock is told before the running start is let go.
    if (answered)
        QCOMPARE(firstLine(running), QByteArray("knock"));
    running.closeWriteChannel();
    QVERIFY(running.waitForFinished(OrvantaTest::waitLimit(30000)));
    QVERIFY(!running.readAllStandardOutput().contains("knock"));
    if (setup == QLatin1String("foreign folder")) {
        QVERIFY(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        QDir(own).removeRecursively();
    }
    QFile::remove(root.filePath(QStringLiteral("temp-file")));
}

void TestSingleInstance::startDuringAQuitWaitsForIt_data()
{
    QTest::addColumn<bool>("holderQuits");
    QTest::addColumn<QByteArray>("ending"); // how the holder ends once the start waits: "close", "cut" or ""
    QTest::addColumn<int>("boundMs");
    QTest::addColumn<int>("exitCode"); // 1: the start runs, 0: it ends
    QTest::addColumn<QByteArray>("waited");
    QTest::addColumn<int>("knocks");
    QTest::newRow("holder quits and ends")
        << true << QByteArray("close") << OrvantaTest::waitLimit(30000) << 1 << QByteArray("waited") << 0;
    // Its lock file stays behind, as at the quit's bound on a slow disk.
    QTest::newRow("holder quits and is cut at its bound")
        << true << QByteArray("cut") << OrvantaTest::waitLimit(30000) << 1 << QByteArray("waited") << 0;
    QTest::newRow("holder runs on") << false << QByteArray() << OrvantaTest::waitLimit(30000) << 0
                                    << QByteArray("not waited") << 1;
    QTest::newRow("holder's quit outlasts the bound") << true << QByteArray() << 200 << 0 << QByteArray("waited") << 0;
}

// A start while the client on its folder quits waits for that client's end and then runs; beside
// a client that runs on it knocks once and ends at once; past its bound it ends as beside a
// running one.
void TestSingleInstance::startDuringAQuitWaitsForIt()
{
    QFETCH(bool, holderQuits);
    QFETCH(QByteArray, ending);
    QFETCH(int, boundMs);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, waited);
    QFETCH(int, knocks);
    const bool holderEnds = !ending.isEmpty();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(RoleVariable, QStringLiteral("hold"));
    QProcess running;
    running.setProcessEnvironment(environment);
    running.start(QCoreApplication::applicationFilePath(), QStringList());
    QCOMPARE(firstLine(running), QByteArray("run"));
    if (holderQuits) {
        running.write("q\n");
        QCOMPARE(firstLine(running), QByteArray("quitting"));
    }

    environment.insert(RoleVariable, QStringLiteral("after-quit"));
    environment.insert(QString::fromLatin1(HolderWaitVariable), QString::number(boundMs));
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(QCoreApplication::applicationFilePath(), QStringList());
    if (holderEnds) {
        // Let go only once the start waits for it.
        second.setReadChannel(QProcess::StandardError);
        while (!second.readAllStandardError().contains("Waiting for the client that quits")
               && second.waitForReadyRead(OrvantaTest::waitLimit(30000))) { }
        if (ending == "cut")
            running.write("x\n");
        else
            running.closeWriteChannel();
        QVERIFY(running.waitForFinished(OrvantaTest::waitLimit(30000)));
    }
    QVERIFY(second.waitForFinished(OrvantaTest::waitLimit(60000)));
    QCOMPARE(second.exitCode(), exitCode);
    const QList<QByteArray> said = second.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(said.value(0), waited);
    // A start that runs takes the lock file over without a sync, whatever the holder left.
    if (exitCode == 1)
        QCOMPARE(said.value(1), QByteArray("syncs 0"));
    if (!holderEnds) {
        running.closeWriteChannel();
        QVERIFY(running.waitForFinished(OrvantaTest::waitLimit(30000)));
    }
    QCOMPARE(running.readAllStandardOutput().count("knock"), knocks);
}

// Knocks left pending would fill the listening queue until later knocks fail.
void TestSingleInstance::everyKnockIsTaken()
{
    QLockFile lockFile(lockPath());
    QLocalServer localServer;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    QSignalSpy knocks(&localServer, &QLocalServer::newConnection);
    const int count = 150;
    for (int i = 0; i < count; ++i) {
        QLocalSocket socket;
        socket.connectToServer(singleInstanceServerName());
        QVERIFY2(socket.waitForConnected(OrvantaTest::waitLimit(5000)), qPrintable(QString::number(i)));
        socket.abort();
        QTRY_COMPARE(knocks.count(), i + 1);
    }
    QVERIFY(!localServer.hasPendingConnections());
}

// The same process asking again keeps its lock, its lock file and its server's name: a later
// start still finds the folder held and its knock is taken.
void TestSingleInstance::askedTwiceKeepsTheLock()
{
    QLockFile lockFile(lockPath());
    QLocalServer localServer;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    OrvantaTest::LogCapture log;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    QVERIFY(lockFileHeld());
    QVERIFY(localServer.isListening());
    QCOMPARE(log.count(QStringLiteral("Local socket listen error")), 0);
    QCOMPARE(log.count(QStringLiteral("already running")), 0);
    QSignalSpy knocks(&localServer, &QLocalServer::newConnection);
    const OrvantaTest::HelperResult second = OrvantaTest::runHelper(QStringLiteral("second"));
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 0);
    QTRY_COMPARE(knocks.count(), 1);
}

void TestSingleInstance::dataFolderReachedThroughALink_data()
{
    QTest::addColumn<bool>("folderLinked"); // else the data home above it is the link
    QTest::newRow("data folder a link") << true;
    QTest::newRow("data home a link") << false;
}

// A start through the user's link and one through the real folder meet at the same lock: the
// later one knocks and ends.
void TestSingleInstance::dataFolderReachedThroughALink()
{
    QFETCH(bool, folderLinked);
    const QDir root(OrvantaTest::testRoot());
    const QString tag = QString::number(folderLinked);
    const QString realHome = root.filePath(QStringLiteral("real-home-") + tag);
    const QString linkedHome = root.filePath(QStringLiteral("linked-home-") + tag);
    const QString app = QCoreApplication::applicationName();
    QVERIFY(QDir().mkpath(QDir(realHome).filePath(app)));
    if (folderLinked) {
        QVERIFY(QDir().mkpath(linkedHome));
        QVERIFY(QFile::link(QDir(realHome).filePath(app), QDir(linkedHome).filePath(app)));
    } else {
        QVERIFY(QFile::link(realHome, linkedHome));
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(RoleVariable, QStringLiteral("hold"));
    environment.insert(QString::fromLatin1(DataHomeVariable), linkedHome);
    QProcess running;
    running.setProcessEnvironment(environment);
    running.start(QCoreApplication::applicationFilePath(), QStringList());
    QCOMPARE(firstLine(running), QByteArray("run"));

    const OrvantaTest::HelperResult second = [&] {
        const ScopedVariable dataHome(DataHomeVariable, realHome);
        return OrvantaTest::runHelper(QStringLiteral("second"));
    }();
    QVERIFY(second.finished);
    QCOMPARE(second.exitCode, 0);
    QCOMPARE(firstLine(running), QByteArray("knock"));
    running.closeWriteChannel();
    QVERIFY(running.waitForFinished(OrvantaTest::waitLimit(30000)));
}

void TestSingleInstance::dataFolderGoneUnderTheClient_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("renamed") << "renamed";
    QTest::newRow("deleted") << "deleted";
    QTest::newRow("made again by another start") << "another start";
}

// A save makes a vanished data folder again: the running client holds the new one, or, when
// another start was first, saves nothing there. Never two clients on one folder.
void TestSingleInstance::dataFolderGoneUnderTheClient()
{
    QFETCH(QString, how);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString moved = data + QStringLiteral(".moved");
    QDir(moved).removeRecursively();
    QLockFile lockFile(lockPath());
    QLocalServer localServer;
    QVERIFY(checkSingleInstance(lockFile, localServer));

    if (how == QLatin1String("deleted"))
        QVERIFY(QDir(data).removeRecursively());
    else
        QVERIFY(QDir().rename(data, moved));
    QProcess other;
    if (how == QLatin1String("another start")) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(RoleVariable, QStringLiteral("hold"));
        other.setProcessEnvironment(environment);
        other.start(QCoreApplication::applicationFilePath(), QStringList());
        QCOMPARE(firstLine(other), QByteArray("run"));
    }

    OrvantaTest::LogCapture log;
    // As the next save of the settings makes the folder.
    const bool saved = makePrivateFolder(data, true);
    if (how == QLatin1String("another start")) {
        QVERIFY(!saved);
        // Nor is any file written into the folder the other start runs on.
        const QString written = QDir(data).filePath(QStringLiteral("written-by-the-first.txt"));
        QVERIFY(!replaceFile(written, "first"));
        QVERIFY(!QFile::exists(written));
        QCOMPARE(log.count(QStringLiteral("was made again by another start")), 1);
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished(OrvantaTest::waitLimit(30000)));
    } else {
        QVERIFY(saved);
        const OrvantaTest::HelperResult second = OrvantaTest::runHelper(QStringLiteral("second"));
        QVERIFY(second.finished);
        QCOMPARE(second.exitCode, 0);
    }
    localServer.close();
    QDir(moved).removeRecursively();
}

void TestSingleInstance::startsInTheSameInstantLeaveOne_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("free disk") << "hold";
    // No lock file can be written: the folder guard alone decides.
    QTest::newRow("full disk") << "hold-full-disk";
}

// Two starts 0-10 ms apart, round after round: exactly one runs, the other is answered.
void TestSingleInstance::startsInTheSameInstantLeaveOne()
{
    QFETCH(QString, role);
    const int rounds = 50;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(RoleVariable, role);
    for (int round = 0; round < rounds; ++round) {
        QProcess first;
        QProcess second;
        for (QProcess* process : {&first, &second}) {
            process->setProcessEnvironment(environment);
            process->setProcessChannelMode(QProcess::SeparateChannels);
        }
        first.start(QCoreApplication::applicationFilePath(), QStringList());
        QThread::usleep(QRandomGenerator::global()->bounded(10001));
        second.start(QCoreApplication::applicationFilePath(), QStringList());
        const QByteArray firstSaid = firstLine(first);
        const QByteArray secondSaid = firstLine(second);
        const QString what = QStringLiteral("round %1: %2 and %3")
                                 .arg(round)
                                 .arg(QString::fromLatin1(firstSaid), QString::fromLatin1(secondSaid));
        if (role == QLatin1String("hold-full-disk"))
            QVERIFY2(!QFile::exists(lockPath()), qPrintable(what));
        first.closeWriteChannel();
        second.closeWriteChannel();
        QVERIFY(first.waitForFinished(30000));
        QVERIFY(second.waitForFinished(30000));
        QVERIFY2((QList<QByteArray>{firstSaid, secondSaid}.count("run") == 1), qPrintable(what));
        QVERIFY2((QList<QByteArray>{firstSaid, secondSaid}.count("end") == 1), qPrintable(what));
    }
}

void TestSingleInstance::linkedLockIsNotFollowed_data()
{
    QTest::addColumn<bool>("toFolder");
    QTest::newRow("to a file") << false;
    QTest::newRow("to a folder") << true;
}

void TestSingleInstance::linkedLockIsNotFollowed()
{
    QFETCH(bool, toFolder);
    const Decoy decoy = outsideFile();
    const QString folder = QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("outside-folder"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    QVERIFY(QFile::link(toFolder ? folder : decoy.path, lockPath()));
    QLockFile lockFile(lockPath());
    lockFile.setStaleLockTime(500);
    QLocalServer localServer;
    OrvantaTest::LogCapture log;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    QVERIFY(lockFileHeld());
    QVERIFY(!QFileInfo(lockPath()).isSymLink());
    QCOMPARE(log.count(QStringLiteral("already running")), 0);
    QCOMPARE(contentOf(decoy.path), decoy.content);
    QCOMPARE(modeOf(decoy.path), decoy.mode);
    QCOMPARE(modeOf(folder), 0755);
    QVERIFY(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

void TestSingleInstance::firstStartCreatesMarkerAndQuitRemovesIt()
{
    Settings& settings = Settings::instance();
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Running, false, true);

    QVERIFY(!QFile::exists(crashMarkerPath()));
    checkCrashMarker();
    QVERIFY(QFile::exists(crashMarkerPath()));
    QCOMPARE(QFileInfo(crashMarkerPath()).size(), 0);
    QCOMPARE(settings.minerValue(QStringLiteral("xmr"), SettingsKey::Running, false).toBool(), true);

    removeCrashMarker();
    QVERIFY(!QFile::exists(crashMarkerPath()));
    removeCrashMarker();
    settings.remove(SettingsKey::MinersGroup);
}

void TestSingleInstance::markerOfUncleanExitRepairsSettings()
{
    Settings& settings = Settings::instance();
    settings.setValue(SettingsKey::SmartMiningEnabled, true);
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Running, false, true);
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Speed, false, 3);
    settings.setGpuState(QStringLiteral("xmr"), 0, true);

    // A run that dies leaves its marker behind.
    const OrvantaTest::HelperResult dead = OrvantaTest::runHelper(QStringLiteral("die-holding"));
    QCOMPARE(dead.exitCode, 3);
    QVERIFY(QFile::exists(crashMarkerPath()));

    checkCrashMarker();
    QCOMPARE(settings.value(SettingsKey::SmartMiningEnabled).toBool(), false);
    QVERIFY(!settings.minerValue(QStringLiteral("xmr"), SettingsKey::Running, false).isValid());
    QCOMPARE(settings.minerValue(QStringLiteral("xmr"), SettingsKey::Speed, false).toInt(), 3);
    QVERIFY(settings.enabledGpus(QStringLiteral("xmr")).isEmpty());
    // It now marks this run.
    QVERIFY(QFile::exists(crashMarkerPath()));
    settings.remove(SettingsKey::MinersGroup);
}

// The coin manager is told of a second start while it runs. From the quit on it takes no knock
// and keeps the folder: a start meanwhile waits for its end (here past a short bound, as the
// process runs on) instead of knocking. One case: the manager listens once per process, and a
// case's cleanup takes its socket's name away.
void TestSingleInstance::coinManagerIsToldOfTheSecondStartUntilItQuits()
{
    CoinManager* manager = CoinManager::instance();
    QSignalSpy told(manager, &CoinManager::otherApplicationStartedSignal);
    QVERIFY(manager->checkSingleInstance());
    const OrvantaTest::HelperResult second = OrvantaTest::runHelper(QStringLiteral("second"));
    QCOMPARE(second.exitCode, 0);
    QTRY_COMPARE(told.count(), 1);

    manager->stopTakingKnocks();
    const ScopedVariable bound(HolderWaitVariable, "100");
    const OrvantaTest::HelperResult during = OrvantaTest::runHelper(QStringLiteral("after-quit"));
    QVERIFY(during.finished);
    QCOMPARE(during.exitCode, 0);
    QCOMPARE(during.standardOutput.trimmed(), QByteArray("waited"));
    QCoreApplication::processEvents();
    QCOMPARE(told.count(), 1);
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestSingleInstance, runHelperRole)
#include "TestSingleInstance.moc"
