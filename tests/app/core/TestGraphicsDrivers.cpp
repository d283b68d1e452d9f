#include "core/GraphicsDrivers.h"

#include "TestEnvironment.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <gpu/GpuDevices.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <vector>

extern char** environ;

using namespace Orvanta;

// The drivers' checks as the client runs them: each in a child, settled off the window's thread,
// a crash remembered with the driver's files and left out until they change.
class TestGraphicsDrivers : public QObject
{
    Q_OBJECT

private slots:
    // First: the C library would give a new thread the stack of one that ended before.
    void checkWithoutThreadIsSaid();
    void crashIsRememberedUntilTheDriverChanges();
    void driverFilesTellAChange_data();
    void driverFilesTellAChange();
    void nextStartAfterEachEnd_data();
    void nextStartAfterEachEnd();
    void repeatedHangsAreLeftOutUntilTriedAgain();
    void listingChildEndsWithTheClient();

private:
    // A child that lists one CUDA card, crashes for OpenCL when `crash`, and leaves a mark of each
    // run in `runs`.
    static QStringList child(const QString& runs, bool crash);
    // The same, running `openclFault` (shell) before it lists OpenCL's card.
    static QStringList child(const QString& runs, const QString& openclFault);
    static void checkOnce(const QStringList& command,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(OrvantaTest::waitLimit(30000)));
    // How often the child ran for `word` ("cuda", "opencl").
    static int ranFor(const QString& runs, const char* word);
    // Empty vendors folder of this test for the loader: the OpenCL driver's files do not change.
    void useVendors(const QString& name);

    QTemporaryDir m_dir;
};

QStringList TestGraphicsDrivers::child(const QString& runs, bool crash)
{
    return child(runs, crash ? QStringLiteral("kill -SEGV $$") : QString());
}

QStringList TestGraphicsDrivers::child(const QString& runs, const QString& openclFault)
{
    const QString script = QStringLiteral("echo \"$1\" >> '%1'\n"
                                          "if [ \"$1\" = opencl ]; then\n%2\nfi\n"
                                          "printf 'orvanta-devices 1\\n' >&3; "
                                          "[ \"$1\" = cuda ] && printf 'cuda\\tCard Nine\\t0\\t9\\n' >&3; "
                                          "printf 'opencl\\tPitcairn\\tAMD\\t7\\t0\\t0\\n' >&3; "
                                          "printf 'end\\n' >&3")
                               .arg(runs, openclFault.isEmpty() ? QStringLiteral(":") : openclFault);
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh")};
}

void TestGraphicsDrivers::checkOnce(const QStringList& command, std::chrono::milliseconds limit)
{
    GraphicsDrivers& drivers = GraphicsDrivers::instance();
    drivers.resetForTests();
    drivers.requireChecks();
    QSignalSpy settled(&drivers, &GraphicsDrivers::settledSignal);
    // The window's side never waits: the start returns at once and the checks settle later. One
    // driver's list may come before the other's has settled, so only the end is checked.
    drivers.start(command, limit);
    QVERIFY(settled.count() == 1 || settled.wait(OrvantaTest::waitLimit(30000)));
}

int TestGraphicsDrivers::ranFor(const QString& runs, const char* word)
{
    QFile file(runs);
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n').count(word) : 0;
}

void TestGraphicsDrivers::useVendors(const QString& name)
{
    const QString vendors = m_dir.filePath(name);
    QVERIFY(QDir().mkpath(vendors));
    qputenv("OCL_ICD_VENDORS", vendors.toLocal8Bit());
    Settings::instance().remove(SettingsKey::DriverFailurePrefix + QStringLiteral("opencl"));
}

void TestGraphicsDrivers::nextStartAfterEachEnd_data()
{
    QTest::addColumn<QString>("fault"); // what the OpenCL child does before it lists
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("firstSays"); // empty: listed
    QTest::addColumn<bool>("leftOut"); // at the next start, where it would list
    QTest::newRow("segmentation fault") << "kill -SEGV $$" << 30000 << "crashed" << true;
    QTest::newRow("bus error") << "kill -BUS $$" << 30000 << "crashed" << true;
    QTest::newRow("illegal instruction") << "kill -ILL $$" << 30000 << "crashed" << true;
    QTest::newRow("abort") << "kill -ABRT $$" << 30000 << "crashed" << true;
    QTest::newRow("floating-point exception") << "kill -FPE $$" << 30000 << "crashed" << true;
    QTest::newRow("killed from outside") << "kill -KILL $$" << 30000 << "was ended from outside" << false;
    QTest::newRow("ended by a log-out") << "kill -HUP $$" << 30000 << "was ended from outside" << false;
    QTest::newRow("past its bound") << "exec sleep 600" << 500 << "did not answer" << false;
    QTest::newRow("past its bound, a helper lives on")
        << "sleep 600 &\nexec sleep 600" << 500 << "did not answer" << false;
    QTest::newRow("a short-lived helper") << "sleep 1 &" << 30000 << "" << false;
    QTest::newRow("a long-lived helper") << "sleep 600 &" << 30000 << "" << false;
}

