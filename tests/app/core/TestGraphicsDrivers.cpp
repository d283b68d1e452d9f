#include "core/GraphicsDrivers.h"

#include "TestEnvironment.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <gpu/GpuDevices.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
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
    void listingChildRunsForItsClient_data();
    void listingChildRunsForItsClient();
    void onlyStartsCountTowardLeavingOut_data();
    void onlyStartsCountTowardLeavingOut();

private:
    // A child that lists one CUDA card, crashes for OpenCL when `crash`, and leaves a mark of each
    // run in `runs`.
    static QStringList child(const QString& runs, bool crash);
    // The same, running `openclFault` (shell) before it lists OpenCL's card, and `openclAfter` once
    // the list is written.
    static QStringList child(const QString& runs, const QString& openclFault);
    static QStringList child(const QString& runs, const QString& openclFault, const QString& openclAfter);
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
    return child(runs, openclFault, QString());
}

QStringList TestGraphicsDrivers::child(const QString& runs, const QString& openclFault, const QString& openclAfter)
{
    // The client passes its own number before the driver's word, which comes last.
    const QString script = QStringLiteral("for word; do :; done\n"
                                          "[ \"$1\" = %4 ] || exit 9\n"
                                          "echo \"$word\" >> '%1'\n"
                                          "if [ \"$word\" = opencl ]; then\n%2\nfi\n"
                                          "printf 'orvanta-devices 1\\n' >&3; "
                                          "[ \"$word\" = cuda ] && printf 'cuda\\tCard Nine\\t0\\t9\\n' >&3; "
                                          "printf 'opencl\\tPitcairn\\tAMD\\t7\\t0\\t0\\n' >&3; "
                                          "printf 'end\\n' >&3\n"
                                          "if [ \"$word\" = opencl ]; then\n%3\nfi\n")
                               .arg(runs, openclFault.isEmpty() ? QStringLiteral(":") : openclFault,
                                    openclAfter.isEmpty() ? QStringLiteral(":") : openclAfter)
                               .arg(QCoreApplication::applicationPid());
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
    QTest::addColumn<QString>("after"); // what the OpenCL child does once its list is written
    QTest::newRow("segmentation fault") << "kill -SEGV $$" << 30000 << "crashed" << true << QString();
    QTest::newRow("bus error") << "kill -BUS $$" << 30000 << "crashed" << true << QString();
    QTest::newRow("illegal instruction") << "kill -ILL $$" << 30000 << "crashed" << true << QString();
    QTest::newRow("abort") << "kill -ABRT $$" << 30000 << "crashed" << true << QString();
    QTest::newRow("floating-point exception") << "kill -FPE $$" << 30000 << "crashed" << true << QString();
    QTest::newRow("killed from outside") << "kill -KILL $$" << 30000 << "was ended from outside" << false << QString();
    QTest::newRow("ended by a log-out") << "kill -HUP $$" << 30000 << "was ended from outside" << false << QString();
    QTest::newRow("past its bound") << "exec sleep 600" << 500 << "did not answer" << false << QString();
    QTest::newRow("past its bound, a helper lives on")
        << "sleep 600 &\nexec sleep 600" << 500 << "did not answer" << false << QString();
    QTest::newRow("a short-lived helper") << "sleep 1 &" << 30000 << "" << false << QString();
    QTest::newRow("a long-lived helper") << "sleep 600 &" << 30000 << "" << false << QString();
    // A list read whole is the driver's list, whatever its process does as it ends.
    QTest::newRow("listed, then a segmentation fault") << ":" << 30000 << "" << false << "kill -SEGV $$";
    QTest::newRow("listed, then an abort") << ":" << 30000 << "" << false << "kill -ABRT $$";
    QTest::newRow("listed, then a hang") << ":" << 30000 << "" << false << "exec sleep 600";
    QTest::newRow("listed, then killed") << ":" << 30000 << "" << false << "kill -KILL $$";
}

