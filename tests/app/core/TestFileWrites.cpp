// The files the client owns: each write replaces a file whole or not at all, what QSettings
// reads back is what was written, and files and folders are owner-only under any umask.

#include "api/ShownMessageStore.h"
#include "core/CoinManager.h"
#include "core/CrashMarker.h"
#include "core/FileSettings.h"
#include "core/FileWriter.h"
#include "core/Logger.h"
#include "core/PrivateFiles.h"
#include "core/QuitWait.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"
#include "core/SingleInstance.h"

#include "FileSizeLimit.h"
#include "TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSemaphore>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

#include <QScopeGuard>
#include <QSignalSpy>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <grp.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Orvanta;

namespace {

QString dataPath(const QString& name = QString())
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return name.isEmpty() ? data : QDir(data).filePath(name);
}

QString autostartFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)).filePath(QStringLiteral("autostart"));
}

int mode(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Permission bits do not stop the superuser: another user's files are made by handing them over.
constexpr uid_t OtherUser = 65534;
// The user a helper runs as where root's links are tried: an ordinary one, not OtherUser.
constexpr uid_t OrdinaryUser = 4242;

QJsonDocument poolConfig(int coins)
{
    QJsonObject config;
    for (int i = 0; i < coins; ++i)
        config.insert(QStringLiteral("coin%1").arg(i), QJsonObject{{"ip", "pool.example.org"}, {"stratumPort", 3333}});
    return QJsonDocument(config);
}

// Gives `root` and everything below it, links themselves included, to `user`.
bool handOver(const QString& root, uid_t user)
{
    QDirIterator entries(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    QStringList paths{root};
    while (entries.hasNext())
        paths << entries.next();
    return std::all_of(paths.begin(), paths.end(), [user](const QString& path) {
        return ::lchown(QFile::encodeName(path).constData(), user, user) == 0;
    });
}

// While set, no thread can be made in this process (a process or memory limit reached).
std::atomic_bool g_noThreads{false};

// Settings saved where no thread can be made: each write on the caller's thread, and the next
// one on the writer's thread once threads can be made again. Exit code 4: the first value was
// not on the disk when its save returned.
int runNoThreadsRole(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString path = QString::fromLocal8Bit(argv[argc - 1]);
    FileSettings settings(path);
    g_noThreads = true;
    settings.setValue(QStringLiteral("saved"), QStringLiteral("without a thread"));
    settings.sync();
    g_noThreads = false;
    if (QSettings(path, QSettings::IniFormat).value(QStringLiteral("saved")).toString() != "without a thread")
        return 4;
    settings.setValue(QStringLiteral("saved"), QStringLiteral("with a thread"));
    settings.sync();
    return 0;
}

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                              void* argument) noexcept
{
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    return g_noThreads ? EAGAIN : real(thread, attributes, start, argument);
}

namespace {

// A disk that holds every sync from the first on, until the process ends.
std::mutex g_heldLock;
std::condition_variable g_heldChanged;
bool g_held = false;

void holdForEver(const QString&)
{
    std::unique_lock<std::mutex> lock(g_heldLock);
    g_held = true;
    g_heldChanged.notify_all();
    g_heldChanged.wait(lock, [] { return false; });
}

// One run of the client in the home given, as far as its crash marker goes: it says whether the
// coin it mined is still chosen, chooses it again, and ends as `ending` says ("session ..." within
// a desktop session): "quit", "crash",
// "record held" or "settings held" (a quit cut by its bound while that write waits for the disk),
// "read-only" (a quit once the data folder can no longer be written). As the user given, where
// there is one: the superuser writes in any folder.
int runOneRun(int argc, char** argv)
{
    const QDir home(QString::fromLocal8Bit(argv[1]));
    QByteArray ending = argv[2];
    const uid_t user = uid_t(QByteArray(argv[3]).toUInt());
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("TMPDIR", QFile::encodeName(home.filePath(QStringLiteral("tmp"))));
    setLastingTempFolderForTests(home.filePath(QStringLiteral("lasting")));
    qunsetenv("XDG_RUNTIME_DIR");
    // Within a desktop session, which has a runtime folder.
    if (ending.startsWith("session ")) {
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath(QStringLiteral("runtime"))));
        ending = ending.mid(8);
    }
    if (user != 0
        && (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0))
        return 3;
    QCoreApplication app(argc, argv);
    const QByteArray folder = QFile::encodeName(dataFolderPath());
    // The disk a read-only end left is writable again.
    ::chmod(folder.constData(), 0700);
    checkCrashMarker();
    Settings& settings = Settings::instance();
    std::printf("running %d\n",
                int(settings.minerValue(QStringLiteral("xmr"), SettingsKey::Running, false, false).toBool()));
    std::fflush(stdout);
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Running, false, true);
    settings.sync();
    if (ending == "crash")
        ::raise(SIGKILL);
    if (ending == "read-only")
        ::chmod(folder.constData(), 0500);
    const bool held = ending.endsWith(" held");
    if (held) {
        setSyncHook(&holdForEver);
        if (ending == "record held")
            FileWriter::urgent().write(QDir(dataFolderPath()).filePath(QStringLiteral("record-of-sends")), "held");
        else
            settings.setValue(SettingsKey::ApiToken, QStringLiteral("token-at-quit"));
        settings.saveNow();
        std::unique_lock<std::mutex> lock(g_heldLock);
        g_heldChanged.wait(lock, [] { return g_held; });
    }
    recordOrderlyEnd();
    if (held)
        endProcessNow(0);
    waitForWritesAtQuit();
    return 0;
}

// Everything the client creates, made by a fresh process under umask 000; in the data home
// given as the argument, where there is one.
int runHelperRole(int argc, char** argv, const QString& role)
{
    if (role == QLatin1String("no threads"))
        return runNoThreadsRole(argc, argv);
    if (role == QLatin1String("run"))
        return runOneRun(argc, argv);
    ::umask(0);
    if (argc > 1)
        qputenv("XDG_DATA_HOME", argv[1]);
    // Then the user's id, and a configuration folder of theirs: the helper runs as that user.
    if (argc > 3) {
        const uid_t user = uid_t(QByteArray(argv[2]).toUInt());
        qputenv("XDG_CONFIG_HOME", argv[3]);
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
            return 3;
    }
    QCoreApplication app(argc, argv);
    Logger::info(QString(), QStringLiteral("first line"));
    Settings& settings = Settings::instance(); // a first run: writes the autostart entry
    settings.setValue(SettingsKey::ApiToken, QStringLiteral("secret"));
    settings.sync();
    CoinManager::instance()->savePoolConfig(poolConfig(1));
    checkCrashMarker();
    return 0;
}

// A disk whose every sync is held until the test lets it go; it notes the path of each sync.
class SlowDisk
{
public:
    SlowDisk()
    {
        current = this;
        setSyncHook(&SlowDisk::hook);
    }
    ~SlowDisk()
    {
        release();
        FileWriter::instance().waitFor();
        setSyncHook(nullptr);
        current = nullptr;
    }
    void release()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }
    bool holding() const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_holding;
    }
    // For a thread other than the one that waits for the write.
    bool waitUntilHolding()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::milliseconds(OrvantaTest::waitLimit(30000)),
                                  [this] { return m_holding; });
    }
    QStringList synced() const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_synced;
    }
    QStringList markerAtSync() const
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_markerAtSync;
    }

