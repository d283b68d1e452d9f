#include "core/Logger.h"

#include "core/PartStatus.h"
#include "core/PrivateFiles.h"
#include "core/SafeFileName.h"
#include "core/Settings.h"
#include "core/ThreadStart.h"

#include <spdlog/spdlog.h>

#include <ErrorTexts.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvanta {

namespace {

constexpr std::chrono::milliseconds CheckInterval{60 * 60 * 1000};
// Category files kept open at a time; the one written longest ago is closed first.
constexpr size_t MaxOpenCategoryFiles = 8;
// What the folder is brought down to once it passes its budget, so that the next removal
// comes only after a tenth of the budget was written again.
constexpr qint64 FolderLowWater = Logger::MaxFolderSize - Logger::MaxFolderSize / 10;
// Lines waiting for the writer; a flood past this is dropped and counted, never held.
constexpr qint64 MaxQueuedBytes = 16 * 1024 * 1024;
// Subjects of repeated warnings followed at a time: coins times fields stay far below.
constexpr int MaxRepeatSubjects = 100000;
// Room for the note that ends a cut text, so that a text cut once is not cut again.
constexpr int NoteRoom = 64;
const QString MainBaseName = QStringLiteral("orvanta");

// Set once the process-wide instance is gone; lines that arrive later are dropped.
std::atomic<bool> loggerGone{false};

bool endsWith(const char* name, const char* suffix)
{
    const size_t length = std::strlen(name);
    const size_t tail = std::strlen(suffix);
    return length >= tail && std::strcmp(name + length - tail, suffix) == 0;
}

const QString& levelWord(int level)
{
    static const QString words[] = {QStringLiteral("info"), QStringLiteral("warn"), QStringLiteral("error"),
                                    QStringLiteral("fatal")};
    return words[level];
}

// Trouble with the log files themselves goes to the standard error stream: a Qt message could
// come back through a handler that logs.
void complain(const QString& text)
{
    const QByteArray bytes = (QStringLiteral("Log files: ") + text + QLatin1Char('\n')).toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

// Opens the log folder itself, or where a link the user keeps in its place leads, creating it
// owner-only; -1 when there is no folder of this user to write in.
int openLogFolder(const QString& path)
{
    makePrivateFolder(QFileInfo(path).absolutePath());
    const QString own = ownLinkTarget(path);
    const QByteArray name = QFile::encodeName(own.isEmpty() ? path : own);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        complain(QStringLiteral("%1 cannot be created: %2").arg(path, QString::fromStdString(englishErrorText(errno))));
        return -1;
    }
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        complain(
            error == ELOOP || error == ENOTDIR
                ? QStringLiteral("%1 is a symbolic link or no folder: no log files are written").arg(path)
                : QStringLiteral("%1 cannot be opened: %2").arg(path, QString::fromStdString(englishErrorText(error))));
        return -1;
    }
    struct stat status;
    if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid()) {
        complain(QStringLiteral("%1 belongs to another user: no log files are written").arg(path));
        ::close(folder);
        return -1;
    }
    if ((status.st_mode & 07777) != 0700)
        ::fchmod(folder, 0700);
    return folder;
}

} // namespace

// One log file, opened for appending inside the log folder. Only a plain file of this user
// with no other name is written: a link, a folder, a pipe or a hard link to a file elsewhere
// is refused.
class LogFile
{
public:
    explicit LogFile(const QString& key)
        : m_key(key)
        , m_name(QFile::encodeName(key + QStringLiteral(".log")))
    {
    }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile() { close(); }

    const QString& key() const { return m_key; }
    const QByteArray& name() const { return m_name; }
    bool isOpen() const { return m_fd >= 0; }
    // Whether the last open failed on something other than a plain file.
    bool refused() const { return m_refused; }

