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
#include <QLockFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstdio>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvanta;

namespace {

// The local server lives in the temporary folder: each test run gets its own, so that runs
// side by side do not meet.
const bool privateTempFolder = OrvantaTest::usePrivateTempFolder();

QString lockPath()
{
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    data.mkpath(QStringLiteral("."));
    return data.absoluteFilePath(QStringLiteral(".lock"));
}

const QString RoleVariable = QStringLiteral("ORVANTA_TEST_HELPER_ROLE");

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
    char buffer[64];
    while (mayRun && ::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

QByteArray firstLine(QProcess& process)
{
    while (!process.canReadLine() && process.waitForReadyRead(30000)) {
    }
    return process.readLine().trimmed();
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
    if (role.startsWith(QLatin1String("hold")))
        return holdInstance(argc, argv, role);
    QCoreApplication app(argc, argv);
    QLockFile lockFile(lockPath());
    lockFile.setStaleLockTime(500);
    QLocalServer localServer;
    const bool mayRun = checkSingleInstance(lockFile, localServer);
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
    void cleanup();
    void secondStartKnocksAndEnds();
    void lockOfDeadProcessIsTakenOver();
    void heldLockWithoutServerLetsThisRun();
    void listenFailureIsLogged();
    void startsInTheSameInstantLeaveOne_data();
    void startsInTheSameInstantLeaveOne();
    void linkedLockIsNotFollowed_data();
    void linkedLockIsNotFollowed();
    void firstStartCreatesMarkerAndQuitRemovesIt();
    void markerOfUncleanExitRepairsSettings();
    // Last: the coin manager keeps its lock for the rest of the process.
    void coinManagerIsToldOfTheSecondStart();
};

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
    QVERIFY(lockFile.isLocked());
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
    QVERIFY(checkSingleInstance(lockFile, localServer));
    QVERIFY(lockFile.isLocked());
    // The dead process's socket file was replaced by this process's server.
    QVERIFY(localServer.isListening());
    QCOMPARE(log.count(QStringLiteral("already running")), 0);
}

void TestSingleInstance::heldLockWithoutServerLetsThisRun()
{
    // A live holder that does not answer (hung, or its server failed): this start runs too.
    QLockFile holder(lockPath());
    QVERIFY(holder.tryLock(0));
    QLockFile lockFile(lockPath());
    lockFile.setStaleLockTime(500);
    QLocalServer localServer;
    OrvantaTest::LogCapture log;
    QVERIFY(checkSingleInstance(lockFile, localServer));
    QVERIFY(!lockFile.isLocked());
    QVERIFY(!localServer.isListening());
    QCOMPARE(log.count(QStringLiteral("Orvanta already running")), 1);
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
    QVERIFY(lockFile.isLocked());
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

void TestSingleInstance::coinManagerIsToldOfTheSecondStart()
{
    CoinManager* manager = CoinManager::instance();
    QSignalSpy told(manager, &CoinManager::otherApplicationStartedSignal);
    QVERIFY(manager->checkSingleInstance());
    const OrvantaTest::HelperResult second = OrvantaTest::runHelper(QStringLiteral("second"));
    QCOMPARE(second.exitCode, 0);
    QTRY_COMPARE(told.count(), 1);
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestSingleInstance, runHelperRole)
#include "TestSingleInstance.moc"
