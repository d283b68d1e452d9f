#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <thread>

class QDateTime;

namespace Orvanta {

class LoggerPrivate;
class LogFile;

// The log files in the folder "log" of the application data folder: "orvanta.log" for the
// empty category, one file per other category. Every line is also issued as a Qt message.
// Safe to call from any thread; the process-wide instance is created on first use.
//
// Lines are written by a thread of the logger's own, a batch at a time, each file opened once
// per batch, so no caller of info() or warning() waits on a file; error() and fatal() return
// once their line is in its file. Only a few category files are open at a time
// (the ones written last), so that a thousand coins do not take a thousand descriptors. A file
// is moved aside to ".old" before a line would take it past its size cap, the folder as a whole
// stays within its budget, and a line carries a bounded amount of text. The folder and its files
// are opened without following symbolic links: a link where a log file or the log folder belongs
// is never written through.
class Logger : public QObject
{
    Q_OBJECT

public:
    // Characters of text a line carries; the rest is replaced by a note of its size.
    static constexpr int MaxTextLength = 4096;
    // Bytes a log file may reach before it is moved aside under its name with ".old" appended.
    static constexpr qint64 MaxFileSize = 50 * 1024 * 1024;
    // Bytes the log folder's files may take together. Past it the category files written longest
    // ago (".old" copies first, as they are older) are removed until a tenth of it is free again;
    // "orvanta.log" and its old copy are never removed.
    static constexpr qint64 MaxFolderSize = 1024LL * 1024 * 1024;
    // A warning repeated for one subject is written once a period, with the count of the rest.
    static constexpr int RepeatPeriodMs = 10 * 60 * 1000;

    static void info(const QString& category, const QString& text);
    static void warning(const QString& category, const QString& text);
    static void error(const QString& category, const QString& text);
    static void fatal(const QString& category, const QString& text);
    static void debug(const QString& category, const QString& text);
    // A warning about one subject of the category (a coin's field): the first of a period is
    // written at once, the others of that period are counted and written as one line, the last
    // text with their count, when the period ends.
    static void repeatedWarning(const QString& category, const QString& subject, const QString& text);

    // Makes the writer's thread, running `body`; throws std::system_error when the system makes
    // none (a process or address-space limit). A starter set here replaces std::thread, so that
    // such a refusal can be shown; an empty one goes back to std::thread.
    using ThreadStarter = std::function<std::thread(std::function<void()> body)>;
    static void setThreadStarter(ThreadStarter starter);

    static void setFileOutputDisabled(bool disabled);
    static void setDisabled(bool disabled);

    // The hourly size check (each file's cap and the folder's budget, the folder read again);
    // public so that it can be driven without waiting an hour. Returns once it is done.
    static void checkFileSizes();
    // Ends the repeat period now, as its timer would; returns once its lines are written.
    static void endRepeatPeriod();
    // Returns once every line logged before the call is in its file.
    static void flush();

    // The text as a line carries it: a longer text keeps its start and ends in a note of how
    // many bytes (UTF-8) were cut, droppedBytes more than the text itself shows.
    static QString boundedText(const QString& text, qint64 droppedBytes = 0);

    // Base name of the file that a non-empty category writes to ("xmr" for "MRO").
    static QString categoryKey(const QString& category);
    static QString logDirectoryPath();

    ~Logger() override;

private:
    enum class Level { Info, Warning, Error, Fatal };

    Logger();
    static Logger* instance();
    static void stopEngineLogging();
    static void write(Level level, const QString& category, const QString& text);

    void writeLine(Level level, const QString& category, const QString& text);

    LoggerPrivate* d;
};

} // namespace Orvanta
