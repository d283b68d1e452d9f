#include "core/Logger.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>

using namespace Orvanta;

namespace {

struct Message
{
    QtMsgType type;
    QString text;
};

QMutex messagesMutex;
QList<Message> messages;

void captureMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&messagesMutex);
    messages.append({type, text});
}

QList<Message> takeMessages()
{
    QMutexLocker lock(&messagesMutex);
    return std::exchange(messages, {});
}

QString logPath(const QString& fileName)
{
    return QDir(Logger::logDirectoryPath()).filePath(fileName);
}

QStringList readLines(const QString& fileName)
{
    QFile file(logPath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool fileHasText(const QString& fileName, const QString& text)
{
    for (const QString& line : readLines(fileName)) {
        if (line.endsWith(QStringLiteral("  ") + text))
            return true;
    }
    return false;
}

constexpr qint64 Limit = 50 * 1024 * 1024;

void growTo(const QString& fileName, qint64 size)
{
    QFile file(logPath(fileName));
    QVERIFY(file.resize(size));
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void mainFileCreatedOnFirstUse();
    void categoryChoosesFile_data();
    void categoryChoosesFile();
    void lineFormatAndQtCopies_data();
    void lineFormatAndQtCopies();
    void categoryFileThatCannotOpenFallsBack();
    void rotationAtSizeLimit_data();
    void rotationAtSizeLimit();
    void rotationReplacesOldCopy();
    void rotationBlockedKeepsLines();
    void fileOutputDisabled();
    void disabledWritesNothing();
    void linesFromManyThreads();
};

void TestLogger::initTestCase()
{
    qInstallMessageHandler(captureMessage);
}

void TestLogger::init()
{
    takeMessages();
}

void TestLogger::mainFileCreatedOnFirstUse()
{
    Logger::debug(QString(), QStringLiteral("not written"));
    QVERIFY(QFile::exists(logPath(QStringLiteral("orvanta.log"))));
    QCOMPARE(QFileInfo(logPath(QStringLiteral("orvanta.log"))).size(), 0);
    QVERIFY(takeMessages().isEmpty());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QCOMPARE(Logger::logDirectoryPath(), QDir(data).filePath(QStringLiteral("log")));
}

void TestLogger::categoryChoosesFile_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("fileName");

    QTest::newRow("empty") << QString() << "orvanta.log";
    QTest::newRow("XMR") << "XMR"
                         << "xmr.log";
    QTest::newRow("MRO") << "MRO"
                         << "xmr.log";
    QTest::newRow("mro") << "mro"
                         << "xmr.log";
    QTest::newRow("Duck") << "Duck"
                          << "xdn.log";
    QTest::newRow("xmo") << "xmo"
                         << "xmc.log";
    QTest::newRow("xmrx") << "xmrx"
                          << "xmrx.log";
    QTest::newRow("mro inside") << "amro"
                                << "amro.log";
    // Hostile ids from the service or the user stay inside the log folder.
    QTest::newRow("parent") << "../escape"
                            << "_._escape.log";
    QTest::newRow("dot-dot") << ".."
                             << "_..log";
    QTest::newRow("absolute") << "/tmp/x"
                              << "_tmp_x.log";
    QTest::newRow("hidden") << ".hidden"
                            << "_hidden.log";
    QTest::newRow("separators") << "a\\b/c"
                                << "a_b_c.log";
    QTest::newRow("control") << QString::fromUtf8("line\nbreak\x01") << "line_break_.log";
    QTest::newRow("unicode") << QString::fromUtf8("\xce\xbe"
                                                  "mr")
                             << "_mr.log";
    QTest::newRow("long") << QString(300, QLatin1Char('a')) << QString(100, QLatin1Char('a')) + ".log";
}

void TestLogger::categoryChoosesFile()
{
    QFETCH(QString, category);
    QFETCH(QString, fileName);

    const QString marker = QStringLiteral("marker %1").arg(QString::fromLatin1(QTest::currentDataTag()));
    Logger::info(category, marker);
    QVERIFY2(fileHasText(fileName, marker), qPrintable(fileName));

    // Every log file anywhere under the test folder sits in the log folder itself.
    QDirIterator it(OrvantaTest::testRoot(), {QStringLiteral("*.log")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        QCOMPARE(entry.absolutePath(), QDir(Logger::logDirectoryPath()).absolutePath());
    }
    QVERIFY(!QFile::exists(QStringLiteral("/tmp/x.log")));
}

void TestLogger::lineFormatAndQtCopies_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("messageType");

    QTest::newRow("info") << 0 << " info" << int(QtInfoMsg);
    QTest::newRow("warning") << 1 << " warn" << int(QtWarningMsg);
    QTest::newRow("error") << 2 << "error" << int(QtCriticalMsg);
    QTest::newRow("fatal") << 3 << "fatal" << int(QtCriticalMsg);
}

void TestLogger::lineFormatAndQtCopies()
{
    QFETCH(int, level);
    QFETCH(QString, word);
    QFETCH(int, messageType);

    const QString text = QStringLiteral("%1 stays, level %2").arg(QLatin1String("%1")).arg(level);
    using Entry = void (*)(const QString&, const QString&);
    const Entry entries[] = {&Logger::info, &Logger::warning, &Logger::error, &Logger::fatal};
    entries[level](QStringLiteral("fmt"), text);

    const QStringList lines = readLines(QStringLiteral("fmt.log"));
    QVERIFY(!lines.isEmpty());
    const QRegularExpression shape(
        QStringLiteral("^\\[\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\] \\[(.{5})\\]  (.*)$"));
    const QRegularExpressionMatch match = shape.match(lines.last());
    QVERIFY2(match.hasMatch(), qPrintable(lines.last()));
    QCOMPARE(match.captured(1), word);
    QCOMPARE(match.captured(2), text);

    const QList<Message> copies = takeMessages();
    QCOMPARE(copies.size(), 1);
    QCOMPARE(int(copies.first().type), messageType);
    QCOMPARE(copies.first().text, lines.last());
}

void TestLogger::categoryFileThatCannotOpenFallsBack()
{
    QVERIFY(QDir().mkpath(logPath(QStringLiteral("busy.log"))));
    Logger::warning(QStringLiteral("busy"), QStringLiteral("first busy line"));
    QVERIFY(fileHasText(QStringLiteral("orvanta.log"), QStringLiteral("first busy line")));

    // Every later line of the category tries its file again.
    QVERIFY(QDir(logPath(QStringLiteral("busy.log"))).removeRecursively());
    Logger::warning(QStringLiteral("busy"), QStringLiteral("second busy line"));
    QVERIFY(fileHasText(QStringLiteral("busy.log"), QStringLiteral("second busy line")));
}

void TestLogger::rotationAtSizeLimit_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("rotated");

    QTest::newRow("main below") << QString() << Limit - 1 << false;
    QTest::newRow("main at limit") << QString() << Limit << true;
    QTest::newRow("coin below") << "rot" << Limit - 1 << false;
    QTest::newRow("coin at limit") << "rot" << Limit << true;
    QTest::newRow("coin above") << "ROT" << Limit + 10 << true;
}

