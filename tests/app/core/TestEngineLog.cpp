#include "core/ConsoleLogger.h"
#include "core/EngineLog.h"
#include "core/Logger.h"
#include "core/ThreadStart.h"

#include "TestEnvironment.h"

#include <spdlog/async_logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSemaphore>

#include <cstdio>

using namespace Orvanta;

namespace {

// The engine's records reach Logger on the logging worker thread; the Qt copy of a line
// passes through this handler there, which lets a test hold the worker.
QSemaphore workerHeld;
QSemaphore workerRelease;
QMutex messagesMutex;
QStringList messages;

void captureMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (text.endsWith(QLatin1String("HOLD THE WORKER"))) {
        workerHeld.release();
        workerRelease.acquire();
    }
    QMutexLocker lock(&messagesMutex);
    messages.append(text);
}

QStringList readLines(const QString& category)
{
    QFile file(QDir(Logger::logDirectoryPath()).filePath(category + QStringLiteral(".log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}

// The text part of each line, after the date and the level column.
QStringList readTexts(const QString& category)
{
    QStringList texts;
    for (const QString& line : readLines(category))
        texts.append(line.mid(line.indexOf(QLatin1String("]  ")) + 3));
    return texts;
}

int runHelperRole(int argc, char** argv, const QString& role)
{
    QCoreApplication app(argc, argv);
    if (role == QLatin1String("drain-at-exit")) {
        // Lines still queued when main returns reach the file before the files close.
        std::shared_ptr<spdlog::logger> logger = getOrCreateLogger("drain", 0);
        for (int i = 0; i < 1000; ++i)
            logger->info("queued {}", i);
        return 0;
    }
    if (role == QLatin1String("no queue thread")) {
        // As under a per-user thread limit: the engine's lines still reach the log.
        refuseThreadStarts(1);
        std::shared_ptr<spdlog::logger> logger = getOrCreateLogger("noqueue", 0);
        logger->info("written without a queue");
        std::printf("%s\n", logger->name().c_str());
        return 0;
    }
    return 2;
}

} // namespace

class TestEngineLog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void oneLoggerPerNameAndKind();
    void recordsBecomeLinesOfTheCoin();
    void debugRecordsWriteNothing();
    void generalKindHasNoPrefix();
    void consoleLoggerIsReturnedAsItIs();
    void fullQueueDropsTheOldest();
    void queueDrainsAtExit();
    void noQueueThreadStillLogs();
    void longRecordsAreCut_data();
    void longRecordsAreCut();
};

void TestEngineLog::initTestCase()
{
    qInstallMessageHandler(captureMessage);
    Logger::debug(QString(), QString());
}

void TestEngineLog::oneLoggerPerNameAndKind()
{
    const auto cpu = getOrCreateLogger("xmr", 0);
    QCOMPARE(getOrCreateLogger("xmr", 0), cpu);
    const auto gpu = getOrCreateLogger("xmr", 1);
    QVERIFY(gpu != cpu);
    QCOMPARE(QString::fromStdString(cpu->name()), QStringLiteral("xmr-cpu"));
    QCOMPARE(QString::fromStdString(gpu->name()), QStringLiteral("xmr-gpu"));
    QCOMPARE(QString::fromStdString(getOrCreateLogger("misc", 2)->name()), QStringLiteral("misc"));

    QVERIFY(std::dynamic_pointer_cast<spdlog::async_logger>(cpu));
    QCOMPARE(cpu->sinks().size(), size_t(1));
    QVERIFY(std::dynamic_pointer_cast<orvanta_log::gui_sink_mt>(cpu->sinks().front()));
    QCOMPARE(cpu->level(), spdlog::level::info);
    QCOMPARE(cpu->flush_level(), spdlog::level::off);
}

void TestEngineLog::recordsBecomeLinesOfTheCoin()
{
    const auto cpu = getOrCreateLogger("xmr", 0);
    const auto gpu = getOrCreateLogger("xmr", 1);
    cpu->info("Login successful");
    gpu->warn("device {} is hot", 1);
    cpu->error("connection lost: {}", "reset");
    gpu->critical("out of memory");
    cpu->trace("trace is dropped");
    cpu->debug("debug is dropped");

    const QStringList expected{QStringLiteral("CPU: Login successful"), QStringLiteral("GPU: device 1 is hot"),
                               QStringLiteral("CPU: connection lost: reset"), QStringLiteral("GPU: out of memory")};
    QTRY_COMPARE(readTexts(QStringLiteral("xmr")), expected);
    const QStringList lines = readLines(QStringLiteral("xmr"));
    QVERIFY(lines.at(0).contains(QLatin1String("] [ info]  CPU: ")));
    QVERIFY(lines.at(1).contains(QLatin1String("] [ warn]  GPU: ")));
    QVERIFY(lines.at(2).contains(QLatin1String("] [error]  CPU: ")));
    QVERIFY(lines.at(3).contains(QLatin1String("] [fatal]  GPU: ")));
    QVERIFY(!QFile::exists(QDir(Logger::logDirectoryPath()).filePath(QStringLiteral("xmr-cpu.log"))));
}

void TestEngineLog::debugRecordsWriteNothing()
{
    const auto logger = getOrCreateLogger("dbg", 0);
    logger->set_level(spdlog::level::trace);
    logger->trace("trace text");
    logger->debug("debug text");
    logger->info("info text");
    QTRY_COMPARE(readTexts(QStringLiteral("dbg")), QStringList{QStringLiteral("CPU: info text")});
    QMutexLocker lock(&messagesMutex);
    for (const QString& message : qAsConst(messages))
        QVERIFY(!message.contains(QLatin1String("debug text")) && !message.contains(QLatin1String("trace text")));
}

void TestEngineLog::generalKindHasNoPrefix()
{
    getOrCreateLogger("general", 2)->info("hello");
    QTRY_COMPARE(readTexts(QStringLiteral("general")), QStringList{QStringLiteral(" hello")});
}

void TestEngineLog::consoleLoggerIsReturnedAsItIs()
{
    const auto console = getOrCreateConsoleLogger("core");
    const auto same = getOrCreateLogger("core", 2);
    QCOMPARE(same, console);
    QVERIFY(!std::dynamic_pointer_cast<spdlog::async_logger>(same));
    QVERIFY(std::dynamic_pointer_cast<spdlog::sinks::stderr_color_sink_mt>(same->sinks().front()));
}

void TestEngineLog::fullQueueDropsTheOldest()
{
    const auto logger = getOrCreateLogger("full", 0);
    logger->info("HOLD THE WORKER");
    QVERIFY(workerHeld.tryAcquire(1, 10000));

    constexpr int Posted = 3000;
    constexpr int QueueSize = 2048;
    for (int i = 0; i < Posted; ++i)
        logger->info("record {}", i);
    workerRelease.release();

    const QString last = QStringLiteral("CPU: record %1").arg(Posted - 1);
    QTRY_VERIFY(readTexts(QStringLiteral("full")).endsWith(last));
    QStringList texts = readTexts(QStringLiteral("full"));
    QCOMPARE(texts.takeFirst(), QStringLiteral("CPU: HOLD THE WORKER"));
    QCOMPARE(texts.size(), QueueSize);
    QCOMPARE(texts.first(), QStringLiteral("CPU: record %1").arg(Posted - QueueSize));
}

void TestEngineLog::queueDrainsAtExit()
{
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("drain-at-exit"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    const QStringList texts = readTexts(QStringLiteral("drain"));
    QCOMPARE(texts.size(), 1000);
    QCOMPARE(texts.last(), QStringLiteral("CPU: queued 999"));
}

// No thread for the engine log's queue: the start goes on, and the lines are written anyway.
void TestEngineLog::noQueueThreadStillLogs()
{
    const OrvantaTest::HelperResult result = OrvantaTest::runHelper(QStringLiteral("no queue thread"));
    QVERIFY(result.finished);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.standardOutput, QByteArray("noqueue-cpu\n"));
    QCOMPARE(readTexts(QStringLiteral("noqueue")), QStringList{"CPU: written without a queue"});
    QVERIFY(readTexts(QStringLiteral("orvanta"))
                .contains("Engine log noqueue-cpu written without its queue: Resource temporarily unavailable"));
}

void TestEngineLog::longRecordsAreCut_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("text");

    // The prefix "CPU: " takes five of the line's 4,096 characters.
    const int kept = Logger::MaxTextLength - 5;
    QTest::newRow("1 MiB") << "long1" << QByteArray(1024 * 1024, 'y')
                           << QStringLiteral("CPU: ") + QString(kept, QLatin1Char('y')) + " [... 1044485 bytes cut]";
    // Three bytes a character: the bridge's own cut falls inside one and must not split it.
    QTest::newRow("three-byte characters")
        << "long3" << QString(10000, QChar(0x20ac)).toUtf8()
        << QStringLiteral("CPU: ") + QString(kept, QChar(0x20ac)) + " [... 17727 bytes cut]";
}

void TestEngineLog::longRecordsAreCut()
{
    QFETCH(QString, category);
    QFETCH(QByteArray, payload);
    QFETCH(QString, text);
    getOrCreateLogger(category.toStdString(), 0)->info(std::string(payload.constData(), size_t(payload.size())));
    QTRY_COMPARE(readTexts(category), QStringList{text});
}

ORVANTA_TEST_MAIN_WITH_HELPERS(TestEngineLog, runHelperRole)
#include "TestEngineLog.moc"