private:
    static void hook(const QString& path) { current->hold(path); }
    void hold(const QString& path)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_synced.append(QFileInfo(path).fileName());
        m_markerAtSync.append(QFileInfo(path).fileName()
                              + (QFile::exists(crashMarkerPath()) ? QStringLiteral("+marker") : QString()));
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released; });
    }

    static SlowDisk* current;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    QStringList m_synced;
    QStringList m_markerAtSync;
    bool m_holding = false;
    bool m_released = false;
};

SlowDisk* SlowDisk::current = nullptr;

// Each sync of the files named "gate-*" (the file's own, then its folder's) waits for a go of its own.
std::atomic_int g_gateSyncs{0};
QSemaphore g_gateGo;
void gateSync(const QString& path)
{
    if (!QFileInfo(path).fileName().startsWith(QLatin1String("gate-")))
        return;
    ++g_gateSyncs;
    g_gateGo.tryAcquire(1, 60000);
}

void turnLoop()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestFileWrites : public QObject
{
    Q_OBJECT

private slots:
    void iniValuesReadBackByQSettings_data();
    void iniValuesReadBackByQSettings();
    void groupsAndRemoval();
    void failedWritesKeepEveryFile();
    void slowDiskHoldsNoCaller();
    void syncWaitsForTheDisk();
    void failedWriteIsToldWhenItEnds();
    void achievementsReadWhileTheirSaveWaits();
    void shownMessagesReadTheNewestSave();
    void quitRecordsItsEndWithoutWaitingForTheSettings();
    void orderlyEndIsKnownAtTheNextStart_data();
    void orderlyEndIsKnownAtTheNextStart();
    void jobBehindOthersMeetsTheWriterAtWork();
    void writeTakenBackLeavesTheFile_data();
    void writeTakenBackLeavesTheFile();
    void failedRenameLeavesNothingBehind();
    void olderFileIsOwnerOnlyOnceOpened();
    void fullDiskStillReadsTheFile();
    void damagedFileThatCannotBeKeptAsideStays();
    void usersOwnLinksAreFollowed_data();
    void usersOwnLinksAreFollowed();
    void linksAreNeverFollowed_data();
    void linksAreNeverFollowed();
    void createdOwnerOnlyUnderAnyUmask();
    void modesRefusedByTheFileSystem_data();
    void modesRefusedByTheFileSystem();
    void savedWhereNoThreadCanBeMade();
};

void TestFileWrites::iniValuesReadBackByQSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");

    QTest::newRow("text") << "rest-server" << QVariant(QStringLiteral("https://api.example.org/v1?a=b"));
    QTest::newRow("empty") << "email" << QVariant(QString());
    QTest::newRow("separators") << "list" << QVariant(QStringLiteral("a,b;c=d"));
    QTest::newRow("outer spaces") << "spaced" << QVariant(QStringLiteral("  both ends "));
    QTest::newRow("quotes and slashes") << "quoted" << QVariant(QStringLiteral("say \"hi\" \\ C:\\dir/x"));
    QTest::newRow("control characters") << "lines" << QVariant(QStringLiteral("one\ntwo\tthree\r\a\x1f"));
    QTest::newRow("non-ASCII, then hex digits")
        << "name" << QVariant(QStringLiteral("caf\u00e9 12ab \u4e2dF \U0001F600a"));
    QTest::newRow("at sign") << "at" << QVariant(QStringLiteral("@ByteArray(not bytes)"));
    QTest::newRow("nul") << "nul" << QVariant(QString(QChar(0)) + QStringLiteral("x"));
    QTest::newRow("number") << "speed" << QVariant(75);
    QTest::newRow("negative") << "offset" << QVariant(qint64(-1234567890123));
    QTest::newRow("bool") << "minimal" << QVariant(true);
    QTest::newRow("double") << "ratio" << QVariant(0.1 + 0.2);
    QTest::newRow("bytes") << "test-data" << QVariant(QByteArray("\x00\x01\xff,\"\\\n", 8));
    QTest::newRow("string list") << "hosts" << QVariant(QStringList{"a", "b, c", " d"});
    QTest::newRow("one-item list") << "one" << QVariant(QStringList{"only"});
    QTest::newRow("empty list") << "none" << QVariant(QStringList());
    QTest::newRow("map") << "map" << QVariant(QVariantMap{{"a", 1}, {"b", QStringLiteral("x")}});
    QTest::newRow("date") << "when" << QVariant(QDateTime(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC));
    QTest::newRow("invalid") << "nothing" << QVariant();
    QTest::newRow("nested key") << "miners/xmr/running" << QVariant(true);
    QTest::newRow("odd key characters") << "group/k\u00e9y with space%\u4e2d" << QVariant(QStringLiteral("v"));
    QTest::newRow("section named general") << "General/key" << QVariant(QStringLiteral("v"));
    QTest::newRow("general key") << "general" << QVariant(QStringLiteral("v"));
}

// What QSettings reads from our file equals what it reads from its own.
void TestFileWrites::iniValuesReadBackByQSettings()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    // Each row its own files: QSettings caches a file's contents by its name.
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString ours = dataPath(tag + QStringLiteral("-ours.ini"));
    const QString theirs = dataPath(tag + QStringLiteral("-qt.ini"));
    {
        FileSettings settings(ours);
        settings.setValue(key, value);
        settings.setValue(QStringLiteral("plain"), QStringLiteral("after"));
    }
    {
        QSettings settings(theirs, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.setValue(QStringLiteral("plain"), QStringLiteral("after"));
    }
    // Read from copies: QSettings would answer from its cache for a name it wrote itself.
    QVERIFY(QFile::copy(theirs, theirs + QStringLiteral(".read")));
    QVERIFY(QFile::copy(ours, ours + QStringLiteral(".read")));
    const QSettings expected(theirs + QStringLiteral(".read"), QSettings::IniFormat);
    const QSettings actual(ours + QStringLiteral(".read"), QSettings::IniFormat);
    QCOMPARE(actual.status(), QSettings::NoError);
    QCOMPARE(actual.allKeys(), expected.allKeys());
    QCOMPARE(actual.value(key), expected.value(key));
    QCOMPARE(actual.value(key).userType(), expected.value(key).userType());
    QCOMPARE(actual.value(QStringLiteral("plain")).toString(), QStringLiteral("after"));
    // And read again by FileSettings, as at the next start.
    FileSettings again(ours);
    QCOMPARE(again.value(key, QStringLiteral("<absent>")), expected.value(key, QStringLiteral("<absent>")));
    QCOMPARE(mode(ours), 0600);
}