// What the OpenCL driver did at one start decides the next: a crash of its own keeps it out, and
// Try again brings it back once it lists; anything else is tried again.
void TestGraphicsDrivers::nextStartAfterEachEnd()
{
    QFETCH(QString, fault);
    QFETCH(int, limitMs);
    QFETCH(QString, firstSays);
    QFETCH(bool, leftOut);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runs = dir.filePath(QStringLiteral("runs"));
    useVendors(QStringLiteral("vendors-next-start"));
    GraphicsDrivers& drivers = GraphicsDrivers::instance();

    checkOnce(child(runs, fault), std::chrono::milliseconds(OrvantaTest::waitLimit(limitMs)));
    if (firstSays.isEmpty()) {
        QCOMPARE(drivers.problem(), QString());
        QVERIFY(!drivers.canRetry());
    } else {
        QVERIFY2(drivers.problem().startsWith(QStringLiteral("The OpenCL graphics driver")),
                 qPrintable(drivers.problem()));
        QVERIFY2(drivers.problem().contains(firstSays), qPrintable(drivers.problem()));
        QVERIFY(drivers.canRetry());
    }

    checkOnce(child(runs, QString()));
    QCOMPARE(ranFor(runs, "opencl"), leftOut ? 1 : 2);
    QCOMPARE(getGpuDeviceList().size(), size_t(leftOut ? 1 : 2));
    if (!leftOut) {
        QCOMPARE(drivers.problem(), QString());
        QVERIFY(!Settings::instance().value(SettingsKey::DriverFailurePrefix + QStringLiteral("opencl")).isValid());
        return;
    }
    QVERIFY2(drivers.problem().contains(QStringLiteral("OpenCL graphics driver is left out: it crashed")),
             qPrintable(drivers.problem()));
    // The advice names what brings it back, and a reinstall of the same files is not it.
    QVERIFY2(drivers.problem().contains(QStringLiteral("a reinstall of the same version does not")),
             qPrintable(drivers.problem()));

    QSignalSpy settled(&drivers, &GraphicsDrivers::settledSignal);
    drivers.retry();
    QVERIFY2(drivers.problem().contains(QStringLiteral("trying the OpenCL graphics driver again")),
             qPrintable(drivers.problem()));
    QVERIFY(!drivers.canRetry());
    QVERIFY(settled.wait(OrvantaTest::waitLimit(30000)));
    QCOMPARE(ranFor(runs, "opencl"), 2);
    QCOMPARE(drivers.problem(), QString());
    QCOMPARE(getGpuDeviceList().size(), size_t(2));
    QVERIFY(!Settings::instance().value(SettingsKey::DriverFailurePrefix + QStringLiteral("opencl")).isValid());
    drivers.resetForTests();
}

// Hangs and outside kills are tried again at each start until they repeat; then the driver is left
// out, said so, until the user tries it again.
void TestGraphicsDrivers::repeatedHangsAreLeftOutUntilTriedAgain()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runs = dir.filePath(QStringLiteral("runs"));
    useVendors(QStringLiteral("vendors-repeated"));
    GraphicsDrivers& drivers = GraphicsDrivers::instance();
    const std::chrono::milliseconds shortLimit(OrvantaTest::waitLimit(500));
    const QStringList faults = {QStringLiteral("exec sleep 600"), QStringLiteral("kill -KILL $$"),
                                QStringLiteral("exec sleep 600")};
    for (int start = 0; start < faults.size(); ++start) {
        checkOnce(child(runs, faults[start]), shortLimit);
        QCOMPARE(ranFor(runs, "opencl"), start + 1);
        const bool last = start + 1 == GraphicsDrivers::RepeatedFailures;
        QVERIFY2(drivers.problem().contains(last ? QStringLiteral("at 3 starts in a row")
                                                 : QStringLiteral("tries the driver again at the next start")),
                 qPrintable(drivers.problem()));
    }

    checkOnce(child(runs, QString()));
    QCOMPARE(ranFor(runs, "opencl"), 3);
    QVERIFY2(drivers.problem().contains(
                 QStringLiteral("OpenCL graphics driver is left out: it did not answer or was ended at 3 starts")),
             qPrintable(drivers.problem()));
    QCOMPARE(getGpuDeviceList().size(), size_t(1));

    QSignalSpy settled(&drivers, &GraphicsDrivers::settledSignal);
    QVERIFY(drivers.canRetry());
    drivers.retry();
    QVERIFY(settled.wait(OrvantaTest::waitLimit(30000)));
    QCOMPARE(ranFor(runs, "opencl"), 4);
    QCOMPARE(drivers.problem(), QString());
    QCOMPARE(getGpuDeviceList().size(), size_t(2));
    drivers.resetForTests();
}

