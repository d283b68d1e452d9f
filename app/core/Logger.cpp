#include "core/Logger.h"

#include "core/PrivateFiles.h"
#include "core/SafeFileName.h"
#include "core/Settings.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Orvanta {

namespace {

constexpr int CheckIntervalMs = 60 * 60 * 1000;
// Category files kept open at a time; the one written longest ago is closed first.
constexpr size_t MaxOpenCategoryFiles = 8;
// Room for the note that ends a cut text, so that a text cut once is not cut again.
constexpr int NoteRoom = 64;
const QString MainBaseName = QStringLiteral("orvanta");

// Set once the process-wide instance is gone; lines that arrive later are dropped.
std::atomic<bool> loggerGone{false};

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

// Opens the log folder itself, never a link in its place, creating it owner-only; -1 when
// there is no folder of this user to write in.
int openLogFolder(const QString& path)
{
    makePrivateFolder(QFileInfo(path).absolutePath());
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        complain(QStringLiteral("%1 cannot be created: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return -1;
    }
    const int folder = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        complain(
            error == ELOOP || error == ENOTDIR
                ? QStringLiteral("%1 is a symbolic link or no folder: no log files are written").arg(path)
                : QStringLiteral("%1 cannot be opened: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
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

class LoggerPrivate
{
public:
    ~LoggerPrivate()
    {
        categoryFiles.clear();
        mainFile.close();
        if (folder >= 0)
            ::close(folder);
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

    // Moves the file aside under its name with ".old" appended, replacing an older copy, and
    // opens a new, empty one. When the old copy cannot be removed the file stays as it is.
    bool moveAside(LogFile& file)
    {
        const QByteArray old = file.name() + ".old";
        if (::unlinkat(folder, old.constData(), 0) != 0 && errno != ENOENT)
            return false;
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

    LogFile mainFile{MainBaseName};
    // The category files open now, the one written last first.
    std::vector<std::unique_ptr<LogFile>> categoryFiles;
    QSet<QString> refusedNames; // reported once each
    std::atomic<bool> filesDisabled{false};
    std::atomic<bool> disabled{false};
    int timerId = 0;
    int folder = -1;
    QString logFolder;
};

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

    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    d->logFolder = QDir(data).filePath(QStringLiteral("log"));
    d->folder = openLogFolder(d->logFolder);
    d->open(d->mainFile);

    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread()) {
        d->timerId = startTimer(CheckIntervalMs, Qt::VeryCoarseTimer);
    } else {
        // First used from a worker thread: the hourly check still belongs to the GUI thread.
        moveToThread(app->thread());
        QMetaObject::invokeMethod(
            this, [this] { d->timerId = startTimer(CheckIntervalMs, Qt::VeryCoarseTimer); }, Qt::QueuedConnection);
    }
}

Logger::~Logger()
{
    loggerGone = true;
    if (d->timerId)
        killTimer(d->timerId);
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
    instance()->rotate();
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

void Logger::timerEvent(QTimerEvent*)
{
    rotate();
}

QString Logger::formatLine(const QDateTime& dateTime, const QString& level, const QString& text) const
{
    return QLatin1Char('[') + formatDateTime(dateTime, true) + QStringLiteral("] [")
        + level.rightJustified(5, QLatin1Char(' ')) + QStringLiteral("]  ") + text;
}

void Logger::writeLine(Level level, const QString& category, const QString& text)
{
    const QString line =
        formatLine(QDateTime::currentDateTime(), levelWord(static_cast<int>(level)), boundedText(text));
    QByteArray copy = line.toLocal8Bit();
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

    QMutexLocker lock(&m_mutex);
    if (!d->filesDisabled) {
        // Every line goes to the system at once: nothing waits in a buffer of ours.
        if (LogFile* file = fileFor(category.toLower(), copy.size() + 1)) {
            copy.append('\n');
            file->write(copy);
            copy.chop(1);
        }
    }
    if (level == Level::Fatal)
        issueCopy();
}

LogFile* Logger::fileFor(const QString& category, qint64 bytes)
{
    if (d->folder < 0)
        return nullptr;
    // A category file that cannot be opened or moved aside gives its lines to the main file.
    if (!category.isEmpty()) {
        LogFile* file = d->categoryFile(categoryKey(category));
        if (file && d->makeRoom(*file, bytes))
            return file;
    }
    if (!d->mainFile.isOpen() && !d->open(d->mainFile))
        return nullptr;
    return d->makeRoom(d->mainFile, bytes) ? &d->mainFile : nullptr;
}

void Logger::rotate()
{
    QMutexLocker lock(&m_mutex);
    if (d->filesDisabled || d->folder < 0)
        return;
    if (d->mainFile.size() >= MaxFileSize)
        d->moveAside(d->mainFile);
    for (const std::unique_ptr<LogFile>& file : d->categoryFiles) {
        if (file->size() >= MaxFileSize)
            d->moveAside(*file);
    }
}

} // namespace Orvanta
