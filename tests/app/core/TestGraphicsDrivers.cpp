#include "core/GraphicsDrivers.h"

#include "TestEnvironment.h"
#include "core/Settings.h"
#include "core/SettingsKeys.h"

#include <gpu/GpuDevices.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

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

private:
    // A child that lists one CUDA card, crashes for OpenCL when `crash`, and leaves a mark of each
    // run in `runs`.
    static QStringList child(const QString& runs, bool crash);
    static void checkOnce(const QStringList& command);

    QTemporaryDir m_dir;
};

QStringList TestGraphicsDrivers::child(const QString& runs, bool crash)
{
    const QString script = QStringLiteral("echo \"$1\" >> '%1'; %2"
                                          "printf 'orvanta-devices 1\\n' >&3; "
                                          "[ \"$1\" = cuda ] && printf 'cuda\\tCard Nine\\t0\\t9\\n' >&3; "
                                          "printf 'opencl\\tPitcairn\\tAMD\\t7\\t0\\t0\\n' >&3; "
                                          "printf 'end\\n' >&3")
                               .arg(runs, crash ? QStringLiteral("[ \"$1\" = opencl ] && kill -SEGV $$; ") : QString());
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script, QStringLiteral("sh")};
}

void TestGraphicsDrivers::checkOnce(const QStringList& command)
{
    GraphicsDrivers& drivers = GraphicsDrivers::instance();
    drivers.resetForTests();
    drivers.requireChecks();
    QSignalSpy settled(&drivers, &GraphicsDrivers::settledSignal);
    // The window's side never waits: the start returns at once and the checks settle later. One
    // driver's list may come before the other's has settled, so only the end is checked.
    drivers.start(command, std::chrono::milliseconds(OrvantaTest::waitLimit(30000)));
    QVERIFY(settled.count() == 1 || settled.wait(OrvantaTest::waitLimit(30000)));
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

QTEST_GUILESS_MAIN(TestGraphicsDrivers)
#include "TestGraphicsDrivers.moc"