    bool open(int folder)
    {
        close();
        m_refused = false;
        // Not blocking: a pipe in the file's place must not hang the writer.
        const int fd = ::openat(folder, m_name.constData(),
                                O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0) {
            m_refused = errno == ELOOP || errno == EISDIR || errno == ENXIO;
            return false;
        }
        struct stat status;
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()
            || status.st_nlink != 1) {
            m_refused = true;
            ::close(fd);
            return false;
        }
        if ((status.st_mode & 07777) != 0600)
            ::fchmod(fd, 0600);
        m_fd = fd;
        return true;
    }

    bool isNamed(const char* name) const { return m_name == name; }

    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    qint64 size() const
    {
        struct stat status;
        return m_fd >= 0 && ::fstat(m_fd, &status) == 0 ? qint64(status.st_size) : -1;
    }

    bool write(const QByteArray& bytes)
    {
        const char* data = bytes.constData();
        size_t left = size_t(bytes.size());
        while (left > 0) {
            const ssize_t written = ::write(m_fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            left -= size_t(written);
        }
        return true;
    }

private:
    QString m_key;
    QByteArray m_name;
    int m_fd = -1;
    bool m_refused = false;
};

// A line on its way to its file: the category as the caller gave it, the line with its end.
struct QueuedLine
{
    QString category;
    QByteArray line;
};

// Warnings about one subject seen in the current period after the one that was written.
struct Repeat
{
    QString category;
    QString lastText;
    int count = 0;
};

struct SummaryLine
{
    QString category;
    QString text;
};

class LoggerPrivate
{
public:
    using Clock = std::chrono::steady_clock;

    ~LoggerPrivate()
    {
        categoryFiles.clear();
        mainFile.close();
        if (folder >= 0)
            ::close(folder);
    }

    // --- On the calling threads, under `mutex` ---

    // The writer is started by the first line, and again in a child process after fork().
    // False when no writer runs: its thread could not be created (a process or address-space
    // limit). Lines then wait in the bounded queue, and a later line tries again.
    bool ensureWriter()
    {
        if (writerPid == ::getpid())
            return true;
        // A thread inherited from before a fork does not exist here: its object is left alone.
        (void)writer.release();
        try {
            std::function<void()> body = [this] { run(); };
            writer = std::make_unique<std::thread>(threadStarter ? threadStarter(std::move(body)) : std::thread(body));
        } catch (const std::system_error&) {
            if (!writerRefused) {
                writerRefused = true;
                reportWriter(false);
            }
            return false;
        }
        writerPid = ::getpid();
        if (writerRefused) {
            writerRefused = false;
            reportWriter(true);
        }
        return true;
    }

    void enqueue(const QString& category, QByteArray line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (stopped)
            return;
        if (queuedBytes + line.size() > MaxQueuedBytes) {
            ++droppedLines;
            return;
        }
        ensureWriter();
        queuedBytes += line.size();
        queue.push_back({category, std::move(line)});
        ++enqueued;
        // The writer waits only on an empty queue: one wake-up per batch, not one per line.
        if (queue.size() == 1)
            changed.notify_all();
    }

    enum class Job { Lines, Check, RepeatPeriod };