void TestFileWrites::groupsAndRemoval()
{
    const QString path = dataPath(QStringLiteral("groups.ini"));
    FileSettings settings(path);
    settings.setValue(QStringLiteral("top"), 1);
    settings.beginGroup(QStringLiteral("miners"));
    settings.setValue(QStringLiteral("xmr/running"), true);
    settings.setValue(QStringLiteral("xmr/speed"), 50);
    settings.setValue(QStringLiteral("//eth//running/"), false);
    settings.setValue(QStringLiteral("note"), QStringLiteral("n"));
    QCOMPARE(settings.childGroups(), (QStringList{"eth", "xmr"}));
    QCOMPARE(settings.childKeys(), QStringList{"note"});
    QCOMPARE(settings.allKeys(), (QStringList{"eth/running", "note", "xmr/running", "xmr/speed"}));
    settings.beginGroup(QStringLiteral("xmr"));
    QCOMPARE(settings.value(QStringLiteral("speed"), 0).toInt(), 50);
    settings.remove(QString()); // the whole group
    settings.endGroup();
    settings.remove(QStringLiteral("eth"));
    QCOMPARE(settings.allKeys(), QStringList{"note"});
    settings.endGroup();
    QCOMPARE(settings.childGroups(), QStringList{"miners"});
    settings.sync();

    const QSettings file(path, QSettings::IniFormat);
    QCOMPARE(file.allKeys(), (QStringList{"miners/note", "top"}));
}

// A disk that takes its time holds only the writer's thread: the values in memory stay the
// truth, writes keep their order, and a newer save of a file replaces one not yet started.
void TestFileWrites::slowDiskHoldsNoCaller()
{
    QVERIFY(makePrivateFolder(dataPath()));
    const QString first = dataPath(QStringLiteral("slow-first.ini"));
    const QString second = dataPath(QStringLiteral("slow-second.ini"));
    // Nothing of the earlier tests left for the disk to hold.
    Settings::instance().sync();
    SlowDisk disk;
    FileSettings settings(first);
    FileSettings other(second);
    QSignalSpy saved(&settings, &FileSettings::saveStateSignal);
    settings.setValue(QStringLiteral("step"), QStringLiteral("one"));
    QTRY_VERIFY_WITH_TIMEOUT(disk.holding(), OrvantaTest::waitLimit(10000));

    settings.setValue(QStringLiteral("step"), QStringLiteral("two"));
    turnLoop();
    other.setValue(QStringLiteral("note"), QStringLiteral("other"));
    turnLoop();
    QVERIFY(!FileWriter::instance().waitFor(second, 0));
    settings.setValue(QStringLiteral("step"), QStringLiteral("three"));
    turnLoop();
    QCOMPARE(settings.value(QStringLiteral("step"), QVariant()).toString(), QStringLiteral("three"));
    QCOMPARE(saved.count(), 0);
    QCOMPARE(readAll(first), QByteArray("<missing>"));

    disk.release();
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, OrvantaTest::waitLimit(10000));
    QCOMPARE(saved.first().first().toBool(), false);
    QVERIFY(FileWriter::instance().waitFor());
    // The file and then its folder, once per write: "two" never reached the disk.
    QCOMPARE(disk.synced(),
             (QStringList{"slow-first.ini", "slow-first.ini", "slow-second.ini", "slow-second.ini", "slow-first.ini",
                          "slow-first.ini"}));
    QCOMPARE(QSettings(first, QSettings::IniFormat).value(QStringLiteral("step")).toString(), QStringLiteral("three"));
    QCOMPARE(QSettings(second, QSettings::IniFormat).value(QStringLiteral("note")).toString(), QStringLiteral("other"));
    turnLoop();
    QCOMPARE(saved.count(), 1);
}

// What the quit runs: sync() returns once the values are on the disk, however slow it is.
void TestFileWrites::syncWaitsForTheDisk()
{
    QVERIFY(makePrivateFolder(dataPath()));
    const QString path = dataPath(QStringLiteral("slow-sync.ini"));
    SlowDisk disk;
    FileSettings settings(path);
    settings.setValue(SettingsKey::ApiToken, QStringLiteral("kept-token"));
    std::thread letGo([&disk] {
        disk.waitUntilHolding();
        disk.release();
    });
    settings.sync();
    letGo.join();
    QVERIFY(!settings.writeFailed());
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(SettingsKey::ApiToken).toString(),
             QStringLiteral("kept-token"));
}

// A write that fails on the writer's thread is still told, with its reason, to whoever shows it.
void TestFileWrites::failedWriteIsToldWhenItEnds()
{
    QVERIFY(makePrivateFolder(dataPath()));
    const QString blocker = dataPath(QStringLiteral("not-a-folder"));
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    FileSettings settings(QDir(blocker).filePath(QStringLiteral("settings.ini")));
    QSignalSpy saved(&settings, &FileSettings::saveStateSignal);
    settings.setValue(QStringLiteral("kept"), 42);
    QTRY_COMPARE_WITH_TIMEOUT(saved.count(), 1, OrvantaTest::waitLimit(10000));
    QCOMPARE(saved.first().first().toBool(), true);
    QVERIFY(settings.writeFailed());
    QVERIFY2(settings.problem().contains(blocker), qPrintable(settings.problem()));
    QCOMPARE(settings.value(QStringLiteral("kept"), QVariant()).toInt(), 42);
}

// Achievements read back while their save still waits for the disk are that save's, with the
// version it was written with.
void TestFileWrites::achievementsReadWhileTheirSaveWaits()
{
    Settings& settings = Settings::instance();
    settings.writeVersion();
    settings.setValue(SettingsKey::Email, QStringLiteral("held@example.org"));
    settings.sync();
    SlowDisk disk;
    settings.saveAchievements(QByteArrayLiteral("held-trophies"));
    QTRY_VERIFY_WITH_TIMEOUT(disk.holding(), OrvantaTest::waitLimit(10000));
    // An older version by now: what is read must carry the one saved.
    settings.setValue(SettingsKey::Version, QStringLiteral("1.5"));
    unsigned version = 0;
    QCOMPARE(settings.loadAchievements(version), QByteArrayLiteral("held-trophies"));
    QCOMPARE(version, 17u);
    disk.release();
    settings.writeVersion();
    settings.remove(SettingsKey::Email);
    settings.sync();
}

// A sign-in reads the shown messages while one save of them is on a slow disk and a newer one
// waits behind it: it reads the newer, so its next save keeps every message shown.
void TestFileWrites::shownMessagesReadTheNewestSave()
{
    QVERIFY(makePrivateFolder(dataPath()));
    FileWriter::instance().waitFor();
    SlowDisk disk;
    {
        ShownMessageStore store(QStringLiteral("showed-slow"));
        store.add(QStringLiteral("first-uuid"));
        store.save();
        QTRY_VERIFY_WITH_TIMEOUT(disk.holding(), OrvantaTest::waitLimit(10000));
        store.add(QStringLiteral("second-uuid"));
    } // its last save waits behind the one the disk holds
    ShownMessageStore next(QStringLiteral("showed-slow"));
    QCOMPARE(next.uuids, (QStringList{"first-uuid", "second-uuid"}));
    next.add(QStringLiteral("third-uuid"));
    next.save();
    disk.release();
    QVERIFY(FileWriter::instance().waitFor(QString(), OrvantaTest::waitLimit(10000)));
    ShownMessageStore reread(QStringLiteral("showed-slow"));
    QCOMPARE(reread.uuids, (QStringList{"first-uuid", "second-uuid", "third-uuid"}));
}

