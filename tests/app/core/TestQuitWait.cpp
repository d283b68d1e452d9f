// The end of the program waits for other threads only so long, and its deadline, once armed,
// is never pushed back.

#include "core/QuitWait.h"
#include "core/TaskThread.h"

#include "TestEnvironment.h"

#include <QScopeGuard>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <sys/time.h>

using namespace Orvanta;

namespace {

constexpr int ShortLimitMs = 100;
constexpr int DeadlineStatus = 5;
// How far an armed deadline runs down before it is armed again, in microseconds.
constexpr qint64 RunDownUs = 200000;

int runHelperRole(int argc, char** argv, const QString& role)
{
    QCoreApplication app(argc, argv);
    if (role == QLatin1String("deadline")) {
        // The teardown's later deadline, with the status it brings, and a wait that never ends.
        armQuitDeadline(DeadlineStatus - 1, 1);
        armQuitDeadline(DeadlineStatus, 60);
        // A sleep, not a semaphore: ThreadSanitizer holds a signal back while a thread waits
        // inside a library it does not watch, but hands it over during a sleep.
        for (;;)
            std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (role == QLatin1String("one clock")) {
        // The quit's waits one after another, each for a thread that never ends: together they
        // take what the quit has, not the sum of their limits.
        startQuitClock();
        const int first = quitWaitLimit(100);
        QSemaphore never;
        std::vector<std::unique_ptr<QThread>> stuck;
        for (int i = 0; i < 100; ++i) {
            stuck.emplace_back(QThread::create([&never] { never.acquire(); }));
            stuck.back()->start();
            const int limit = quitWaitLimit(QuitPoolWaitMs);
            waitForThreadAtQuit(*stuck.back(), "Stuck thread");
            if (limit == 0)
                break;
        }
        std::printf("%d %d\n", first, quitWaitLimit(QuitPoolWaitMs));
        std::fflush(stdout);
        endProcessNow(0);
    }
    if (role.startsWith(QLatin1String("stop "))) {
        // The quit's wait for the engine turns the loop; a stop that hangs is left at the limit.
        const bool hangs = role == QLatin1String("stop hangs");
        exitLoopWhenDone([hangs] { return !hangs; }, "Mining engine", 3, 0, ShortLimitMs);
        QTimer::singleShot(OrvantaTest::waitLimit(10000), &app, [] { QCoreApplication::exit(9); });
        std::printf("loop ended with %d\n", app.exec());
        std::fflush(stdout);
        return 0;
    }
    QSemaphore release;
    std::unique_ptr<QThread> thread(QThread::create([&release] { release.acquire(); }));
    if (role == QLatin1String("ends in time"))
        release.release();
    if (role != QLatin1String("never started"))
        thread->start();
    // A thread that ends is waited for as long as a loaded machine needs to run it; only the one
    // that keeps running meets the short limit.
    const int limitMs = role == QLatin1String("keeps running") ? ShortLimitMs : OrvantaTest::waitLimit(10000);
    const bool done = waitForThreadAtQuit(*thread, "Stuck thread", limitMs);
    std::printf("%s\n", done ? "waited" : "not waited");
    std::fflush(stdout);
    release.release();
    thread->wait();
    return 0;
}

// What is left of the armed deadline, in microseconds.
qint64 deadlineLeft()
{
    struct itimerval armed = {};
    ::getitimer(ITIMER_REAL, &armed);
    return qint64(armed.it_value.tv_sec) * 1000000 + armed.it_value.tv_usec;
}

void disarmDeadline()
{
    const struct itimerval off = {};
    ::setitimer(ITIMER_REAL, &off, nullptr);
}

} // namespace

class TestQuitWait : public QObject
{
    Q_OBJECT

private slots:
    void threadWaitHasALimit_data();
    void threadWaitHasALimit();
    void deadlineIsNeverPushedBack_data();
    void deadlineIsNeverPushedBack();
    void deadlineEndsTheProcess();
    void quitWaitsShareOneClock();
    void taskThreadEndsAtItsStop();
};

void TestQuitWait::threadWaitHasALimit_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<QByteArray>("told");

    QTest::newRow("keeps running") << "keeps running" << QByteArray("not waited\n")
                                   << QByteArray("Stuck thread: still running after 100 ms; not waited for\n");
    QTest::newRow("ends in time") << "ends in time" << QByteArray("waited\n") << QByteArray();
    QTest::newRow("never started") << "never started" << QByteArray("waited\n") << QByteArray();
    QTest::newRow("stop hangs") << "stop hangs" << QByteArray("loop ended with 3\n")
                                << QByteArray("Mining engine: still running after 100 ms; not waited for\n");
    QTest::newRow("stop ends") << "stop ends" << QByteArray("loop ended with 3\n") << QByteArray();
}

// A thread, or the engine's stop, that keeps running is left after the limit, with a line on the
// standard error stream.
void TestQuitWait::threadWaitHasALimit()
{
    QFETCH(QString, role);
    QFETCH(QByteArray, said);
    QFETCH(QByteArray, told);

    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(role, {}, OrvantaTest::waitLimit(10000));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, said);
    QCOMPARE(result.standardError, told);
}