    // Waits until the writer has done what was asked before the call.
    void waitFor(Job job)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Nobody would ever answer.
        if (stopped || !ensureWriter())
            return;
        quint64* asked = job == Job::Check ? &checksAsked : job == Job::RepeatPeriod ? &periodsAsked : &enqueued;
        const quint64* done = job == Job::Check ? &checksDone : job == Job::RepeatPeriod ? &periodsDone : &written;
        if (job != Job::Lines)
            ++*asked;
        const quint64 target = *asked;
        // Lines logged before a check or a period's end are written before it.
        const quint64 lines = enqueued;
        changed.notify_all();
        drained.wait(lock, [&] { return stopped || (*done >= target && written >= lines); });
    }

    // --- On the writer thread ---

    void run()
    {
        {
            std::lock_guard<std::mutex> files(fileMutex);
            folderBytes = readFolder(nullptr);
        }
        Clock::time_point nextCheck = Clock::now() + CheckInterval;
        Clock::time_point nextPeriod = Clock::now() + std::chrono::milliseconds(Logger::RepeatPeriodMs);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait_until(lock, std::min(nextCheck, nextPeriod), [&] {
                return !queue.empty() || stopping || checksAsked > checksDone || periodsAsked > periodsDone;
            });
            std::vector<QueuedLine> batch;
            batch.swap(queue);
            queuedBytes = 0;
            const quint64 dropped = std::exchange(droppedLines, 0);
            const quint64 batchEnd = enqueued;
            const quint64 checks = checksAsked;
            const quint64 periods = periodsAsked;
            const bool stop = stopping;
            const Clock::time_point now = Clock::now();
            const bool check = checks > checksDone || now >= nextCheck;
            std::vector<SummaryLine> summaries;
            if (periods > periodsDone || now >= nextPeriod) {
                summaries = endPeriod();
                nextPeriod = now + std::chrono::milliseconds(Logger::RepeatPeriodMs);
            }
            if (check)
                nextCheck = now + CheckInterval;
            lock.unlock();
            {
                std::lock_guard<std::mutex> files(fileMutex);
                if (dropped > 0)
                    writeOwnLine(QString(),
                                 QStringLiteral("%1 lines dropped: they came faster than the log folder took them")
                                     .arg(dropped));
                writeBatch(batch);
                for (const SummaryLine& summary : summaries)
                    writeOwnLine(summary.category, summary.text);
                if (check)
                    rotate();
                keepBudget(check);
            }
            batch.clear();
            lock.lock();
            written = batchEnd;
            checksDone = checks;
            periodsDone = periods;
            drained.notify_all();
            if (stop && queue.empty())
                return;
        }
    }

    // Under `mutex`: the period's counted warnings as lines; subjects quiet for a whole period
    // are forgotten, so that their next warning is written at once.
    std::vector<SummaryLine> endPeriod()
    {
        std::vector<SummaryLine> lines;
        for (auto it = repeats.begin(); it != repeats.end();) {
            if (it->count == 0) {
                it = repeats.erase(it);
                continue;
            }
            lines.push_back({it->category,
                             QStringLiteral("%1 (%2 more like it in the last %3 minutes)")
                                 .arg(it->lastText)
                                 .arg(it->count)
                                 .arg(Logger::RepeatPeriodMs / 60000)});
            it->count = 0;
            it->lastText.clear();
            ++it;
        }
        return lines;
    }

    // The lines of each category together, in their order: a file is opened once a batch.
    void writeBatch(const std::vector<QueuedLine>& batch)
    {
        if (filesDisabled)
            return;
        QHash<QString, int> groupOf;
        std::vector<std::vector<const QueuedLine*>> groups;
        for (const QueuedLine& queued : batch) {
            const QString category = queued.category.toLower();
            auto found = groupOf.constFind(category);
            if (found == groupOf.constEnd()) {
                found = groupOf.insert(category, int(groups.size()));
                groups.emplace_back();
            }
            groups[size_t(*found)].push_back(&queued);
        }
        for (auto it = groupOf.constBegin(); it != groupOf.constEnd(); ++it) {
            for (const QueuedLine* queued : groups[size_t(it.value())])
                writeTo(it.key(), queued->line);
        }
    }

    void writeTo(const QString& category, const QByteArray& line)
    {
        if (LogFile* file = fileFor(category, line.size())) {
            if (file->write(line))
                folderBytes += line.size();
        }
    }

    // A line the writer itself makes (a summary, a note about the folder), with its Qt copy.
    void writeOwnLine(const QString& category, const QString& text)
    {
        QByteArray line = formatLine(QStringLiteral("warn"), Logger::boundedText(text)).toLocal8Bit();
        QMessageLogger().warning("%s", line.constData());
        line.append('\n');
        if (!filesDisabled)
            writeTo(category.toLower(), line);
    }

    static QString formatLine(const QString& level, const QString& text)
    {
        return QLatin1Char('[') + formatDateTime(QDateTime::currentDateTime(), true) + QStringLiteral("] [")
            + level.rightJustified(5, QLatin1Char(' ')) + QStringLiteral("]  ") + text;
    }

    bool open(LogFile& file)
    {
        if (folder < 0)
            return false;
        if (file.open(folder))
            return true;
        if (file.refused() && !refusedNames.contains(file.key())) {
            refusedNames.insert(file.key());
            complain(QStringLiteral("%1 in %2 is not a plain file of this user: not written")
                         .arg(QFile::decodeName(file.name()), logFolder));
        }
        return false;
    }

    // The open file of a category key, opened (and the least used one closed) when needed.
    LogFile* categoryFile(const QString& key)
    {
        const auto found = std::find_if(categoryFiles.begin(), categoryFiles.end(),
                                        [&key](const std::unique_ptr<LogFile>& file) { return file->key() == key; });
        if (found != categoryFiles.end()) {
            std::rotate(categoryFiles.begin(), found, found + 1);
            LogFile* file = categoryFiles.front().get();
            return file->isOpen() || open(*file) ? file : nullptr;
        }
        auto file = std::make_unique<LogFile>(key);
        if (!open(*file))
            return nullptr;
        if (categoryFiles.size() >= MaxOpenCategoryFiles)
            categoryFiles.pop_back();
        categoryFiles.insert(categoryFiles.begin(), std::move(file));
        return categoryFiles.front().get();
    }

    // The open file that takes a line of the category of that many bytes, or null.
    LogFile* fileFor(const QString& category, qint64 bytes)
    {
        if (folder < 0)
            return nullptr;
        // A category file that cannot be opened or moved aside gives its lines to the main file.
        if (!category.isEmpty()) {
            LogFile* file = categoryFile(Logger::categoryKey(category));
            if (file && makeRoom(*file, bytes))
                return file;
        }
        if (!mainFile.isOpen() && !open(mainFile))
            return nullptr;
        return makeRoom(mainFile, bytes) ? &mainFile : nullptr;
    }

    // Moves the file aside under its name with ".old" appended, replacing an older copy, and
    // opens a new, empty one. When the old copy cannot be removed the file stays as it is.
    bool moveAside(LogFile& file)
    {
        const QByteArray old = file.name() + ".old";
        struct stat status;
        const qint64 oldSize =
            ::fstatat(folder, old.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 ? qint64(status.st_size) : 0;
        if (::unlinkat(folder, old.constData(), 0) != 0 && errno != ENOENT)
            return false;
        folderBytes -= oldSize;
        // A file removed from under us is simply started again.
        if (::renameat(folder, file.name().constData(), folder, old.constData()) != 0 && errno != ENOENT)
            return false;
        return open(file);
    }

    // Whether the file takes that many bytes more without passing the cap, after moving it
    // aside if it would not.
    bool makeRoom(LogFile& file, qint64 bytes)
    {
        const qint64 size = file.size();
        if (size < 0)
            return false;
        if (size == 0 || size + bytes <= Logger::MaxFileSize)
            return true;
        return moveAside(file) && file.size() == 0;
    }

    void rotate()
    {
        if (filesDisabled || folder < 0)
            return;
        if (mainFile.size() >= Logger::MaxFileSize)
            moveAside(mainFile);
        for (const std::unique_ptr<LogFile>& file : categoryFiles) {
            if (file->size() >= Logger::MaxFileSize)
                moveAside(*file);
        }
    }

    struct FolderEntry
    {
        QByteArray name;
        qint64 size;
        struct timespec modified;
    };

    // The bytes of the log files in the folder (plain files named *.log or *.log.old), and
    // with `entries` the files themselves.
    qint64 readFolder(std::vector<FolderEntry>* entries)
    {
        if (folder < 0)
            return 0;
        const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
        if (!dir) {
            if (listing >= 0)
                ::close(listing);
            return 0;
        }
        qint64 total = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (!endsWith(entry->d_name, ".log") && !endsWith(entry->d_name, ".log.old"))
                continue;
            struct stat status;
            if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
                continue;
            total += qint64(status.st_size);
            if (entries)
                entries->push_back({QByteArray(entry->d_name), qint64(status.st_size), status.st_mtim});
        }
        ::closedir(dir);
        return total;
    }

    // The folder is read when its count passes the budget or at the hourly check; past the
    // budget the category files written longest ago go until a tenth of it is free.
    void keepBudget(bool check)
    {
        if (folder < 0 || filesDisabled)
            return;
        const bool over = folderBytes > Logger::MaxFolderSize;
        if (!over && !check)
            return;
        std::vector<FolderEntry> entries;
        folderBytes = readFolder(&entries);
        // Only a count that passed the budget brings the folder down to the low mark, so that
        // the folder is read again only after a tenth of the budget was written.
        if (folderBytes <= (over ? FolderLowWater : Logger::MaxFolderSize))
            return;
        const QByteArray mainName = mainFile.name();
        const QByteArray mainOld = mainName + ".old";
        entries.erase(
            std::remove_if(entries.begin(), entries.end(),
                           [&](const FolderEntry& entry) { return entry.name == mainName || entry.name == mainOld; }),
            entries.end());
        std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
            if (a.modified.tv_sec != b.modified.tv_sec)
                return a.modified.tv_sec < b.modified.tv_sec;
            if (a.modified.tv_nsec != b.modified.tv_nsec)
                return a.modified.tv_nsec < b.modified.tv_nsec;
            // A copy moved aside is older than the file that replaced it.
            return a.name.size() > b.name.size();
        });
        int removed = 0;
        qint64 freed = 0;
        for (const FolderEntry& entry : entries) {
            if (folderBytes <= FolderLowWater)
                break;
            // An open file goes with its name, so its next line starts a new one.
            categoryFiles.erase(std::remove_if(categoryFiles.begin(), categoryFiles.end(),
                                               [&](const std::unique_ptr<LogFile>& file) {
                                                   return file->isNamed(entry.name.constData());
                                               }),
                                categoryFiles.end());
            if (::unlinkat(folder, entry.name.constData(), 0) != 0)
                continue;
            folderBytes -= entry.size;
            freed += entry.size;
            ++removed;
        }
        if (removed > 0)
            writeOwnLine(QString(),
                         QStringLiteral("Log folder past %1 MiB: %2 coin log files written longest ago "
                                        "removed (%3 MiB)")
                             .arg(Logger::MaxFolderSize >> 20)
                             .arg(removed)
                             .arg(freed >> 20));
    }

    // Written only by the writer thread (under fileMutex), and before it starts.
    LogFile mainFile{MainBaseName};
    // The category files open now, the one written last first.
    std::vector<std::unique_ptr<LogFile>> categoryFiles;
    QSet<QString> refusedNames; // reported once each
    int folder = -1;
    QString logFolder;
    qint64 folderBytes = 0; // counted as written; read again from the folder now and then

    std::atomic<bool> filesDisabled{false};
    std::atomic<bool> disabled{false};

    // Held by the writer while it works on the files, and across a fork.
    std::mutex fileMutex;

    // The queue and what the writer has done, under `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable drained;
    std::vector<QueuedLine> queue;
    qint64 queuedBytes = 0;
    quint64 droppedLines = 0;
    quint64 enqueued = 0;
    quint64 written = 0;
    quint64 checksAsked = 0;
    quint64 checksDone = 0;
    quint64 periodsAsked = 0;
    quint64 periodsDone = 0;
    QHash<QString, Repeat> repeats;
    bool stopping = false;
    bool stopped = false;
    std::unique_ptr<std::thread> writer;
    pid_t writerPid = 0;
    // The window says the log is not written while no writer could be made.
    bool writerRefused = false;
    Logger::ThreadStarter threadStarter;

    // Called under `mutex`: the report logs a line itself, so it is made on the application's
    // thread, later.
    static void reportWriter(bool made)
    {
        QMetaObject::invokeMethod(
            &PartStatus::instance(),
            [made] {
                if (made)
                    threadStarted(QStringLiteral("log"));
                else
                    threadRefused(QStringLiteral("log"),
                                  QCoreApplication::translate("Logger", "Lines are not written to the log"));
            },
            Qt::QueuedConnection);
    }
};