// The quit's order on a slow disk: the orderly end is recorded on a lane of its own while the
// settings' write is still held behind another file's sync, so a quit cut at its bound keeps the
// user's choices as last written; the end's wait for both lanes has a bound and says when it ran
// out, and the settings are written once the disk goes on.
void TestFileWrites::quitRecordsItsEndWithoutWaitingForTheSettings()
{
    Settings& settings = Settings::instance();
    settings.setMinerValue(QStringLiteral("xmr"), SettingsKey::Running, false, true);
    settings.sync();
    checkCrashMarker();
    QVERIFY(QFile::exists(crashMarkerPath()));
    SlowDisk disk;
    FileWriter::instance().write(dataPath(QStringLiteral("written-before-the-quit")), "early");
    QTRY_VERIFY_WITH_TIMEOUT(disk.holding(), OrvantaTest::waitLimit(10000));

    settings.setValue(SettingsKey::ApiToken, QStringLiteral("token-at-quit"));
    recordOrderlyEnd();
    ShownMessageStore(QStringLiteral("showed-at-quit")).add(QStringLiteral("shown-uuid"));
    FileWriter::instance().write(dataPath(QStringLiteral("written-after-the-marker")), "late");
    QVERIFY(FileWriter::urgent().waitFor(QString(), OrvantaTest::waitLimit(10000)));
    QVERIFY(!QFile::exists(crashMarkerPath()));
    QVERIFY(!waitForWritesAtQuit(50));

    // The next start finds no marker and keeps the choice on disk.
    checkCrashMarker();
    QCOMPARE(settings.minerValue(QStringLiteral("xmr"), SettingsKey::Running, false).toBool(), true);
    QFile::remove(crashMarkerPath());

    disk.release();
    QVERIFY(waitForWritesAtQuit(OrvantaTest::waitLimit(10000)));
    // Each file's sync (the file, then its folder), and whether the marker was there then.
    QCOMPARE(disk.markerAtSync(),
             (QStringList{"written-before-the-quit+marker", "written-before-the-quit", "miners.ini", "miners.ini",
                          "showed-at-quit", "showed-at-quit", "written-after-the-marker", "written-after-the-marker"}));
    QCOMPARE(
        QSettings(dataPath(QStringLiteral("miners.ini")), QSettings::IniFormat).value(SettingsKey::ApiToken).toString(),
        QStringLiteral("token-at-quit"));

    // A write held on the urgent lane alone (a record of sends at the quit) holds the end too.
    const QString sent = dataPath(QStringLiteral("sent-at-quit"));
    const auto tidy = qScopeGuard([sent] {
        FileWriter::urgent().waitFor();
        QFile::remove(sent);
    });
    {
        SlowDisk urgentDisk;
        FileWriter::urgent().write(sent, "sent");
        QTRY_VERIFY_WITH_TIMEOUT(urgentDisk.holding(), OrvantaTest::waitLimit(10000));
        QVERIFY(FileWriter::instance().waitFor(QString(), 0));
        QVERIFY2(!waitForWritesAtQuit(50), "the quit did not wait for the urgent lane's write");
        urgentDisk.release();
        QVERIFY(waitForWritesAtQuit(OrvantaTest::waitLimit(10000)));
    }
    QCOMPARE(readAll(sent), QByteArray("sent"));
}

void TestFileWrites::orderlyEndIsKnownAtTheNextStart_data()
{
    QTest::addColumn<QStringList>("endings"); // of the runs before the last start
    QTest::addColumn<QString>("running"); // whether each start finds the coin chosen
    QTest::newRow("quit") << QStringList{"quit"} << "0 1";
    QTest::newRow("crash") << QStringList{"crash"} << "0 0";
    QTest::newRow("record of sends held, cut by the bound") << QStringList{"record held"} << "0 1";
    QTest::newRow("settings held, cut by the bound") << QStringList{"settings held"} << "0 1";
    QTest::newRow("data folder gone read-only") << QStringList{"read-only"} << "0 1";
    // The note of an orderly end names its run's marker, not a later one.
    QTest::newRow("read-only, then a crash") << QStringList{"read-only", "crash"} << "0 1 0";
    QTest::newRow("crash, then read-only") << QStringList{"crash", "read-only"} << "0 0 1";
    QTest::newRow("read-only twice") << QStringList{"read-only", "read-only"} << "0 1 1";
    // A start outside the session reads and removes only the note in the temporary folder.
    QTest::newRow("read-only in a session, then a crash outside it")
        << QStringList{"session read-only", "crash"} << "0 1 0";
    // A boot empties the runtime and the temporary folders ("boot" is no run).
    QTest::newRow("read-only, then a boot") << QStringList{"read-only", "boot"} << "0 1";
    QTest::newRow("read-only in a session, then a boot") << QStringList{"session read-only", "boot"} << "0 1";
    QTest::newRow("crash, then a boot") << QStringList{"crash", "boot"} << "0 0";
    QTest::newRow("read-only, a boot, then a crash") << QStringList{"read-only", "boot", "crash"} << "0 1 0";
    QTest::newRow("quit, then a boot") << QStringList{"quit", "boot"} << "0 1";
}

// Whatever the disk does after the close, an orderly end keeps the user's mining choices for the
// next start; a crash still clears them.
void TestFileWrites::orderlyEndIsKnownAtTheNextStart()
{
    QFETCH(QStringList, endings);
    QFETCH(QString, running);
    // Short enough for a socket's name in its runtime folder.
    const QDir home(QDir(OrvantaTest::testRoot())
                        .filePath(QStringLiteral("runs-") + QUuid::createUuid().toString(QUuid::Id128).left(8)));
    for (const char* folder : {"data", "config", "tmp", "runtime", "lasting"})
        QVERIFY(QDir().mkpath(home.filePath(QString::fromLatin1(folder))));
    QVERIFY(::chmod(QFile::encodeName(home.filePath(QStringLiteral("runtime"))).constData(), 0700) == 0);
    // Only an ordinary user meets a folder it cannot write in.
    const uid_t user = ::geteuid() == 0 ? OrdinaryUser : 0;
    if (user != 0) {
        QVERIFY(::chmod(QFile::encodeName(OrvantaTest::testRoot()).constData(), 0711) == 0);
        QVERIFY(handOver(home.path(), user));
    }
    const auto chmodBack = qScopeGuard([] { ::chmod(QFile::encodeName(OrvantaTest::testRoot()).constData(), 0700); });
    QStringList seen;
    for (const QString& ending : endings + QStringList{"session quit"}) {
        if (ending == QLatin1String("boot")) {
            for (const char* folder : {"tmp", "runtime"}) {
                QDir emptied(home.filePath(QString::fromLatin1(folder)));
                for (const QString& entry : emptied.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
                    QVERIFY(QFileInfo(emptied.filePath(entry)).isDir()
                                ? QDir(emptied.filePath(entry)).removeRecursively()
                                : emptied.remove(entry));
            }
            continue;
        }
        const OrvantaTest::HelperResult run =
            OrvantaTest::runHelper(QStringLiteral("run"), {home.path(), ending, QString::number(user)});
        QVERIFY2(run.finished, qPrintable(ending));
        const QByteArray said = run.standardOutput.trimmed();
        QVERIFY2(said.startsWith("running "), run.standardError.constData());
        seen << QString::fromLatin1(said.mid(8));
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), running);
}

