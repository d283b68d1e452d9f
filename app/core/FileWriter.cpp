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

void FileWriter::write(const QString& path, const QByteArray& content, Done done)
{
    Job job;
    job.key = path;
    job.hasContent = true;
    job.content = content;
    job.work = [path, content, done = std::move(done)] {
        QString error;
        const bool written = replaceFile(path, content, &error);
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
    for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
        if (it->key == path && it->hasContent) {
            *content = it->content;
            return true;
        }
    }
    if (m_running.key == path && m_running.hasContent) {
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