namespace {

LoggerPrivate* forkGuarded = nullptr;

// A child process must not inherit the queue's lock, or the files, in the middle of a change.
void beforeFork()
{
    if (forkGuarded) {
        forkGuarded->fileMutex.lock();
        forkGuarded->mutex.lock();
    }
}

void afterForkInParent()
{
    if (forkGuarded) {
        forkGuarded->mutex.unlock();
        forkGuarded->fileMutex.unlock();
    }
}

// The writer is not in the child, but it may have been waiting on a condition: the child gets
// fresh ones and starts a writer of its own on its first line. They are made again in place,
// without destroying the old ones (that would wait for the writer) and without allocating:
// until it runs another program the child may only do what is safe after a fork, and an
// allocator lock held by another thread at the fork is never released here.
void afterForkInChild()
{
    if (forkGuarded) {
        new (&forkGuarded->changed) std::condition_variable;
        new (&forkGuarded->drained) std::condition_variable;
    }
    afterForkInParent();
}

} // namespace

Logger* Logger::instance()
{
    static Logger logger;
    // The engine's queued lines are written while the files and Qt's own globals are still
    // there: when the application object goes away, or else at exit (registered after the
    // instance exists, so before it is destroyed).
    static const bool drainRegistered = [] {
        qAddPostRoutine(&Logger::stopEngineLogging);
        return std::atexit(&Logger::stopEngineLogging) == 0;
    }();
    Q_UNUSED(drainRegistered)
    return &logger;
}