// Jobs put behind others while the writer works through them (as the quit does beside the
// settings' writes): each runs after the job it names, whether that was queued, running or done.
void TestFileWrites::jobBehindOthersMeetsTheWriterAtWork()
{
    FileWriter& writer = FileWriter::instance();
    QVERIFY(writer.waitFor());
    constexpr int Jobs = 400;
    std::array<std::atomic<bool>, Jobs> done{};
    std::atomic<int> asked{0};
    std::atomic<int> early{0};
    std::atomic<int> probes{0};
    QElapsedTimer waited;
    waited.start();
    const qint64 limit = OrvantaTest::waitLimit(10000);
    for (int i = 0; i < Jobs; ++i) {
        writer.enqueue(QStringLiteral("meet-%1").arg(i), [&, i] {
            // A step behind the caller, so that both are at work at once.
            while (asked.load() < i - 2 && waited.elapsed() < limit)
                std::this_thread::yield();
            done[size_t(i)] = true;
        });
    }
    for (int i = 0; i < Jobs; ++i) {
        writer.enqueueAfter({QStringLiteral("meet-%1").arg(i)}, QStringLiteral("probe-%1").arg(i), [&, i] {
            if (!done[size_t(i)])
                ++early;
            ++probes;
        });
        ++asked;
    }
    QVERIFY(writer.waitFor(QString(), OrvantaTest::waitLimit(10000)));
    QCOMPARE(probes.load(), Jobs);
    QCOMPARE(early.load(), 0);
}

void TestFileWrites::writeTakenBackLeavesTheFile_data()
{
    QTest::addColumn<QString>("when"); // where the write is when its gate is asked to take it back
    QTest::addColumn<bool>("takenBack");
    QTest::newRow("queued behind another file") << "queued" << true;
    QTest::newRow("its own sync waits") << "syncing" << true;
    QTest::newRow("file replaced, its folder syncs") << "replaced" << false;
}

