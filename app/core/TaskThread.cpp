#include "core/TaskThread.h"

#include "core/QuitWait.h"
#include "core/ThreadStart.h"

#include <QObject>
#include <QThread>

namespace Orvanta {

namespace {

// The tasks' receiver: a class of the client's own, so the thread build's preloaded hand-off
// marks see its queued calls delivered (they reach event() through its own virtual table).
class TaskContext : public QObject
{
};

} // namespace

TaskThread::TaskThread(QString part, QString effect)
    : m_part(std::move(part))
    , m_effect(std::move(effect))
{
}

TaskThread::~TaskThread()
{
    stop("Task thread");
}

bool TaskThread::post(std::function<void()> task)
{
    if (!m_thread) {
        m_thread = new QThread;
        m_context = new TaskContext;
        m_context->moveToThread(m_thread);
    }
    if (!m_thread->isRunning() && !startThread(*m_thread, m_part, m_effect))
        return false;
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
    return true;
}

void TaskThread::stop(const char* what)
{
    if (!m_thread)
        return;
    m_thread->quit();
    // A thread never made is not running and is not waited for.
    if (!waitForThreadAtQuit(*m_thread, what)) {
        m_thread = nullptr;
        m_context = nullptr;
        return;
    }
    delete m_context;
    delete m_thread;
    m_context = nullptr;
    m_thread = nullptr;
}

} // namespace Orvanta