void Logger::stopEngineLogging()
{
    spdlog::shutdown();
}

Logger::Logger()
    : d(new LoggerPrivate)
{
    // The logging library's registry must outlive this object: it is destroyed in reverse
    // order of construction, and its worker thread ends in Logger's entry points.
    spdlog::details::registry::instance();

    const QString data = dataFolderPath();
    d->logFolder = QDir(data).filePath(QStringLiteral("log"));
    d->folder = openLogFolder(d->logFolder);
    d->open(d->mainFile);
    forkGuarded = d;
    ::pthread_atfork(&beforeFork, &afterForkInParent, &afterForkInChild);
}

Logger::~Logger()
{
    loggerGone = true;
    std::unique_ptr<std::thread> writer;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopping = true;
        d->changed.notify_all();
        if (d->writerPid == ::getpid())
            writer = std::move(d->writer);
        else
            (void)d->writer.release();
    }
    // What was logged before the end is written first.
    if (writer)
        writer->join();
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopped = true;
        d->drained.notify_all();
    }
    forkGuarded = nullptr;
    delete d;
}

void Logger::write(Level level, const QString& category, const QString& text)
{
    if (loggerGone)
        return;
    Logger* logger = instance();
    if (!logger->d->disabled)
        logger->writeLine(level, category, text);
}

