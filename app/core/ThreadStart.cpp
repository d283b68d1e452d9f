#include "core/ThreadStart.h"

#include "core/PartStatus.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>

namespace Orvanta {

namespace {

std::atomic<int> refusedStarts{0};

} // namespace

bool takeRefusedThreadStart()
{
    int left = refusedStarts.load();
    while (left > 0) {
        if (refusedStarts.compare_exchange_weak(left, left - 1))
            return true;
    }
    return false;
}

void refuseThreadStarts(int count)
{
    refusedStarts.store(count);
}

void threadRefused(const QString& part, const QString& effect)
{
    PartStatus::instance().setNotWorking(
        part,
        QCoreApplication::translate("ThreadStart",
                                    "%1: the system would not make the thread it needs (a limit on the "
                                    "user's processes or threads, or no memory left).")
            .arg(effect));
}

void threadStarted(const QString& part)
{
    PartStatus::instance().setWorking(part);
}

bool startThread(QThread& thread, const QString& part, const QString& effect)
{
    if (!takeRefusedThreadStart()) {
        thread.start();
        // A refused start leaves the thread neither running nor finished (Qt only warns); a
        // made one is running, or already done.
        if (thread.isRunning() || thread.isFinished()) {
            threadStarted(part);
            return true;
        }
    }
    threadRefused(part, effect);
    return false;
}

} // namespace Orvanta