void TestQuitWait::deadlineIsNeverPushedBack_data()
{
    QTest::addColumn<unsigned>("first");
    QTest::addColumn<unsigned>("second");

    QTest::newRow("a later end keeps the earlier") << 2u << 50u;
    QTest::newRow("an earlier end counts") << 50u << 2u;
    QTest::newRow("the same end") << 2u << 2u;
}

void TestQuitWait::deadlineIsNeverPushedBack()
{
    QFETCH(unsigned, first);
    QFETCH(unsigned, second);

    // Whatever fails here, the alarm must not end the test process.
    auto disarm = qScopeGuard(&disarmDeadline);
    armQuitDeadline(DeadlineStatus, first);
    const qint64 afterFirst = deadlineLeft();
    // The first deadline runs down a visible stretch before the second is armed: a second arming
    // that sets the same end again pushes it back by that much, not by a microsecond or none.
    qint64 beforeSecond = afterFirst;
    while (beforeSecond > afterFirst - RunDownUs) {
        QThread::msleep(1);
        beforeSecond = deadlineLeft();
    }
    armQuitDeadline(DeadlineStatus, second);
    const qint64 afterSecond = deadlineLeft();

    // Armed for what was asked, give or take the moment since.
    QVERIFY(afterFirst > (qint64(first) * OrvantaTest::WaitScale - 1) * 1000000);
    QVERIFY(afterSecond > 0);
    QVERIFY2(afterSecond <= beforeSecond, qPrintable(QStringLiteral("%1 > %2").arg(afterSecond).arg(beforeSecond)));
    QVERIFY(afterSecond <= qint64(qMin(first, second)) * OrvantaTest::WaitScale * 1000000);
}

// The process ends at the earlier deadline, with the status given last and a line that says so.
void TestQuitWait::deadlineEndsTheProcess()
{
    const OrvantaTest::HelperResult result =
        OrvantaTest::runHelper(QStringLiteral("deadline"), {}, OrvantaTest::waitLimit(30000));
    QVERIFY(result.finished);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, DeadlineStatus);
    QCOMPARE(result.standardError, QByteArray("Orvanta did not end in time after the quit; ended now\n"));
}

// Waits of 5 s each, one after another within one quit: each gets its own limit while the quit
// has time for it, then what is left but the reserve for the end, then nothing; together they
// stay within the quit's time. A short limit stays as it is.
void TestQuitWait::quitWaitsShareOneClock()
{
    const OrvantaTest::HelperResult result =
        OrvantaTest::runHelper(QStringLiteral("one clock"), {}, OrvantaTest::waitLimit(60000));
    QVERIFY(result.finished);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, QByteArray("100 0\n"));
    const QList<QByteArray> lines = result.standardError.trimmed().split('\n');
    QVERIFY2(lines.size() >= 3, result.standardError.constData());
    int total = 0;
    for (const QByteArray& line : lines) {
        const int limit = line.mid(line.indexOf("after ") + 6).split(' ').first().toInt();
        QVERIFY2(line.startsWith("Stuck thread: still running after ") && limit >= 0 && limit <= QuitPoolWaitMs,
                 line.constData());
        total += limit;
    }
    QVERIFY(lines.last().startsWith("Stuck thread: still running after 0 ms"));
    QVERIFY(total <= (int(QuitDeadlineSeconds) * 1000 - QuitReserveMs) * OrvantaTest::WaitScale);
}

// A task thread's stop asks the thread to end after the task under way and waits for that, not
// for the quit's bound: a close after the service's events were decoded is not held for it.
void TestQuitWait::taskThreadEndsAtItsStop()
{
    // The test's own bound, well short of the stop's: a thread still running then is ended by the
    // test, so that the stop returns and the test says why.
    constexpr int BoundMs = QuitPoolWaitMs / 2;
    TaskThread tasks(QStringLiteral("test tasks"), QStringLiteral("Nothing is missed"));
    QSemaphore ran;
    std::atomic<bool> ended{false};
    std::atomic<bool> endedByTheTest{false};
    QVERIFY(tasks.post([&ran, &ended, &endedByTheTest] {
        QThread* thread = QThread::currentThread();
        auto* bound = new QTimer;
        bound->setSingleShot(true);
        QObject::connect(bound, &QTimer::timeout, [thread, &endedByTheTest] {
            endedByTheTest = true;
            thread->quit();
        });
        QObject::connect(
            thread, &QThread::finished, bound,
            [bound, &ended] {
                ended = true;
                bound->deleteLater();
            },
            Qt::DirectConnection);
        bound->start(BoundMs);
        ran.release();
    }));
    QVERIFY(ran.tryAcquire(1, OrvantaTest::waitLimit(10000)));
    tasks.stop("Test tasks");
    QVERIFY2(!endedByTheTest, "the stop did not ask the task thread to end: it ran on to the test's bound");
    QVERIFY(ended);
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestQuitWait, runHelperRole)
#include "TestQuitWait.moc"
