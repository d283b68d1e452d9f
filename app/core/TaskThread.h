#pragma once

#include <QString>

#include <functional>

class QObject;
class QThread;

namespace Orvanta {

// One thread of the client's own that runs the tasks posted to it in order. Its start is checked:
// where the system makes no thread, post() says so (the window names the part, see ThreadStart)
// and the next post tries again. GUI thread only.
class TaskThread
{
public:
    TaskThread(QString part, QString effect);
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // False when no thread could be made: the task was not taken.
    bool post(std::function<void()> task);
    // Ends the thread after the task under way (tasks not begun are dropped), waiting at most the
    // quit's bound; a thread still running then is left to the end of the process.
    void stop(const char* what);

private:
    QString m_part;
    QString m_effect;
    QThread* m_thread = nullptr;
    QObject* m_context = nullptr;
};

} // namespace Orvanta
