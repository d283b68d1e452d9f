#include "core/Logger.h"

#include "core/PrivateFiles.h"
#include "core/SafeFileName.h"
#include "core/Settings.h"

#include <spdlog/spdlog.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPair>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>
#include <QTimerEvent>

#include <atomic>
#include <cstdlib>

namespace Orvanta {

namespace {

constexpr qint64 MaxFileSize = 50 * 1024 * 1024;
constexpr int CheckIntervalMs = 60 * 60 * 1000;
const QString MainBaseName = QStringLiteral("orvanta");

// Set once the process-wide instance is gone; lines that arrive later are dropped.
std::atomic<bool> loggerGone{false};

const QString& levelWord(int level)
{
    static const QString words[] = {QStringLiteral("info"), QStringLiteral("warn"), QStringLiteral("error"),
                                    QStringLiteral("fatal")};
    return words[level];
}

} // namespace

class LoggerPrivate
{
public:
    using Entry = QPair<QSharedPointer<QFile>, QSharedPointer<QTextStream>>;

    QFile mainFile;
    QSharedPointer<QTextStream> mainStream;
    QMap<QString, Entry> categoryFiles;
    std::atomic<bool> filesDisabled{false};
    std::atomic<bool> disabled{false};
    int timerId = 0;
    QString logFolder;

    QTextStream* usableMainStream() { return mainStream && mainFile.isOpen() ? mainStream.data() : nullptr; }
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
    makePrivateFolder(d->logFolder, true);
    openLogFile(d->mainFile, d->mainStream, MainBaseName);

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
    for (auto& entry : d->categoryFiles) {
        entry.second.reset();
        entry.first.reset();
    }
    d->categoryFiles.clear();
    d->mainStream.reset();
    d->mainFile.close();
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
    const QString line = formatLine(QDateTime::currentDateTime(), levelWord(static_cast<int>(level)), text);
    const QByteArray copy = line.toLocal8Bit();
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
        if (QTextStream* stream = categoryStream(category.toLower())) {
            *stream << line << '\n';
            stream->flush();
            if (level == Level::Error || level == Level::Fatal)
                static_cast<QFile*>(stream->device())->flush();
        }
    }
    if (level == Level::Fatal)
        issueCopy();
}

QTextStream* Logger::categoryStream(const QString& category)
{
    if (category.isEmpty())
        return d->usableMainStream();
    const QString key = categoryKey(category);
    const auto it = d->categoryFiles.constFind(key);
    if (it != d->categoryFiles.constEnd()) {
        // A file that could not be moved aside or reopened stays closed; its lines go to
        // the main file rather than being lost.
        if (it->first->isOpen() && it->second)
            return it->second.data();
        return d->usableMainStream();
    }
    QSharedPointer<QFile> file(new QFile);
    QSharedPointer<QTextStream> stream;
    if (!openLogFile(*file, stream, key))
        return d->usableMainStream();
    d->categoryFiles.insert(key, qMakePair(file, stream));
    return stream.data();
}

QDir Logger::logDirectory() const
{
    return QDir(d->logFolder);
}

bool Logger::openLogFile(QFile& file, QSharedPointer<QTextStream>& stream, const QString& baseName)
{
    file.setFileName(logDirectory().absoluteFilePath(QStringLiteral("%1.log").arg(baseName)));
    touchPrivateFile(file.fileName());
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Text))
        return false;
    stream.reset(new QTextStream(&file));
    return true;
}

void Logger::rotate()
{
    QMutexLocker lock(&m_mutex);
    if (d->filesDisabled)
        return;

    if (d->mainFile.size() >= MaxFileSize) {
        const QString path = d->mainFile.fileName();
        d->mainStream.reset();
        d->mainFile.close();
        const QString old = path + QStringLiteral(".old");
        if (!QFile::exists(old) || QFile::remove(old)) {
            QFile::rename(path, old);
            openLogFile(d->mainFile, d->mainStream, MainBaseName);
        }
    }

    for (auto it = d->categoryFiles.begin(); it != d->categoryFiles.end(); ++it) {
        QFile& file = *it->first;
        if (file.size() < MaxFileSize)
            continue;
        const QString path = file.fileName();
        if (it->second)
            it->second->flush();
        file.close();
        const QString old = path + QStringLiteral(".old");
        if (QFile::exists(old) && !QFile::remove(old))
            continue;
        QFile::rename(path, old);
        it->second.reset();
        openLogFile(file, it->second, it.key());
    }
}

} // namespace Orvanta