void Logger::info(const QString& category, const QString& text)
{
    write(Level::Info, category, text);
}

void Logger::warning(const QString& category, const QString& text)
{
    write(Level::Warning, category, text);
}

void Logger::error(const QString& category, const QString& text)
{
    write(Level::Error, category, text);
}

void Logger::fatal(const QString& category, const QString& text)
{
    write(Level::Fatal, category, text);
}

void Logger::debug(const QString&, const QString&)
{
    if (loggerGone)
        return;
    instance();
}

void Logger::repeatedWarning(const QString& category, const QString& subject, const QString& text)
{
    if (loggerGone)
        return;
    LoggerPrivate* d = instance()->d;
    if (d->disabled)
        return;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        const QString key = category + QChar(0) + subject;
        auto found = d->repeats.find(key);
        if (found != d->repeats.end()) {
            ++found->count;
            found->lastText = boundedText(text);
            return;
        }
        if (d->repeats.size() < MaxRepeatSubjects)
            d->repeats.insert(key, Repeat{category, QString(), 0});
    }
    write(Level::Warning, category, text);
}

void Logger::setThreadStarter(ThreadStarter starter)
{
    if (loggerGone)
        return;
    LoggerPrivate* d = instance()->d;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->threadStarter = std::move(starter);
}

void Logger::setFileOutputDisabled(bool disabled)
{
    if (loggerGone)
        return;
    instance()->d->filesDisabled = disabled;
}