// Taken back before it replaces the file, a write leaves the file as it was, nothing beside it,
// and never says it ended; once it has replaced the file, it is no longer taken back.
void TestFileWrites::writeTakenBackLeavesTheFile()
{
    QFETCH(QString, when);
    QFETCH(bool, takenBack);
    FileWriter& writer = FileWriter::urgent();
    QVERIFY(writer.waitFor());
    const QString folder = dataPath(QStringLiteral("gates"));
    QVERIFY(QDir(folder).removeRecursively() && makePrivateFolder(folder));
    const QString path = QDir(folder).filePath(QStringLiteral("gate-file.json"));
    const QString other = QDir(folder).filePath(QStringLiteral("gate-other.json"));
    QVERIFY(replaceFile(path, "before"));
    g_gateSyncs = 0;
    setSyncHook(gateSync);
    const auto restore = qScopeGuard([&writer] {
        g_gateGo.release(64);
        writer.waitFor();
        setSyncHook(nullptr);
        g_gateGo.tryAcquire(g_gateGo.available());
    });
    if (when == "queued") {
        writer.write(other, "other");
        QTRY_COMPARE_WITH_TIMEOUT(g_gateSyncs.load(), 1, OrvantaTest::waitLimit(10000));
    }
    std::atomic_bool done{false};
    std::atomic_bool written{false};
    auto gate = std::make_shared<FileWriter::Gate>();
    writer.write(
        path, "after",
        [&](bool ok, const QString&) {
            written = ok;
            done = true;
        },
        gate);
    QTRY_COMPARE_WITH_TIMEOUT(g_gateSyncs.load(), 1, OrvantaTest::waitLimit(10000));
    if (when == "replaced") {
        g_gateGo.release();
        QTRY_COMPARE_WITH_TIMEOUT(g_gateSyncs.load(), 2, OrvantaTest::waitLimit(10000));
        QCOMPARE(readAll(path), QByteArray("after"));
    }
    QCOMPARE(gate->takeBack(), takenBack);
    QCOMPARE(gate->takenBack(), takenBack);
    QByteArray pending;
    QCOMPARE(writer.pendingContent(path, &pending), !takenBack);
    g_gateGo.release(64);
    QVERIFY(writer.waitFor(QString(), OrvantaTest::waitLimit(10000)));
    QCOMPARE(readAll(path), takenBack ? QByteArray("before") : QByteArray("after"));
    QCOMPARE(done.load(), !takenBack);
    QCOMPARE(written.load(), !takenBack);
    const QStringList expected =
        when == "queued" ? QStringList{"gate-file.json", "gate-other.json"} : QStringList{"gate-file.json"};
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    // The same without the writer: refused before the replacing, the write says so.
    QString why;
    QVERIFY(!replaceFile(path, "never", &why, [] { return false; }));
    QVERIFY2(why.contains(QLatin1String("taken back")), qPrintable(why));
    QCOMPARE(readAll(path), takenBack ? QByteArray("before") : QByteArray("after"));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

// A write that fails part-way leaves each file as it was and no stray file beside it; the
// settings stay in memory and are written once writing works again.
void TestFileWrites::failedWritesKeepEveryFile()
{
    QVERIFY(makePrivateFolder(dataPath()));
    const QString settingsPath = dataPath(QStringLiteral("limited.ini"));
    const QString poolsPath = dataPath(QStringLiteral("pools.config"));
    const QString entryPath = QDir(autostartFolder()).filePath(QStringLiteral("orvanta.desktop"));
    FileSettings settings(settingsPath);
    settings.setValue(SettingsKey::ApiToken, QStringLiteral("old-token"));
    settings.sync();
    CoinManager::instance()->savePoolConfig(poolConfig(2));
    Settings::writeAutostartEntry(true);
    Settings::instance().saveAchievements(QByteArray(64, 'a'));
    QVERIFY(FileWriter::instance().waitFor());
    ShownMessageStore shown(QStringLiteral("showed"));
    shown.add(QStringLiteral("first-message"));
    shown.save();
    QVERIFY(FileWriter::instance().waitFor());
    const QStringList achievements =
        QDir(dataPath()).entryList({QStringLiteral("*.achievements")}, QDir::Files | QDir::Hidden);
    QCOMPARE(achievements.size(), 1);
    const QStringList paths{settingsPath, poolsPath, entryPath, dataPath(achievements.first()), shown.path()};
    QList<QByteArray> before;
    for (const QString& path : paths) {
        before << readAll(path);
        QVERIFY2(before.last().size() > 16, qPrintable(path));
    }
    const QStringList dataFiles = QDir(dataPath()).entryList(QDir::Files | QDir::Hidden);

    {
        const OrvantaTest::FileSizeLimit limit(16);
        settings.setValue(SettingsKey::ApiToken, QStringLiteral("new-token"));
        settings.setValue(SettingsKey::TestData, QByteArray(4096, 'x'));
        settings.sync();
        QVERIFY(settings.writeFailed());
        CoinManager::instance()->savePoolConfig(poolConfig(50));
        Settings::writeAutostartEntry(true);
        Settings::instance().saveAchievements(QByteArray(64, 'b'));
        QVERIFY(FileWriter::instance().waitFor());
        shown.add(QStringLiteral("second-message"));
        shown.save();
        QVERIFY(FileWriter::instance().waitFor());
        for (int i = 0; i < paths.size(); ++i)
            QCOMPARE(readAll(paths.at(i)), before.at(i));
        QCOMPARE(QDir(dataPath()).entryList(QDir::Files | QDir::Hidden), dataFiles);
        QCOMPARE(QDir(autostartFolder()).entryList(QDir::Files | QDir::Hidden), QStringList{"orvanta.desktop"});
        QCOMPARE(settings.value(SettingsKey::ApiToken, QVariant()).toString(), QStringLiteral("new-token"));
    }

    settings.sync();
    QVERIFY(!settings.writeFailed());
    const QSettings file(settingsPath, QSettings::IniFormat);
    QCOMPARE(file.value(SettingsKey::ApiToken).toString(), QStringLiteral("new-token"));
    QCOMPARE(file.value(SettingsKey::TestData).toByteArray().size(), 4096);
}

// A folder where the file should be: the rename fails, so does the write, and the file
// written beside it is gone.
void TestFileWrites::failedRenameLeavesNothingBehind()
{
    QVERIFY(makePrivateFolder(dataPath()));
    const QString target = dataPath(QStringLiteral("occupied"));
    QVERIFY(QDir().mkpath(QDir(target).filePath(QStringLiteral("inner"))));
    const QStringList before = QDir(dataPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QString error;
    QVERIFY(!replaceFile(target, QByteArrayLiteral("content"), &error));
    QVERIFY2(error.startsWith(QStringLiteral("Cannot replace")), qPrintable(error));
    QVERIFY(QFileInfo(QDir(target).filePath(QStringLiteral("inner"))).isDir());
    QCOMPARE(QDir(dataPath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    QVERIFY(QDir(target).removeRecursively());
}

// A file written before files were owner-only holds the session: it is closed to others as it
// is opened, not only at the next write.
void TestFileWrites::olderFileIsOwnerOnlyOnceOpened()
{
    QVERIFY(makePrivateFolder(dataPath()));
    const QString path = dataPath(QStringLiteral("older.ini"));
    const QByteArray content = "[General]\napi-token=secret\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0604) == 0);
    FileSettings settings(path);
    QCOMPARE(mode(path), 0600);
    QCOMPARE(readAll(path), content);
    QCOMPARE(settings.value(QStringLiteral("api-token"), QVariant()).toString(), QStringLiteral("secret"));
}

// Reading needs no free space: on a full disk the settings are read, not taken for damaged.
void TestFileWrites::fullDiskStillReadsTheFile()
{
    QVERIFY(makePrivateFolder(dataPath()));
    const QString path = dataPath(QStringLiteral("full-disk.ini"));
    {
        FileSettings settings(path);
        settings.setValue(SettingsKey::ApiToken, QStringLiteral("a-session-token-longer-than-the-limit"));
    }
    const OrvantaTest::FileSizeLimit limit(16);
    FileSettings settings(path);
    QCOMPARE(settings.loadState(), FileSettings::LoadState::Loaded);
    QCOMPARE(settings.value(SettingsKey::ApiToken, QVariant()).toString(),
             QStringLiteral("a-session-token-longer-than-the-limit"));
    QVERIFY(FileSettings::keptAsideFiles(path).isEmpty());
}

// A damaged file that cannot be renamed aside (here its kept name would be too long) holds what
// the user had: it is neither written over with defaults nor replaced later.
void TestFileWrites::damagedFileThatCannotBeKeptAsideStays()
{
    const QString folder = dataPath(QStringLiteral("unmovable"));
    QVERIFY(makePrivateFolder(folder));
    const QString path = QDir(folder).filePath(QString(240, QLatin1Char('s')));
    const QByteArray damaged = "not a settings line\napi-token=session\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    {
        FileSettings settings(path);
        QCOMPARE(settings.loadState(), FileSettings::LoadState::LeftInPlace);
        QVERIFY2(settings.problem().contains(QStringLiteral("nor moved aside")), qPrintable(settings.problem()));
        settings.setValue(SettingsKey::Email, QStringLiteral("user@example.org"));
        settings.sync();
        QVERIFY(settings.writeFailed());
    }
    QCOMPARE(readAll(path), damaged);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
    QVERIFY(QDir(folder).removeRecursively());
}

void TestFileWrites::usersOwnLinksAreFollowed_data()
{
    // Below a fresh folder; "APP" is the data folder's name. The target is made as a folder, a
    // file holding "[General]\nemail=user@example.org\n", a damaged file, or not at all. The
    // link's text is the target's full path, or the way there from the link's own folder.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("made");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArrayList>("holds");
    QTest::addColumn<bool>("relative");
    // "root": the link is root's (`sudo ln -s`), the client runs as an ordinary user.
    QTest::addColumn<QString>("linkOwner");
    QTest::addColumn<QString>("dataHome");
    const auto row = [](const char* name, const char* link, const char* target, const char* made, const char* written,
                        const QByteArrayList& holds, bool relative = false, const char* linkOwner = "user",
                        const char* dataHome = "home") {
        QTest::newRow(name) << link << target << made << written << holds << relative << linkOwner << dataHome;
    };
    const QByteArrayList token{"apiToken=secret"};
    row("data home", "home", "elsewhere", "folder", "elsewhere/APP/miners.ini", token);
    row("data folder", "home/APP", "elsewhere/data", "folder", "elsewhere/data/miners.ini", token);
    row("miners.ini", "home/APP/miners.ini", "elsewhere/miners.ini", "file", "elsewhere/miners.ini",
        {"apiToken=secret", "email=user@example.org"});
    // Kept aside beside the file it leads to, which is written anew.
    row("miners.ini damaged", "home/APP/miners.ini", "elsewhere/miners.ini", "damaged file", "elsewhere/miners.ini",
        token);
    row("pools.config not there yet", "home/APP/pools.config", "elsewhere/pools.config", "none",
        "elsewhere/pools.config", {"pool.example.org"});
    row("log folder", "home/APP/log", "elsewhere/log", "folder", "elsewhere/log/orvanta.log", {"first line"});
    // What dotfile managers make: the way from the link's folder, not from the working folder.
    row("miners.ini, relative", "home/APP/miners.ini", "elsewhere/miners.ini", "file", "elsewhere/miners.ini",
        {"apiToken=secret", "email=user@example.org"}, true);
    row("data folder, relative", "home/APP", "elsewhere/data", "folder", "elsewhere/data/miners.ini", token, true);
    row("log folder, relative", "home/APP/log", "elsewhere/log", "folder", "elsewhere/log/orvanta.log", {"first line"},
        true);
    // Root may change the user's files anyway: its link protects nothing by being refused.
    row("data folder, root's link", "home/APP", "elsewhere/data", "folder", "elsewhere/data/miners.ini", token, false,
        "root");
    row("miners.ini, root's link", "home/APP/miners.ini", "elsewhere/miners.ini", "file", "elsewhere/miners.ini",
        {"apiToken=secret", "email=user@example.org"}, false, "root");
    // The data home and the folder above it not there yet, below a link: made where it leads.
    row("data home's parents not there yet", "home", "elsewhere", "folder", "elsewhere/new/deeper/APP/miners.ini",
        token, false, "user", "home/new/deeper");
}

// A link the user made to a file or folder of theirs (a bigger disk, a dotfiles folder) is read
// and written through: what the client writes lands where it leads, owner-only, and the link
// stays a link.
void TestFileWrites::usersOwnLinksAreFollowed()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, made);
    QFETCH(QString, written);
    QFETCH(QByteArrayList, holds);
    QFETCH(bool, relative);
    QFETCH(QString, linkOwner);
    QFETCH(QString, dataHome);
    const bool asUser = linkOwner == QLatin1String("root");
    if (asUser && ::geteuid() != 0)
        QSKIP("needs the superuser to make a link of root's for another user");
    const QString app = QCoreApplication::applicationName();
    QDir base(QDir(OrvantaTest::testRoot())
                  .filePath(QStringLiteral("links-") + QUuid::createUuid().toString(QUuid::WithoutBraces)));
    const auto at = [&](QString path) { return base.filePath(path.replace(QLatin1String("APP"), app)); };
    QVERIFY(QDir().mkpath(QFileInfo(at(link)).path()));
    QVERIFY(QDir().mkpath(QFileInfo(at(target)).path()));
    if (made == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(at(target)));
    } else if (made != QLatin1String("none")) {
        QFile file(at(target));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(made == QLatin1String("file") ? "[General]\nemail=user@example.org\n" : "not a settings line\n");
    }
    const QString linkText = relative ? QDir(QFileInfo(at(link)).path()).relativeFilePath(at(target)) : at(target);
    QVERIFY(::symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(at(link)).constData()) == 0);
    QStringList arguments{at(dataHome)};
    if (asUser) {
        // Everything the user's, the link root's; the helper runs as the user.
        QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("config"))));
        QVERIFY(::chmod(QFile::encodeName(OrvantaTest::testRoot()).constData(), 0711) == 0);
        QVERIFY(handOver(base.path(), OrdinaryUser));
        QVERIFY(::lchown(QFile::encodeName(at(link)).constData(), 0, 0) == 0);
        arguments << QString::number(OrdinaryUser) << base.filePath(QStringLiteral("config"));
    }

    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("umask"), arguments);
    ::chmod(QFile::encodeName(OrvantaTest::testRoot()).constData(), 0700);
    QVERIFY2(result.finished && result.exitCode == 0, result.standardError.constData());
    QVERIFY(QFileInfo(at(link)).isSymLink());
    const QByteArray content = readAll(at(written));
    for (const QByteArray& text : holds)
        QVERIFY2(content.contains(text), content.constData());
    QCOMPARE(mode(at(written)), 0600);
    const auto keptIn = [&](const QString& folder) {
        return QDir(at(folder)).entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries | QDir::System);
    };
    QVERIFY(keptIn(QStringLiteral("home/APP")).isEmpty());
    const QStringList kept = keptIn(QStringLiteral("elsewhere"));
    QCOMPARE(kept.size(), made == QLatin1String("damaged file") ? 1 : 0);
    if (!kept.isEmpty())
        QCOMPARE(readAll(QDir(at(QStringLiteral("elsewhere"))).filePath(kept.first())),
                 QByteArray("not a settings line\n"));
    QVERIFY(base.removeRecursively());
}

