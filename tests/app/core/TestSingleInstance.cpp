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
#include <QSignalSpy>
#include <QStandardPaths>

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

// A second start: 0 when the running instance answered, 1 when it may run.
// "die-holding": takes the lock, sets the crash marker and dies without cleaning up.
int runHelperRole(int argc, char** argv, const QString& role)
{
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