void Logger::setDisabled(bool disabled)
{
    setFileOutputDisabled(disabled);
    if (loggerGone)
        return;
    instance()->d->disabled = disabled;
}

void Logger::checkFileSizes()
{
    if (loggerGone)
        return;
    instance()->d->waitFor(LoggerPrivate::Job::Check);
}

void Logger::endRepeatPeriod()
{
    if (loggerGone)
        return;
    instance()->d->waitFor(LoggerPrivate::Job::RepeatPeriod);
}

void Logger::flush()
{
    if (loggerGone)
        return;
    instance()->d->waitFor(LoggerPrivate::Job::Lines);
}

QString Logger::boundedText(const QString& text, qint64 droppedBytes)
{
    if (droppedBytes <= 0 && text.size() <= MaxTextLength + NoteRoom)
        return text;
    int keep = qMin(text.size(), MaxTextLength);
    if (keep < text.size() && keep > 0 && text.at(keep - 1).isHighSurrogate())
        --keep;
    qint64 cut = droppedBytes;
    for (int i = keep; i < text.size(); ++i) {
        const ushort c = text.at(i).unicode();
        cut += c < 0x80 ? 1 : c < 0x800 ? 2 : QChar::isSurrogate(c) ? 2 : 3;
    }
    return text.left(keep) + QStringLiteral(" [... %1 bytes cut]").arg(cut);
}

QString Logger::categoryKey(const QString& category)
{
    QString key = category.toLower();
    if (key == QLatin1String("mro"))
        key = QStringLiteral("xmr");
    else if (key == QLatin1String("duck"))
        key = QStringLiteral("xdn");
    else if (key == QLatin1String("xmo"))
        key = QStringLiteral("xmc");
    // Categories come from the service and from the user; the file stays in the log folder.
    return safeFileName(key);
}

QString Logger::logDirectoryPath()
{
    if (loggerGone)
        return QString();
    return instance()->d->logFolder;
}

void Logger::writeLine(Level level, const QString& category, const QString& text)
{
    QByteArray copy = LoggerPrivate::formatLine(levelWord(static_cast<int>(level)), boundedText(text)).toLocal8Bit();
    const auto issueCopy = [&copy, level] {
        QMessageLogger logger;
        if (level == Level::Info)
            logger.info("%s", copy.constData());
        else if (level == Level::Warning)
            logger.warning("%s", copy.constData());
        else
            logger.critical("%s", copy.constData());
    };
    if (level != Level::Fatal)
        issueCopy();
    if (!d->filesDisabled) {
        copy.append('\n');
        d->enqueue(category, copy);
        copy.chop(1);
        // An error or fatal line is in its file when the call returns: a crash right after it,
        // or a fatal line's copy ending the process, does not lose the line that explains it.
        if (level == Level::Error || level == Level::Fatal)
            d->waitFor(LoggerPrivate::Job::Lines);
    }
    if (level == Level::Fatal)
        issueCopy();
}

} // namespace Orvanta
