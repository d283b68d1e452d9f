#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace Orvanta {

// Writes the client's files on a thread of its own, one at a time and in the order they were
// asked for: a slow disk (a sync may take seconds) never holds the window. A newer write of a
// file replaces an older one that has not started; until it is written the caller's values in
// memory are the truth. Where no thread can be made, a write runs on the caller's thread.
class FileWriter
{
public:
    // After a write, on the writer's thread: whether it was written, and why not.
    using Done = std::function<void(bool written, const QString& error)>;

    // Lets whoever asked for a write take it back until the write starts replacing the file:
    // taken back in time, the file stays as it was and the write's `done` never runs. Only
    // atomics: the window's thread asks it without waiting for the disk.
    class Gate
    {
    public:
        // True when the write will never replace the file; false once it has started to.
        bool takeBack();
        // On the writer's thread, right before the file is replaced: false when taken back.
        bool pass();
        bool takenBack() const { return m_state.load() == TakenBack; }

    private:
        enum State { Open, Passed, TakenBack };
        std::atomic<int> m_state{Open};
    };

    // The lane of bulk writes: settings, pool configuration, shown messages, autostart entry.
    static FileWriter& instance();
    // A lane of its own for small writes that something waits for (the record of sends): they
    // never queue behind the bulk lane's files and syncs.
    static FileWriter& urgent();

    // Runs `work` on the writer's thread after everything queued before it. A job of the same
    // `key` (a file's path) that has not started is dropped: `work` stands for it.
    void enqueue(const QString& key, std::function<void()> work);
    // Runs `work` as soon as nothing of the keys in `after` is queued or running: right behind
    // the last of them, ahead of every other job, or at once on the caller's thread when none is
    // there (`work` must then be short: it does not wait for the disk).
    void enqueueAfter(const QStringList& after, const QString& key, std::function<void()> work);
    // Replaces the file at `path` with `content` (see replaceFile); `done` runs afterwards,
    // unless a newer write of the path replaced this one or `gate` was taken back in time.
    void write(const QString& path, const QByteArray& content, Done done = {}, std::shared_ptr<Gate> gate = {});
    // The content of a write of `path` that is queued or running and not taken back: what the
    // file will hold.
    bool pendingContent(const QString& path, QByteArray* content) const;
    // Waits until nothing of `key` is queued or running, or nothing at all for an empty key;
    // false when that takes longer than `limitMs` (negative: no limit).
    bool waitFor(const QString& key = QString(), int limitMs = -1);

    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

private:
    struct Job
    {
        QString key;
        std::function<void()> work;
        bool hasContent = false;
        QByteArray content;
        std::shared_ptr<Gate> gate;
    };

    FileWriter() = default;
    ~FileWriter() = default;
    void add(Job job);
    void run();
    bool busyWith(const QString& key) const;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    // The job the thread runs now; its key is empty when none runs.
    Job m_running;
    bool m_threadStarted = false;
};

} // namespace Orvanta