void TestFileWrites::linksAreNeverFollowed_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<bool>("toFolder");
    QTest::addColumn<bool>("foreignLink"); // the link is another user's; else what it points to is
    for (const char* place : {"miners.ini", "pools.config", "showed", ".miners_lock", "autostart entry",
                              "autostart folder", "data folder"}) {
        QTest::addRow("%s to another user's file", place) << QString::fromLatin1(place) << false << false;
        QTest::addRow("%s to another user's folder", place) << QString::fromLatin1(place) << true << false;
    }
    for (const char* place : {"miners.ini", "pools.config", "data folder"})
        QTest::addRow("%s, another user's link", place) << QString::fromLatin1(place) << false << true;
}

// A link where the client's own file or folder belongs that the user did not make, or that
// points at another user's file or folder: used, written and removed as the client does,
// nothing outside changes, not even a mode.
void TestFileWrites::linksAreNeverFollowed()
{
    QFETCH(QString, place);
    QFETCH(bool, toFolder);
    QFETCH(bool, foreignLink);
    if (::geteuid() != 0)
        QSKIP("needs the superuser to make another user's files");
    QVERIFY(makePrivateFolder(dataPath()));
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QDir outside(QDir(OrvantaTest::testRoot()).filePath(QStringLiteral("outside-") + tag));
    QVERIFY(QDir().mkpath(outside.filePath(QStringLiteral("folder"))));
    const QString decoyFile = outside.filePath(QStringLiteral("decoy.txt"));
    const QString decoyFolder = outside.filePath(QStringLiteral("folder"));
    const QString innerFile = QDir(decoyFolder).filePath(QStringLiteral("inner.txt"));
    for (const QString& path : {decoyFile, innerFile}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\noutside=decoy\n");
    }
    QVERIFY(::chmod(QFile::encodeName(decoyFile).constData(), 0644) == 0);
    QVERIFY(::chmod(QFile::encodeName(decoyFolder).constData(), 0755) == 0);
    if (!foreignLink) {
        for (const QString& path : {decoyFile, innerFile, decoyFolder})
            QVERIFY(::chown(QFile::encodeName(path).constData(), OtherUser, OtherUser) == 0);
    }
    const auto snapshot = [&] {
        return QStringList{QString::fromLatin1(readAll(decoyFile)), QString::number(mode(decoyFile), 8),
                           QString::fromLatin1(readAll(innerFile)), QString::number(mode(decoyFolder), 8),
                           QDir(decoyFolder).entryList(QDir::AllEntries | QDir::Hidden).join(QLatin1Char(' '))};
    };
    const QStringList before = snapshot();
    const QString target = toFolder ? decoyFolder : decoyFile;

    const QString own = dataPath(QStringLiteral("own-") + tag);
    QString link;
    std::function<void()> use;
    if (place == QLatin1String("miners.ini")) {
        QVERIFY(makePrivateFolder(own));
        link = QDir(own).filePath(SettingsFileName);
        use = [&] {
            // Not taken for a damaged file: what it holds is used, and nothing is saved.
            FileSettings settings(link);
            QCOMPARE(settings.loadState(), FileSettings::LoadState::LeftInPlace);
            // Told from the start, before any change is tried.
            QVERIFY(settings.writeFailed());
            QCOMPARE(settings.value(QStringLiteral("outside"), QVariant()).toString(),
                     toFolder ? QString() : QStringLiteral("decoy"));
            settings.setValue(SettingsKey::Email, QStringLiteral("user@example.org"));
            settings.sync();
            QVERIFY(settings.writeFailed());
            QVERIFY2(settings.problem().contains(QStringLiteral("another user")), qPrintable(settings.problem()));
            QVERIFY(QFileInfo(link).isSymLink());
            QVERIFY(FileSettings::keptAsideFiles(link).isEmpty());
        };
    } else if (place == QLatin1String("pools.config")) {
        link = dataPath(QStringLiteral("pools.config"));
        QFile::remove(link);
        use = [&] {
            CoinManager::instance()->loadPoolConfig();
            CoinManager::instance()->savePoolConfig(poolConfig(1));
            QVERIFY(QFileInfo(link).isFile() && !QFileInfo(link).isSymLink());
        };
    } else if (place == QLatin1String("showed")) {
        link = dataPath(QStringLiteral("showed-") + tag);
        use = [&] {
            ShownMessageStore shown(QStringLiteral("showed-") + tag);
            QVERIFY(!shown.contains(QStringLiteral("outside")));
            shown.add(QStringLiteral("a-message"));
            shown.save();
            QVERIFY(FileWriter::instance().waitFor());
            QVERIFY(QFileInfo(link).isFile() && !QFileInfo(link).isSymLink());
        };
    } else if (place == QLatin1String(".miners_lock")) {
        link = crashMarkerPath();
        QFile::remove(link);
        use = [&] {
            checkCrashMarker();
            QVERIFY(QFileInfo(link).isFile() && !QFileInfo(link).isSymLink());
            removeCrashMarker();
        };
    } else if (place == QLatin1String("autostart entry")) {
        QVERIFY(QDir(autostartFolder()).removeRecursively());
        QVERIFY(QDir().mkpath(autostartFolder()));
        link = QDir(autostartFolder()).filePath(QStringLiteral("orvanta.desktop"));
        use = [&] {
            QVERIFY(!Settings::isAutostartEnabled());
            QVERIFY(Settings::writeAutostartEntry(true));
            QVERIFY(Settings::isAutostartEnabled());
            QVERIFY(Settings::writeAutostartEntry(false));
            QVERIFY(!QFileInfo(link).exists() && !QFileInfo(link).isSymLink());
        };
    } else if (place == QLatin1String("autostart folder")) {
        QVERIFY(QDir(autostartFolder()).removeRecursively());
        link = autostartFolder();
        use = [&] {
            QVERIFY(!Settings::writeAutostartEntry(true));
            QVERIFY(!Settings::isAutostartEnabled());
        };
    } else {
        link = own;
        use = [&] {
            QVERIFY(!makePrivateFolder(own, true));
            FileSettings settings(QDir(own).filePath(SettingsFileName));
            settings.setValue(SettingsKey::Email, QStringLiteral("user@example.org"));
            settings.sync();
            QVERIFY(settings.writeFailed());
        };
    }
    QVERIFY(QFile::link(target, link));
    if (foreignLink)
        QVERIFY(::lchown(QFile::encodeName(link).constData(), OtherUser, OtherUser) == 0);
    use();
    QCOMPARE(snapshot(), before);

    if (QFileInfo(link).isSymLink())
        QVERIFY(QFile::remove(link));
    QDir(own).removeRecursively();
    QFile::remove(link);
}

