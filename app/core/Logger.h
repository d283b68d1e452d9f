#pragma once

#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QString>

class QDateTime;
class QDir;
class QFile;
class QTextStream;

namespace Orvanta {

class LoggerPrivate;

// The log files in the folder "log" of the application data folder: "orvanta.log" for the
// empty category, one file per other category. Every line is also issued as a Qt message.
// Safe to call from any thread; the process-wide instance is created on first use.
class Logger : public QObject
{
    Q_OBJECT

public:
    static void info(const QString& category, const QString& text);
    static void warning(const QString& category, const QString& text);
    static void error(const QString& category, const QString& text);
    static void fatal(const QString& category, const QString& text);
    static void debug(const QString& category, const QString& text);

    static void setFileOutputDisabled(bool disabled);
    static void setDisabled(bool disabled);

    // The hourly size check; public so that it can be driven without waiting an hour.
    static void checkFileSizes();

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
    QTextStream* categoryStream(const QString& category);
    QDir logDirectory() const;
    bool openLogFile(QFile& file, QSharedPointer<QTextStream>& stream, const QString& baseName);

    LoggerPrivate* d;
    QMutex m_mutex;
};

} // namespace Orvanta
