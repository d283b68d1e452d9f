#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// One thread that runs queued compiles in order. The destructor drops what is still queued and
// joins the thread, so a compile under way finishes before anything it uses is destroyed: an
// owner declared after the caches a task fills (or made after them) outlives every task.
class BackgroundCompiler
{
public:
    BackgroundCompiler() = default;
    ~BackgroundCompiler();

    BackgroundCompiler(const BackgroundCompiler&) = delete;
    BackgroundCompiler& operator=(const BackgroundCompiler&) = delete;

    // Queues `task`; the thread starts with the first one. A task that throws is reported on the
    // standard output stream and the thread goes on with the next.
    void post(std::function<void()> task);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};