void TestFileWrites::createdOwnerOnlyUnderAnyUmask()
{
    QVERIFY(QDir(dataPath()).removeRecursively());
    QVERIFY(QDir(autostartFolder()).removeRecursively());
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("umask"));
    QVERIFY2(result.finished && result.exitCode == 0, result.standardError.constData());

    const QString log = QDir(dataPath()).filePath(QStringLiteral("log"));
    const QList<QPair<QString, int>> expected{
        {dataPath(), 0700},
        {log, 0700},
        {QDir(log).filePath(QStringLiteral("orvanta.log")), 0600},
        {dataPath(SettingsFileName), 0600},
        {dataPath(QStringLiteral("pools.config")), 0600},
        {crashMarkerPath(), 0600},
        {autostartFolder(), 0700},
        {QDir(autostartFolder()).filePath(QStringLiteral("orvanta.desktop")), 0600},
    };
    for (const auto& entry : expected)
        QVERIFY2(mode(entry.first) == entry.second,
                 qPrintable(QStringLiteral("%1: %2").arg(entry.first).arg(mode(entry.first), 0, 8)));
}

namespace {
int refusedModeError = 0;
int refuseMode(int, unsigned)
{
    errno = refusedModeError;
    return -1;
}
} // namespace

void TestFileWrites::modesRefusedByTheFileSystem_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("written");
    QTest::addColumn<int>("writers"); // threads writing at once, each in folders of its own
    QTest::newRow("FAT refuses (EPERM)") << EPERM << true << 1;
    QTest::newRow("no chmod at all (ENOSYS)") << ENOSYS << true << 1;
    QTest::newRow("not supported") << EOPNOTSUPP << true << 1;
    QTest::newRow("a real failure (EIO)") << EIO << false << 1;
    // The settings' lane and the urgent lane write at the same time: each folder is named.
    QTest::newRow("FAT refuses two writers at once") << EPERM << true << 2;
}

// A file system that keeps no modes gets the client's folder and files as its mount gives them,
// and the folder is named once; any other failure of the mode change still refuses the write.
void TestFileWrites::modesRefusedByTheFileSystem()
{
    QFETCH(int, error);
    QFETCH(bool, written);
    QFETCH(int, writers);
    // Each writer in a few folders in turn, so that the writers' notes meet whatever the order
    // their threads run in.
    const int each = writers > 1 ? 4 : 1;
    QStringList folders;
    for (int i = 0; i < writers * each; ++i) {
        folders << dataPath(QStringLiteral("modes-%1-of-%2-%3").arg(error).arg(writers).arg(i));
        QVERIFY(QDir().mkpath(folders.last()));
        QVERIFY(::chmod(QFile::encodeName(folders.last()).constData(), 0755) == 0);
    }
    takeFoldersNotKeptPrivate();
    refusedModeError = error;
    setModeHook(&refuseMode);
    auto restore = qScopeGuard([] { setModeHook(nullptr); });

    struct Outcome
    {
        bool folderMade = false;
        QString folderError;
        bool fileWritten = false;
        QString fileError;
    };
    std::vector<Outcome> outcomes(static_cast<size_t>(folders.size()));
    std::promise<void> go;
    const std::shared_future<void> started = go.get_future().share();
    const auto write = [&folders, &outcomes, started, writers](int writer) {
        started.wait();
        for (int i = writer; i < folders.size(); i += writers) {
            Outcome& outcome = outcomes[size_t(i)];
            outcome.folderMade = makePrivateFolder(folders.at(i), true, &outcome.folderError);
            outcome.fileWritten =
                replaceFile(QDir(folders.at(i)).filePath(QStringLiteral("record.json")), "kept", &outcome.fileError);
        }
    };
    std::vector<std::thread> others;
    for (int i = 1; i < writers; ++i)
        others.emplace_back(write, i);
    go.set_value();
    write(0);
    for (std::thread& other : others)
        other.join();

    QStringList named;
    for (int i = 0; i < folders.size(); ++i) {
        const Outcome& outcome = outcomes[size_t(i)];
        QCOMPARE(outcome.folderMade, written);
        QCOMPARE(outcome.fileWritten, written);
        QCOMPARE(QFile::exists(QDir(folders.at(i)).filePath(QStringLiteral("record.json"))), written);
        QVERIFY(outcome.fileError.isEmpty() == written);
        QVERIFY(outcome.folderError.isEmpty() == written);
        if (written)
            named << QDir::cleanPath(folders.at(i));
    }
    // Named once, however many of its files are written.
    QStringList told = takeFoldersNotKeptPrivate();
    told.sort();
    named.sort();
    QCOMPARE(told, named);
    QVERIFY(replaceFile(QDir(folders.first()).filePath(QStringLiteral("record.json")), "again") == written);
    QCOMPARE(takeFoldersNotKeptPrivate(), QStringList());
}

void TestFileWrites::savedWhereNoThreadCanBeMade()
{
    QVERIFY(makePrivateFolder(dataPath()));
    const QString path = dataPath(QStringLiteral("no-threads.ini"));
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("no threads"), {path});
    QVERIFY2(result.finished && result.exitCode == 0,
             qPrintable(QStringLiteral("exit code %1: %2").arg(result.exitCode).arg(result.standardError.constData())));
    QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("saved")).toString(),
             QStringLiteral("with a thread"));
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestFileWrites, runHelperRole)
#include "TestFileWrites.moc"
