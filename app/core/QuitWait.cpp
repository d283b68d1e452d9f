#include "core/QuitWait.h"

#include "core/FileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>

#include <sys/time.h>
#include <unistd.h>

#ifndef ORVANTA_QUIT_DEADLINE_SCALE
#define ORVANTA_QUIT_DEADLINE_SCALE 1
#endif

namespace Orvanta {

namespace {

volatile std::sig_atomic_t deadlineStatus = 0;

// The quit's start on the steady clock, in milliseconds; -1 before the quit.
std::atomic<qint64> quitStartMs{-1};

qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void deadlineReached(int)
{
    static const char text[] = "Orvanta did not end in time after the quit; ended now\n";
    const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
    ::_exit(deadlineStatus);
}

} // namespace

void startQuitClock()
{
    qint64 unset = -1;
    quitStartMs.compare_exchange_strong(unset, steadyNowMs());
}

int quitWaitLimit(int limitMs)
{
    const qint64 start = quitStartMs.load();
    if (start < 0)
        return limitMs;
    constexpr qint64 scale = ORVANTA_QUIT_DEADLINE_SCALE;
    const qint64 left = (qint64(QuitDeadlineSeconds) * 1000 - QuitReserveMs) * scale - (steadyNowMs() - start);
    return int(qBound<qint64>(0, left, limitMs < 0 ? left : qint64(limitMs)));
}

bool waitForPoolAtQuit(QThreadPool& pool, const char* what)
{
    const int limitMs = quitWaitLimit(QuitPoolWaitMs);
    if (pool.waitForDone(limitMs))
        return true;
    std::fprintf(stderr,
                 "%s: %d task(s) not done within %d ms (a thread that could not be created never runs); "
                 "not waited for\n",
                 what, pool.activeThreadCount(), limitMs);
    std::fflush(stderr);
    return false;
}

bool waitForThreadAtQuit(QThread& thread, const char* what, int limitMs)
{
    limitMs = quitWaitLimit(limitMs);
    if (thread.wait(limitMs))
        return true;
    std::fprintf(stderr, "%s: still running after %d ms; not waited for\n", what, limitMs);
    std::fflush(stderr);
    return false;
}

bool waitForWritesAtQuit(int limitMs)
{
    limitMs = quitWaitLimit(limitMs);
    // One bound for both lanes: the small writes first, the bulk lane with what is left.
    QElapsedTimer clock;
    clock.start();
    if (FileWriter::urgent().waitFor(QString(), limitMs)
        && FileWriter::instance().waitFor(QString(),
                                          limitMs < 0 ? -1 : int(qMax<qint64>(0, limitMs - clock.elapsed()))))
        return true;
    std::fprintf(stderr,
                 "File writer: writes not done within %d ms (a slow disk?); not waited for, the files "
                 "not yet replaced keep their earlier content\n",
                 limitMs);
    std::fflush(stderr);
    return false;
}

void exitLoopWhenDone(std::function<bool()> done, const char* what, int status, int minMs, int limitMs)
{
    // Checked on the loop's own turns: a short period costs nothing beside a quit.
    constexpr int CheckMs = 20;
    limitMs = quitWaitLimit(limitMs);
    minMs = qMin(minMs, limitMs);
    auto* timer = new QTimer(QCoreApplication::instance());
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(CheckMs);
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timer, clock, done = std::move(done), what, status, minMs, limitMs] {
                         const qint64 elapsed = clock->elapsed();
                         if (elapsed < minMs)
                             return;
                         const bool finished = done();
                         if (!finished && elapsed < limitMs)
                             return;
                         if (!finished) {
                             std::fprintf(stderr, "%s: still running after %d ms; not waited for\n", what, limitMs);
                             std::fflush(stderr);
                         }
                         timer->stop();
                         timer->deleteLater();
                         QCoreApplication::exit(status);
                     });
    timer->start();
}

namespace {

void armDeadline(int status, qint64 microseconds)
{
    deadlineStatus = status;
    struct sigaction action = {};
    action.sa_handler = deadlineReached;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    struct itimerval deadline = {};
    deadline.it_value.tv_sec = time_t(microseconds / 1000000);
    deadline.it_value.tv_usec = suseconds_t(microseconds % 1000000);
    struct itimerval armed = {};
    if (::getitimer(ITIMER_REAL, &armed) == 0 && timerisset(&armed.it_value)
        && timercmp(&armed.it_value, &deadline.it_value, <))
        return;
    ::setitimer(ITIMER_REAL, &deadline, nullptr);
}

} // namespace

void armQuitDeadline(int status, unsigned seconds)
{
    armDeadline(status, qint64(seconds) * ORVANTA_QUIT_DEADLINE_SCALE * 1000000);
}

void armQuitDeadlineFromClose(int status)
{
    startQuitClock();
    const qint64 left =
        qint64(QuitDeadlineSeconds) * 1000 * ORVANTA_QUIT_DEADLINE_SCALE - (steadyNowMs() - quitStartMs.load());
    armDeadline(status, qMax<qint64>(left, 1) * 1000);
}

void endProcessNow(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace Orvanta
