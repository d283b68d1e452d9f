#include "core/FileWriter.h"

#include "core/PrivateFiles.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace Orvanta {

FileWriter& FileWriter::instance()
{
    // Never destroyed: settings are saved from static destructors too.
    static FileWriter* const writer = new FileWriter;
    return *writer;
}

FileWriter& FileWriter::urgent()
{
    static FileWriter* const writer = new FileWriter;
    return *writer;
}

void FileWriter::enqueue(const QString& key, std::function<void()> work)
{
    Job job;
    job.key = key;
    job.work = std::move(work);
    add(std::move(job));
}

void FileWriter::enqueueAfter(const QStringList& after, const QString& key, std::function<void()> work)
{
    std::unique_lock<std::mutex> lock(m_lock);
    auto place = m_queue.begin();
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (after.contains(it->key))
            place = it + 1;
    }
    if (place == m_queue.begin() && !after.contains(m_running.key)) {
        lock.unlock();
        work();
        return;
    }
    Job job;
    job.key = key;
    job.work = std::move(work);
    m_queue.insert(place, std::move(job));
    m_changed.notify_all();
}

bool FileWriter::Gate::takeBack()
{
    int open = Open;
    return m_state.compare_exchange_strong(open, TakenBack) || open == TakenBack;
}

bool FileWriter::Gate::pass()
{
    int open = Open;
    return m_state.compare_exchange_strong(open, Passed) || open == Passed;
}

void FileWriter::write(const QString& path, const QByteArray& content, Done done, std::shared_ptr<Gate> gate)
{
    Job job;
    job.key = path;
    job.hasContent = true;
    job.content = content;
    job.gate = gate;
    job.work = [path, content, done = std::move(done), gate = std::move(gate)] {
        // Taken back before it started: not even the file beside it is written.
        if (gate && gate->takenBack())
            return;
        QString error;
        const bool written = gate ? replaceFile(path, content, &error, [&gate] { return gate->pass(); })
                                  : replaceFile(path, content, &error);
        if (gate && gate->takenBack())
            return;
        if (done)
            done(written, error);
    };
    add(std::move(job));
}

void FileWriter::add(Job job)
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (it->key == job.key) {
            m_queue.erase(it);
            break;
        }
    }
    m_queue.push_back(std::move(job));
    if (!m_threadStarted) {
        try {
            std::thread(&FileWriter::run, this).detach();
            m_threadStarted = true;
        } catch (const std::system_error&) {
            // No thread for now (a process or memory limit): this write runs here, and the next
            // one tries again.
            Job here = std::move(m_queue.back());
            m_queue.pop_back();
            lock.unlock();
            here.work();
            return;
        }
    }
    m_changed.notify_all();
}

void FileWriter::run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return !m_queue.empty(); });
        m_running = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        m_running.work();
        lock.lock();
        m_running = Job();
        m_changed.notify_all();
    }
}

bool FileWriter::pendingContent(const QString& path, QByteArray* content) const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto holds = [&path](const Job& job) {
        return job.key == path && job.hasContent && !(job.gate && job.gate->takenBack());
    };
    for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
        if (holds(*it)) {
            *content = it->content;
            return true;
        }
    }
    if (holds(m_running)) {
        *content = m_running.content;
        return true;
    }
    return false;
}

bool FileWriter::busyWith(const QString& key) const
{
    if (key.isEmpty())
        return !m_queue.empty() || !m_running.key.isEmpty();
    if (m_running.key == key)
        return true;
    for (const Job& job : m_queue) {
        if (job.key == key)
            return true;
    }
    return false;
}

bool FileWriter::waitFor(const QString& key, int limitMs)
{
    std::unique_lock<std::mutex> lock(m_lock);
    const auto idle = [this, &key] { return !busyWith(key); };
    if (limitMs < 0) {
        m_changed.wait(lock, idle);
        return true;
    }
    return m_changed.wait_for(lock, std::chrono::milliseconds(limitMs), idle);
}

} // namespace Orvanta