// A listing child stuck in its driver ends with the client that started it, even one killed.
void TestGraphicsDrivers::listingChildEndsWithTheClient()
{
    QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray option(GraphicsDrivers::listingOption());
    QByteArray word("opencl");
    char* argv[] = {self.data(), option.data(), word.data(), nullptr};
    QByteArray vendors = "OCL_ICD_VENDORS=" ORVANTA_FAKE_DRIVERS "/NeverReturns";
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "OCL_ICD_VENDORS=", 16) != 0)
            environment.push_back(*entry);
    environment.push_back(vendors.data());
    environment.push_back(nullptr);
    int report[2];
    QCOMPARE(::pipe2(report, O_CLOEXEC), 0);
    const pid_t client = ::fork();
    QVERIFY(client >= 0);
    if (client == 0) {
        const pid_t listing = ::fork();
        if (listing == 0) {
            ::execve(argv[0], argv, environment.data());
            ::_exit(127);
        }
        (void)!::write(report[1], &listing, sizeof listing);
        for (;;)
            ::pause();
    }
    ::close(report[1]);
    pid_t listing = 0;
    QCOMPARE(::read(report[0], &listing, sizeof listing), ssize_t(sizeof listing));
    ::close(report[0]);
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, listing, 0));
    QVERIFY(handle >= 0);
    // In the driver: its library is mapped once the listing began.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(listing));
    QDeadlineTimer inDriver(OrvantaTest::waitLimit(20000));
    bool mapped = false;
    while (!mapped && !inDriver.hasExpired()) {
        mapped = maps.open(QIODevice::ReadOnly) && maps.readAll().contains("FakeOpenCLDriverNeverReturns");
        maps.close();
        if (!mapped)
            QTest::qWait(10);
    }
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    pollfd watched{handle, POLLIN, 0};
    const bool ended = ::poll(&watched, 1, OrvantaTest::waitLimit(10000)) == 1;
    ::close(handle);
    if (!ended)
        ::kill(listing, SIGKILL);
    QVERIFY2(mapped, "the listing child never reached its driver");
    QVERIFY2(ended, "the listing child outlived its client");
}

void TestGraphicsDrivers::crashIsRememberedUntilTheDriverChanges()
{
    QVERIFY(m_dir.isValid());
    const QString runs = m_dir.filePath(QStringLiteral("runs"));
    const QString vendors = m_dir.filePath(QStringLiteral("vendors"));
    QVERIFY(QDir().mkpath(vendors));
    qputenv("OCL_ICD_VENDORS", vendors.toLocal8Bit());
    const QString remembered = SettingsKey::DriverFailurePrefix + QStringLiteral("opencl");
    auto ranFor = [&runs](const char* word) {
        QFile file(runs);
        return file.open(QIODevice::ReadOnly) ? file.readAll().split('\n').count(word) : 0;
    };

    // A crash: the driver named, its devices left out, the failure kept with the driver's files.
    checkOnce(child(runs, true));
    GraphicsDrivers& drivers = GraphicsDrivers::instance();
    QVERIFY2(drivers.problem().contains(QStringLiteral("OpenCL graphics driver crashed")),
             qPrintable(drivers.problem()));
    QVERIFY(drivers.problem().contains(QStringLiteral("signal 11")));
    QVERIFY(!drivers.problem().contains(QStringLiteral("CUDA")));
    std::vector<GpuDeviceInfo> shown = getGpuDeviceList();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(QString::fromStdString(shown[0].name), QStringLiteral("(CUDA) Card Nine"));
    const QStringList kept = Settings::instance().value(remembered).toStringList();
    QCOMPARE(kept.size(), 3);
    QCOMPARE(kept[0], GraphicsDrivers::fingerprint(DriverCheck::Driver::OpenCL));
    QVERIFY(!Settings::instance().value(SettingsKey::DriverFailurePrefix + QStringLiteral("cuda")).isValid());

    // The next start leaves it out without asking it, and says so.
    checkOnce(child(runs, false));
    QCOMPARE(ranFor("opencl"), 1);
    QCOMPARE(ranFor("cuda"), 2);
    QVERIFY2(drivers.problem().contains(QStringLiteral("OpenCL graphics driver is left out: it crashed")),
             qPrintable(drivers.problem()));
    QCOMPARE(getGpuDeviceList().size(), size_t(1));

    // A driver installed anew is asked again; once it lists, the failure is forgotten.
    QFile icd(QDir(vendors).filePath(QStringLiteral("new.icd")));
    QVERIFY(icd.open(QIODevice::WriteOnly));
    icd.write("libNewDriver.so\n");
    icd.close();
    checkOnce(child(runs, false));
    QCOMPARE(ranFor("opencl"), 2);
    QCOMPARE(drivers.problem(), QString());
    shown = getGpuDeviceList();
    QCOMPARE(shown.size(), size_t(2));
    QCOMPARE(QString::fromStdString(shown[1].name), QStringLiteral("(OpenCL) AMD Pitcairn"));
    QVERIFY(!Settings::instance().value(remembered).isValid());
    drivers.resetForTests();
}

