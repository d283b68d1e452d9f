#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

class QDateTime;

namespace Orvanta {

class LoggerPrivate;
class LogFile;

// The log files in the folder "log" of the application data folder: "orvanta.log" for the
// empty category, one file per other category. Every line is also issued as a Qt message.
// Safe to call from any thread; the process-wide instance is created on first use.
//
// Only a few category files are open at a time (the ones written last), so that a thousand
// coins do not take a thousand descriptors. A file is moved aside to ".old" before a line
// would take it past its size cap, and a line carries a bounded amount of text. The folder
// and its files are opened without following symbolic links: a link where a log file or the
// log folder belongs is never written through.
class Logger : public QObject
{
    Q_OBJECT

public:
    // Characters of text a line carries; the rest is replaced by a note of its size.
    static constexpr int MaxTextLength = 4096;
    // Bytes a log file may reach before it is moved aside under its name with ".old" appended.
    static constexpr qint64 MaxFileSize = 50 * 1024 * 1024;

    static void info(const QString& category, const QString& text);
    static void warning(const QString& category, const QString& text);
    static void error(const QString& category, const QString& text);
    static void fatal(const QString& category, const QString& text);
    static void debug(const QString& category, const QString& text);

    static void setFileOutputDisabled(bool disabled);
    static void setDisabled(bool disabled);

    // The hourly size check; public so that it can be driven without waiting an hour.
    static void checkFileSizes();

    // The text as a line carries it: a longer text keeps its start and ends in a note of how
    // many bytes (UTF-8) were cut, droppedBytes more than the text itself shows.
    static QString boundedText(const QString& text, qint64 droppedBytes = 0);

    // Base name of the file that a non-empty category writes to ("xmr" for "MRO").
    static QString categoryKey(const QString& category);
    static QString logDirectoryPath();

    ~Logger() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    enum class Level { Info, Warning, Error, Fatal };

    Logger();
    static Logger* instance();
    static void stopEngineLogging();
    static void write(Level level, const QString& category, const QString& text);

    void writeLine(Level level, const QString& category, const QString& text);
    void rotate();
    QString formatLine(const QDateTime& dateTime, const QString& level, const QString& text) const;
    // The open file that takes a line of the category of that many bytes, or null.
    LogFile* fileFor(const QString& category, qint64 bytes);

    LoggerPrivate* d;
    QMutex m_mutex;
};

} // namespace Orvanta