// What the OpenCL driver did at one start decides the next: a crash of its own keeps it out, and
// Try again brings it back once it lists; anything else is tried again.
void TestGraphicsDrivers::nextStartAfterEachEnd()
{
    QFETCH(QString, fault);
    QFETCH(int, limitMs);
    QFETCH(QString, firstSays);
    QFETCH(bool, leftOut);
    QFETCH(QString, after);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString runs = dir.filePath(QStringLiteral("runs"));
    useVendors(QStringLiteral("vendors-next-start"));
    GraphicsDrivers& drivers = GraphicsDrivers::instance();

    checkOnce(child(runs, fault, after), std::chrono::milliseconds(OrvantaTest::waitLimit(limitMs)));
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

void TestGraphicsDrivers::listingChildRunsForItsClient_data()
{
    QTest::addColumn<bool>("clientIsOne"); // else the client is process 2, a child of process 1
    QTest::addColumn<QString>("passed"); // the number given to the child: "client", "other", "none"
    QTest::addColumn<int>("status");
    QTest::newRow("client is process 1") << true << "client" << 0;
    QTest::newRow("client's parent is process 1") << false << "client" << 0;
    QTest::newRow("client is process 1, no number given") << true << "none" << 0;
    QTest::newRow("client's parent is process 1, no number given") << false << "none" << 0;
    // The client that started it has ended: the child was left to another parent.
    QTest::newRow("another process's number") << false << "other" << 3;
    QTest::newRow("another process's number, client is process 1") << true << "other" << 3;
}

// The listing child knows the client by the number it was given, whatever that number is: a client
// run as process 1 (a container without an init process) lists its drivers.
void TestGraphicsDrivers::listingChildRunsForItsClient()
{
    QFETCH(bool, clientIsOne);
    QFETCH(QString, passed);
    QFETCH(int, status);
    QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    QByteArray option(GraphicsDrivers::listingOption());
    QByteArray word("cuda");
    // In a process namespace of its own the first process is 1 and the next 2.
    QByteArray number = passed == QLatin1String("client") ? QByteArray(clientIsOne ? "1" : "2") : QByteArray("4242");
    std::vector<char*> argv = {self.data(), option.data()};
    if (passed != QLatin1String("none"))
        argv.push_back(number.data());
    argv.push_back(word.data());
    argv.push_back(nullptr);
    int report[2];
    QCOMPARE(::pipe2(report, O_CLOEXEC), 0);
    const pid_t outer = ::fork();
    QVERIFY(outer >= 0);
    if (outer == 0) {
        ::close(report[0]);
        if (::unshare(CLONE_NEWPID) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) {
            const int none = -1;
            (void)!::write(report[1], &none, sizeof none);
            ::_exit(0);
        }
        const pid_t first = ::fork();
        if (first == 0) {
            // Process 1 stays as the client's parent, or is the client itself.
            if (!clientIsOne && ::fork() != 0) {
                while (::wait(nullptr) > 0) { }
                ::_exit(0);
            }
            int list[2];
            if (::pipe(list) != 0)
                ::_exit(1);
            const pid_t listing = ::fork();
            if (listing == 0) {
                ::dup2(list[1], 3);
                ::execve(argv[0], argv.data(), environ);
                ::_exit(127);
            }
            ::close(list[1]);
            char text[256];
            ssize_t got = 0;
            size_t length = 0;
            while (length < sizeof text && (got = ::read(list[0], text + length, sizeof text - length)) > 0)
                length += size_t(got);
            int ended = 0;
            ::waitpid(listing, &ended, 0);
            const int code = WIFEXITED(ended) ? WEXITSTATUS(ended) : 128 + WTERMSIG(ended);
            (void)!::write(report[1], &code, sizeof code);
            (void)!::write(report[1], text, length);
            ::_exit(0);
        }
        ::waitpid(first, nullptr, 0);
        ::_exit(0);
    }
    ::close(report[1]);
    QByteArray said;
    pollfd watched{report[0], POLLIN, 0};
    char buffer[256];
    ssize_t got = 1;
    while (got > 0 && ::poll(&watched, 1, OrvantaTest::waitLimit(30000)) == 1
           && (got = ::read(report[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, int(got));
    ::close(report[0]);
    ::waitpid(outer, nullptr, 0);
    QVERIFY2(said.size() >= int(sizeof(int)), "the client in its own process namespace did not report");
    int code = 0;
    std::memcpy(&code, said.constData(), sizeof code);
    if (code == -1)
        QSKIP("no process namespace can be made here");
    QCOMPARE(code, status);
    if (status == 0)
        QCOMPARE(said.mid(int(sizeof code)), QByteArray("orvanta-devices 1\nend\n"));
}

void TestGraphicsDrivers::onlyStartsCountTowardLeavingOut_data()
{
    QTest::addColumn<QStringList>("steps"); // "start" or "press" with what the OpenCL child does
    QTest::addColumn<QStringList>("says"); // a part of what the window says after each step; "": nothing
    QTest::addColumn<QString>("kept"); // what is remembered at the end: what it did and its count
    QTest::addColumn<int>("runs"); // how often the OpenCL child ran
    const QString next = QStringLiteral("The OpenCL graphics driver did not answer while listing the graphics cards "
                                        "(no answer within N s): Orvanta tries the driver again at the next start.");
    const QString pressedNext = QStringLiteral("Tried again, the OpenCL graphics driver did not answer while listing "
                                               "the graphics cards (no answer within N s): Orvanta tries the driver "
                                               "again at the next start.");
    QTest::newRow("a slow start, two slow presses, a quick start")
        << QStringList{"start hang", "press hang", "press hang", "start list"}
        << QStringList{next, pressedNext, pressedNext, ""} << "" << 4;
    QTest::newRow("a slow start, a killed one, a slow press, a slow start")
        << QStringList{"start hang", "start kill", "press hang", "start hang"}
        << QStringList{next, "was ended from outside (ended by signal 9", pressedNext,
                       "(no answer within N s), at 3 starts in a row, and is left out"}
        << "hung 3" << 4;
    QTest::newRow("three slow starts, a slow press, a start")
        << QStringList{"start hang", "start hang", "start hang", "press hang", "start list"}
        << QStringList{next, next, "at 3 starts in a row",
                       "Tried again, the OpenCL graphics driver did not answer while listing the graphics cards (no "
                       "answer within N s). It did not answer or was ended at 3 starts in a row before",
                       "is left out: it did not answer or was ended at 3 starts in a row"}
        << "hung 3" << 4;
    QTest::newRow("a slow start, a press that crashes, a start")
        << QStringList{"start hang", "press crash", "start list"}
        << QStringList{next, "Tried again, the OpenCL graphics driver crashed while listing the graphics cards",
                       "is left out: it crashed"}
        << "crashed" << 2;
    QTest::newRow("a slow start, a press that lists, a slow start")
        << QStringList{"start hang", "press list", "start hang"} << QStringList{next, "", next} << "hung 1" << 3;
}

// A press of Try again is a try of its own: it neither counts toward leaving a slow or killed driver
// out nor keeps the next start from trying it, and the window says it was tried again.
void TestGraphicsDrivers::onlyStartsCountTowardLeavingOut()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, says);
    QFETCH(QString, kept);
    QFETCH(int, runs);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ran = dir.filePath(QStringLiteral("runs"));
    const QString asked = dir.filePath(QStringLiteral("asked"));
    useVendors(QStringLiteral("vendors-presses"));
    GraphicsDrivers& drivers = GraphicsDrivers::instance();
    const QStringList command = child(ran,
                                      QStringLiteral("case $(cat '%1') in\n"
                                                     "hang) exec sleep 600;;\n"
                                                     "kill) kill -KILL $$;;\n"
                                                     "crash) kill -SEGV $$;;\n"
                                                     "esac")
                                          .arg(asked));
    // A slow step's limit, said in whole seconds ("N s" in the texts).
    const std::chrono::milliseconds slow(OrvantaTest::waitLimit(1000));
    const QString seconds = QString::number((slow.count() + 999) / 1000) + QStringLiteral(" s");
    for (int i = 0; i < steps.size(); ++i) {
        const QStringList step = steps[i].split(QLatin1Char(' '));
        QFile file(asked);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(step[1].toLatin1());
        file.close();
        if (step[0] == QLatin1String("start")) {
            checkOnce(command, slow);
        } else {
            QVERIFY2(drivers.canRetry(), qPrintable(steps[i]));
            QSignalSpy settled(&drivers, &GraphicsDrivers::settledSignal);
            drivers.retry();
            QVERIFY(settled.wait(OrvantaTest::waitLimit(30000)));
        }
        const QString problem = drivers.problem();
        const QString expected = QString(says[i]).replace(QStringLiteral("N s"), seconds);
        if (expected.isEmpty())
            QVERIFY2(problem.isEmpty(), qPrintable(steps[i] + QStringLiteral(": ") + problem));
        else
            QVERIFY2(problem.contains(expected), qPrintable(steps[i] + QStringLiteral(": ") + problem));
    }
    QCOMPARE(ranFor(ran, "opencl"), runs);
    const QStringList memory =
        Settings::instance().value(SettingsKey::DriverFailurePrefix + QStringLiteral("opencl")).toStringList();
    QCOMPARE(QStringList(memory.mid(1, 1) + memory.mid(3)).join(QLatin1Char(' ')), kept);
    drivers.resetForTests();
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