void TestGraphicsDrivers::driverFilesTellAChange_data()
{
    QTest::addColumn<QByteArray>("library"); // what the driver's library holds at the crash; "-": none
    QTest::addColumn<QByteArray>("later"); // and at the next start
    QTest::addColumn<bool>("askedAgain");
    QTest::newRow("nothing changed") << QByteArray("version 1") << QByteArray("version 1") << false;
    QTest::newRow("library updated") << QByteArray("version 1") << QByteArray("version 22") << true;
    QTest::newRow("library installed") << QByteArray("-") << QByteArray("version 1") << true;
    QTest::newRow("library removed") << QByteArray("version 1") << QByteArray("-") << true;
}

// The vendors file names the driver's library; a crash is kept until that library changes too.
void TestGraphicsDrivers::driverFilesTellAChange()
{
    QFETCH(QByteArray, library);
    QFETCH(QByteArray, later);
    QFETCH(bool, askedAgain);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runs = dir.filePath(QStringLiteral("runs"));
    const QString vendors = dir.filePath(QStringLiteral("vendors"));
    const QString libraryPath = dir.filePath(QStringLiteral("libVendorDriver.so"));
    QVERIFY(QDir().mkpath(vendors));
    qputenv("OCL_ICD_VENDORS", vendors.toLocal8Bit());
    QFile icd(QDir(vendors).filePath(QStringLiteral("vendor.icd")));
    QVERIFY(icd.open(QIODevice::WriteOnly));
    icd.write(libraryPath.toLocal8Bit() + '\n');
    icd.close();
    const auto install = [&libraryPath](const QByteArray& content) {
        QFile::remove(libraryPath);
        QFile file(libraryPath);
        return content == "-" || (file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
    };
    Settings::instance().remove(SettingsKey::DriverFailurePrefix + QStringLiteral("opencl"));

    QVERIFY(install(library));
    checkOnce(child(runs, true));
    if (later != library)
        QVERIFY(install(later));
    checkOnce(child(runs, false));
    QFile file(runs);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll().split('\n').count("opencl"), askedAgain ? 2 : 1);
    QCOMPARE(GraphicsDrivers::instance().problem().isEmpty(), askedAgain);
    GraphicsDrivers::instance().resetForTests();
}

// With no room for a check's thread, the check fails at once and the window is told which.
void TestGraphicsDrivers::checkWithoutThreadIsSaid()
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    QSKIP("a sanitizer's own mappings need the room this takes away");
#endif
    GraphicsDrivers& drivers = GraphicsDrivers::instance();
    drivers.resetForTests();
    drivers.requireChecks();
    QSignalSpy settled(&drivers, &GraphicsDrivers::settledSignal);
    QFile statm(QStringLiteral("/proc/self/statm"));
    QVERIFY(statm.open(QIODevice::ReadOnly));
    const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
    QVERIFY(pages > 0);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_AS, &saved), 0);
    // Room for small allocations, none for a thread's stack.
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + 4 * 1024 * 1024);
    QCOMPARE(::setrlimit(RLIMIT_AS, &tight), 0);
    drivers.start(child(m_dir.filePath(QStringLiteral("no-thread-runs")), false), std::chrono::milliseconds(1000));
    QCOMPARE(::setrlimit(RLIMIT_AS, &saved), 0);

    QCOMPARE(settled.count(), 1);
    for (const char* name : {"CUDA", "OpenCL"})
        QVERIFY2(drivers.problem().contains(QStringLiteral("The %1 graphics driver could not list the graphics cards "
                                                           "(no thread for the check")
                                                .arg(QLatin1String(name))),
                 qPrintable(drivers.problem()));
    QVERIFY(getGpuDeviceList().empty());
    drivers.resetForTests();
}

int main(int argc, char** argv)
{
    // The client's listing child, as the parent-death case runs it.
    int listed = 0;
    if (GraphicsDrivers::runListingChild(argc, argv, &listed))
        return listed;
    QCoreApplication app(argc, argv);
    TestGraphicsDrivers test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "TestGraphicsDrivers.moc"