void TestLogger::rotationAtSizeLimit()
{
    QFETCH(QString, category);
    QFETCH(qint64, size);
    QFETCH(bool, rotated);

    const QString fileName = category.isEmpty() ? QStringLiteral("orvanta.log") : QStringLiteral("rot.log");
    QFile::remove(logPath(fileName + ".old"));
    Logger::info(category, QStringLiteral("opens the file"));
    growTo(fileName, size);

    Logger::checkFileSizes();

    QCOMPARE(QFile::exists(logPath(fileName + ".old")), rotated);
    if (rotated) {
        QCOMPARE(QFileInfo(logPath(fileName + ".old")).size(), size);
        QCOMPARE(QFileInfo(logPath(fileName)).size(), 0);
    } else {
        QCOMPARE(QFileInfo(logPath(fileName)).size(), size);
    }
    // Sparse test files must not stay behind for the next rows.
    growTo(fileName, 0);
    QFile::remove(logPath(fileName + ".old"));

    Logger::info(category, QStringLiteral("after the check"));
    QCOMPARE(readLines(fileName).size(), 1);
}

void TestLogger::rotationReplacesOldCopy()
{
    Logger::info(QStringLiteral("xmr"), QStringLiteral("current"));
    {
        QFile old(logPath(QStringLiteral("xmr.log.old")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous generation\n");
    }
    growTo(QStringLiteral("xmr.log"), Limit);
    Logger::checkFileSizes();
    QCOMPARE(QFileInfo(logPath(QStringLiteral("xmr.log.old"))).size(), Limit);
    QVERIFY(QFile::remove(logPath(QStringLiteral("xmr.log.old"))));
}

void TestLogger::rotationBlockedKeepsLines()
{
    // An old copy that cannot be removed (a non-empty folder) stops the move aside.
    Logger::info(QStringLiteral("blk"), QStringLiteral("before"));
    QVERIFY(QDir().mkpath(logPath(QStringLiteral("blk.log.old/inner"))));
    growTo(QStringLiteral("blk.log"), Limit);
    Logger::checkFileSizes();
    QCOMPARE(QFileInfo(logPath(QStringLiteral("blk.log"))).size(), Limit);

    Logger::error(QStringLiteral("blk"), QStringLiteral("while blocked"));
    QVERIFY(fileHasText(QStringLiteral("orvanta.log"), QStringLiteral("while blocked")));

    // A later check that can move the file aside brings the category back to its file.
    QVERIFY(QDir(logPath(QStringLiteral("blk.log.old"))).removeRecursively());
    Logger::checkFileSizes();
    QCOMPARE(QFileInfo(logPath(QStringLiteral("blk.log.old"))).size(), Limit);
    Logger::error(QStringLiteral("blk"), QStringLiteral("after unblocking"));
    QCOMPARE(readLines(QStringLiteral("blk.log")).size(), 1);
    QVERIFY(QFile::remove(logPath(QStringLiteral("blk.log.old"))));
}

void TestLogger::fileOutputDisabled()
{
    const QStringList before = readLines(QStringLiteral("quiet.log"));
    Logger::setFileOutputDisabled(true);
    Logger::info(QStringLiteral("quiet"), QStringLiteral("a"));
    Logger::warning(QStringLiteral("quiet"), QStringLiteral("b"));
    Logger::error(QStringLiteral("quiet"), QStringLiteral("c"));
    Logger::fatal(QStringLiteral("quiet"), QStringLiteral("d"));
    Logger::setFileOutputDisabled(false);
    QCOMPARE(readLines(QStringLiteral("quiet.log")), before);
    QCOMPARE(takeMessages().size(), 4);
}

void TestLogger::disabledWritesNothing()
{
    Logger::info(QStringLiteral("off"), QStringLiteral("enabled line"));
    takeMessages();
    growTo(QStringLiteral("off.log"), Limit);

    Logger::setDisabled(true);
    Logger::info(QStringLiteral("off"), QStringLiteral("a"));
    Logger::warning(QString(), QStringLiteral("b"));
    Logger::error(QStringLiteral("off"), QStringLiteral("c"));
    Logger::fatal(QStringLiteral("off"), QStringLiteral("d"));
    Logger::checkFileSizes();
    Logger::setDisabled(false);

    QVERIFY(takeMessages().isEmpty());
    QVERIFY(!QFile::exists(logPath(QStringLiteral("off.log.old"))));
    QCOMPARE(QFileInfo(logPath(QStringLiteral("off.log"))).size(), Limit);
    growTo(QStringLiteral("off.log"), 0);
}

void TestLogger::linesFromManyThreads()
{
    constexpr int Threads = 4;
    constexpr int Lines = 200;
    QList<QThread*> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.append(QThread::create([t] {
            for (int i = 0; i < Lines; ++i)
                Logger::info(QStringLiteral("mt%1").arg(i % 2), QStringLiteral("t%1 l%2").arg(t).arg(i));
        }));
        threads.last()->start();
    }
    for (QThread* thread : threads) {
        QVERIFY(thread->wait(30000));
        delete thread;
    }
    QCOMPARE(readLines(QStringLiteral("mt0.log")).size() + readLines(QStringLiteral("mt1.log")).size(),
             Threads * Lines);
}

QTEST_GUILESS_MAIN(TestLogger)
#include "TestLogger.moc"
