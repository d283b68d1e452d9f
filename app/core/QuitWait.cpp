#include "core/QuitWait.h"

#include "core/FileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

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

void deadlineReached(int)
{
    static const char text[] = "Orvanta did not end in time after the quit; ended now\n";
    const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
    ::_exit(deadlineStatus);
}

} // namespace

bool waitForPoolAtQuit(QThreadPool& pool, const char* what)
{
    if (pool.waitForDone(QuitPoolWaitMs))
        return true;
    std::fprintf(stderr,
                 "%s: %d task(s) not done within %d ms (a thread that could not be created never runs); "
                 "not waited for\n",
                 what, pool.activeThreadCount(), QuitPoolWaitMs);
    std::fflush(stderr);
    return false;
}

bool waitForThreadAtQuit(QThread& thread, const char* what, int limitMs)
{
    if (thread.wait(limitMs))
        return true;
    std::fprintf(stderr, "%s: still running after %d ms; not waited for\n", what, limitMs);
    std::fflush(stderr);
    return false;
}

bool waitForWritesAtQuit(int limitMs)
{
    if (FileWriter::instance().waitFor(QString(), limitMs))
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

void armQuitDeadline(int status, unsigned seconds)
{
    deadlineStatus = status;
    struct sigaction action = {};
    action.sa_handler = deadlineReached;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    struct itimerval deadline = {};
    deadline.it_value.tv_sec = time_t(seconds) * ORVANTA_QUIT_DEADLINE_SCALE;
    struct itimerval armed = {};
    if (::getitimer(ITIMER_REAL, &armed) == 0 && timerisset(&armed.it_value)
        && timercmp(&armed.it_value, &deadline.it_value, <))
        return;
    ::setitimer(ITIMER_REAL, &deadline, nullptr);
}

void endProcessNow(int status)
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

} // namespace Orvanta
